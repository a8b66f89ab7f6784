#pragma once
// A 207 answer indexed on a thread of its own: the first responses are
// handed over at once, the rest in batches, so the tree fills while the
// window keeps painting. Dropping the reading stops it.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "discovery/multistatus_reader.h"

namespace halvorn {

class TMultistatusReading : public QObject {
  Q_OBJECT
 public:
  using TBatch = std::vector<TIndexedResponse>;
  // Both callbacks run on the thread that made the reading, batches in order,
  // then done once with the counts (its Responses empty).
  TMultistatusReading(QByteArray body, std::function<void(TBatch)> batch, std::function<void(TMultistatus)> done);
  ~TMultistatusReading() override;  // stops the reading and waits for it
  void Stop() { stop_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace halvorn

#include "app/details/multistatus_reading.h"

#include <sys/resource.h>
#include <unistd.h>
#include <QPointer>
#include <algorithm>
#include <chrono>

namespace halvorn {

namespace {
// The first rows fill the tree's first screen. Each later batch is as large
// as all before it: every batch makes the tree lay out all its rows again,
// so batches of a fixed size would cost time growing with the square of the
// count. A batch also goes out when a second has passed, to show progress.
constexpr std::size_t kFirstBatch = 50;
constexpr auto kBatchTime = std::chrono::seconds(1);
}  // namespace

TMultistatusReading::TMultistatusReading(QByteArray body, std::function<void(TBatch)> batch,
                                         std::function<void(TMultistatus)> done) {
  QPointer<TMultistatusReading> self(this);
  thread_ = std::thread([self, stop = stop_, body = std::move(body), batch = std::move(batch), done = std::move(done)] {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);  // the window's thread goes first
    // Queued to the reading's own thread; dropped by Qt once it is gone.
    const auto post = [self](std::function<void()> call) {
      QMetaObject::invokeMethod(self.data(), std::move(call), Qt::QueuedConnection);
    };
    TBatch pending;
    std::size_t handed = 0;
    auto last = std::chrono::steady_clock::now();
    const auto flush = [&] {
      if (pending.empty()) return;
      handed += pending.size();
      post([batch, part = std::move(pending)]() mutable { batch(std::move(part)); });
      pending = TBatch();
      last = std::chrono::steady_clock::now();
    };
    TMultistatus summary = StreamMultistatusIndex(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())), [&](TIndexedResponse&& response) {
          if (stop->load()) return false;
          pending.push_back(std::move(response));
          if (pending.size() >= std::max(kFirstBatch, handed) || std::chrono::steady_clock::now() - last >= kBatchTime)
            flush();
          return true;
        });
    flush();
    post([done, summary = std::move(summary)]() mutable { done(std::move(summary)); });
  });
}

TMultistatusReading::~TMultistatusReading() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace halvorn

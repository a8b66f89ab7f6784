#include "app/details/multistatus_reading.h"

#include <QPointer>
#include <chrono>
#include <sys/resource.h>
#include <unistd.h>

namespace halvorn {

namespace {
constexpr std::size_t kFirstBatch = 50;  // enough to fill the tree's first screen
constexpr std::size_t kBatch = 500;
constexpr auto kBatchTime = std::chrono::milliseconds(100);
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
    TMultistatus summary = ParseMultistatus(body, [&](TDavResponse&& response) {
      if (stop->load()) return false;
      pending.push_back(std::move(response));
      if ((handed == 0 && pending.size() >= kFirstBatch) || pending.size() >= kBatch ||
          std::chrono::steady_clock::now() - last >= kBatchTime)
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

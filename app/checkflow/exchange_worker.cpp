#include "app/checkflow/exchange_worker.h"

#include <QPointer>

#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace halvorn {

TExchangeWorker::TExchangeWorker(std::function<void(const std::string&)> showFailure)
    : showFailure_(std::move(showFailure)), context_(new QObject) {
  thread_.setObjectName(QStringLiteral("exchange"));
  context_->moveToThread(&thread_);
  thread_.start();
  // The window's thread goes first when both want the processor: a frame
  // late is seen, a transfer a little slower is not.
  QMetaObject::invokeMethod(context_, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5); });
}

TExchangeWorker::~TExchangeWorker() {
  thread_.quit();
  thread_.wait();
  delete context_;  // its thread has ended: no event can reach it any more
}

void TExchangeWorker::Run(std::function<void()> job, QObject* receiver, std::function<void()> done) {
  QMetaObject::invokeMethod(context_, [job = std::move(job), receiver = QPointer<QObject>(receiver),
                                       done = std::move(done), show = showFailure_]() mutable {
    // What the job throws is shown on the receiver's (the GUI) thread, never
    // here: a worker touches no widget.
    std::string failure;
    try {
      job();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // A posted call to an object that is deleted meanwhile is dropped by Qt.
    if (!receiver) return;
    QMetaObject::invokeMethod(
        receiver.data(),
        [failure = std::move(failure), done = std::move(done), show = std::move(show)] {
          if (!failure.empty()) {
            if (show)
              show(failure);
            else
              qWarning("%s", failure.c_str());
          }
          if (done) done();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace halvorn

#include "app/exchange_worker.h"

#include <QPointer>

namespace halvorn {

TExchangeWorker::TExchangeWorker() : context_(new QObject) {
  thread_.setObjectName(QStringLiteral("exchange"));
  context_->moveToThread(&thread_);
  thread_.start();
}

TExchangeWorker::~TExchangeWorker() {
  thread_.quit();
  thread_.wait();
  delete context_;  // its thread has ended: no event can reach it any more
}

void TExchangeWorker::Run(std::function<void()> job, QObject* receiver, std::function<void()> done) {
  QMetaObject::invokeMethod(context_, [job = std::move(job), receiver = QPointer<QObject>(receiver),
                                       done = std::move(done)]() mutable {
    job();
    // A posted call to an object that is deleted meanwhile is dropped by Qt.
    if (receiver) QMetaObject::invokeMethod(receiver.data(), std::move(done), Qt::QueuedConnection);
  });
}

}  // namespace halvorn

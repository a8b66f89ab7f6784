/*
 * Runs the discovery on a worker thread and posts what it reports to this object's thread. The
 * steps, the result and the running flag change only there, so they need no lock; the cancel
 * signal is what both threads share.
 */
#include "app/discover/discover_run.h"

#include <QMetaObject>
#include <QPointer>

namespace halvorn {

TDiscoverRun::TDiscoverRun(QObject* parent) : QObject(parent) {}

TDiscoverRun::~TDiscoverRun() {
  cancel_.Raise();
  Join();
}

void TDiscoverRun::Join() {
  if (thread_.joinable()) thread_.join();
}

void TDiscoverRun::Cancel() { cancel_.Raise(); }

bool TDiscoverRun::Start(TDiscoveryRequest request) {
  if (running_) return false;
  // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
  // first.
  Join();
  cancel_.Reset();
  steps_.clear();
  result_ = {};
  running_ = true;
  request.Cancel = &cancel_;
  request.OnAsking = [this](const std::string& question) {
    const QString text = QString::fromStdString(question);
    QMetaObject::invokeMethod(
        this, [this, text] { emit Asking(text); }, Qt::QueuedConnection);
  };
  request.OnStep = [this](const TDiscoveryStep& step) {
    QMetaObject::invokeMethod(
        this,
        [this, step] {
          steps_.push_back(step);
          emit StepDone(static_cast<int>(steps_.size()) - 1);
        },
        Qt::QueuedConnection);
  };
  request.AskOtherHost = [this](const std::string& origin) {
    // After a cancel, or without a callback, the answer is no and nobody is asked.
    if (cancel_.Raised() || !AskOtherHost) return false;
    bool allowed = false;
    const QString text = QString::fromStdString(origin);
    // The walk waits for the answer; the window stays live meanwhile.
    QMetaObject::invokeMethod(
        this, [&] { allowed = AskOtherHost(text); }, Qt::BlockingQueuedConnection);
    return allowed;
  };
  thread_ = std::thread([this, request = std::move(request)] {
    TDiscoveryResult result = RunDiscovery(request);
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
          // The result is in place and the thread joined before Finished goes out, so a slot may
          // read Result() or start the next walk.
          result_ = std::move(result);
          running_ = false;
          Join();
          emit Finished();
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace halvorn

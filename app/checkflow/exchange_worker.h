#pragma once
// The one thread the window's network exchanges run on, so that the window
// keeps painting, moving and resizing while a server takes its time. Jobs run
// one after the other; what a job hands back is shown on the GUI thread.
#include <QObject>
#include <QThread>
#include <functional>
#include <string>

namespace halvorn {

class TExchangeWorker {
 public:
  // showFailure shows on the GUI thread what a job threw (the window's
  // message box); without one it is logged.
  explicit TExchangeWorker(std::function<void(const std::string&)> showFailure = {});
  ~TExchangeWorker();  // waits for the running job: cancel it first
  TExchangeWorker(const TExchangeWorker&) = delete;
  TExchangeWorker& operator=(const TExchangeWorker&) = delete;

  // Runs job on the worker thread, then done on the receiver's thread; done
  // is dropped when the receiver is gone by then.
  void Run(std::function<void()> job, QObject* receiver, std::function<void()> done);

 private:
  std::function<void(const std::string&)> showFailure_;
  QThread thread_;
  QObject* context_;  // lives on the worker thread
};

}  // namespace halvorn

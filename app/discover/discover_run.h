#pragma once
// Runs one discovery walk on a thread of its own and hands each step, the
// step being asked and the outcome back to the GUI thread. The question
// whether credentials may go to another origin is asked on the GUI thread
// while the walk waits for the answer.
#include <QObject>
#include <functional>
#include <thread>

#include "discovery/discovery.h"
#include "net/cancel.h"

namespace halvorn {

class TDiscoverRun : public QObject {
  Q_OBJECT
 public:
  explicit TDiscoverRun(QObject* parent = nullptr);
  ~TDiscoverRun() override;  // cancels a running walk and waits for it

  // Called on the GUI thread; true lets the credentials go to that origin.
  std::function<bool(const QString& origin)> AskOtherHost;

  // Starts the walk; false while one still runs.
  bool Start(TDiscoveryRequest request);
  void Cancel();
  bool Running() const { return running_; }

 signals:
  void Asking(const QString& question);
  void StepDone(int index);  // Steps()[index] is new
  void Finished();

 public:
  // The steps so far and, after Finished, the whole outcome; read on the GUI thread.
  const std::vector<TDiscoveryStep>& Steps() const { return steps_; }
  const TDiscoveryResult& Result() const { return result_; }

 private:
  void Join();

  std::thread thread_;
  TCancelSignal cancel_;
  bool running_ = false;
  std::vector<TDiscoveryStep> steps_;
  TDiscoveryResult result_;
};

}  // namespace halvorn

#pragma once
// The Check Server window's flows: one run of the battery on a thread of
// its own, each check's result handed to the GUI thread as it ends, the
// count of each verdict per group, the progress, and the reports saved.
// The window calls these; tests call them directly.
#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/cancel.h"
#include "servercheck/server_check.h"

namespace halvorn {

class TCredentialStore;

// What the window's fields hold when Start is pressed.
struct TCheckServerInput {
  QString Url;
  QString Username;  // empty: the login remembered for the URL's origin, else the URL's own
  QString Password;
  bool Write = false;  // asked for on every run, never kept
  std::int32_t Timeout = 90000;
  // Collections of the user's for the address book and calendar writes
  // where the server makes none, separated by spaces; never kept.
  QString ScratchIn;
};

enum class TCheckReportFormat { Text, Json, JUnit };

class TCheckServerRun : public QObject {
  Q_OBJECT
 public:
  // logins: where a remembered login for the URL's origin is looked up.
  explicit TCheckServerRun(TCredentialStore& logins, QObject* parent = nullptr);
  // Cancels a running check and waits for it: its cleanup (the scratch
  // collection's removal) finishes before anything it uses goes.
  ~TCheckServerRun() override;

  // Starts a run; words for the user when it cannot (no URL, a URL that
  // cannot be used, a run still going), empty when it started. The login
  // that goes with it is in Input() afterwards.
  QString Start(TCheckServerInput input);
  // How each request of later runs goes; empty (the default) for the run's
  // own session. A test or benchmark gives its own to watch or pace them.
  void SetSender(TCheckSender sender) { sender_ = std::move(sender); }
  // Asks the running check to stop; its cleanup still runs.
  void Cancel();
  bool Running() const { return running_; }
  bool Cancelling() const { return running_ && cancel_.Raised(); }
  // What the last Start was given, with the login it used.
  const TCheckServerInput& Input() const { return input_; }

  // The checks of this run in the catalogue's order, and how far it got:
  // the catalogue place of the latest check that ended.
  int Total() const { return static_cast<int>(order_.size()); }
  int Reached() const { return reached_; }
  // "check 37 of 112".
  QString ProgressText() const;

  // The results so far, in the order they came; after Finished, Result()
  // holds the whole outcome.
  const std::vector<TCheckResult>& Results() const { return results_; }
  const TServerCheckResult& Result() const { return result_; }
  bool HasResult() const { return finished_; }
  // The count of each verdict of a group's results so far.
  TCheckCounts GroupCounts(const std::string& group) const;
  // What the run came to, in a sentence (cancelled, stopped, the counts),
  // and the scratch collection left behind, if any.
  QString FinishedText() const;

  // Writes the last run's report; words when it could not be written.
  QString SaveReport(const QString& path, TCheckReportFormat format) const;
  // The format a file name asks for by its ending (.txt, .json, .xml); the
  // chosen one for another ending or none.
  static TCheckReportFormat FormatOfFile(const QString& path, TCheckReportFormat chosen = TCheckReportFormat::Text);
  // Where a report goes when the user named path and chose a type: a name
  // without an ending gets the format's; format becomes the one written.
  static QString ReportPath(const QString& path, TCheckReportFormat& format);

 signals:
  void ResultDone(int index);  // Results()[index] is new
  void Finished();

 private:
  void Join();

  TCredentialStore& logins_;
  TCheckSender sender_;
  std::thread thread_;
  TCancelSignal cancel_;
  bool running_ = false;
  bool finished_ = false;
  TCheckServerInput input_;
  std::vector<std::string> order_;  // the ids this run will give, in order
  int reached_ = 0;
  std::vector<TCheckResult> results_;
  TServerCheckResult result_;
};

}  // namespace halvorn

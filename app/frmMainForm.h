#pragma once
// The main window: the URL, the query type, the results, and every command.
// Queries and certificate checks run on a worker thread, one at a time; the
// status bar follows them and Cancel (or Esc) ends them.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/checkflow/check_controller.h"
#include "app/details/frmExchangeDetails.h"
#include "app/dialog_prompts.h"
#include "app/frmHelp.h"
#include "app/lineview/line_view.h"
#include "base/text.h"
#include "net/cancel.h"
#include "net/progress.h"
#include "query/query.h"

class QAction;
class QPushButton;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace halvorn {

class TBodyView;
class TExchangeWorker;
class TFormattedView;
class THistoryBook;
class THistoryPanel;
class TLineView;
class TRequestsPanel;
struct TRequestFile;
class TWindowMemory;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The engine the Check command calls instead of RunRequest, which tests
  // and benchmarks do to see the request or feed a result. It runs on the
  // worker thread.
  using TQueryRunner = TCheckController::TRunner;
  void SetQueryRunner(TQueryRunner runner);
  // The check's flow, for tests that answer its prompts themselves.
  TCheckController& Controller() { return *controller_; }
  // Milliseconds the whole exchange may take (the setting, 90 s unless set).
  void SetExchangeTimeout(std::int32_t milliseconds) { timeout_ = milliseconds; }
  // Most body bytes the window keeps (the setting, 1 GiB unless set).
  void SetBodyLimit(std::uint64_t bytes) {
    bodyLimit_ = bytes;
    prompts_.SetBodyLimit(bytes);
  }

  // Puts a query's outcome into the status fields and the two boxes: every
  // line followed by one LF, or the body's bytes exactly as they came.
  void ShowResults(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                   const TLineList& bodyLines);
  void ShowResultBytes(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                       std::string body);

  // Whether an exchange is running.
  bool IsBusy() const { return busy_; }
  THelpWindow* HelpWindow() const { return help_; }
  TRequestsPanel* RequestsPanel() const { return requests_; }

  // Opens the request file in the request editor, its URL in the editor's
  // URL field (no password: the login is asked as usual); Send runs it and
  // the window's URL field follows.
  // A file that cannot be read is said in a message box.
  void OpenRequestFile(const QString& path);
  // The history of every exchange run here, and its dock (app/history/).
  THistoryBook& History() const { return *history_; }
  THistoryPanel* HistoryPanel() const { return historyPanel_; }

  const std::unique_ptr<Ui::TMainForm> ui;

 signals:
  void ExchangeFinished();

 public slots:
  void AboutBoxLoadExecute(QAction* sender);
  void CopyBodyExecute(QAction* sender);
  void CopyHeadersExecute(QAction* sender);
  void RunURLcheckExecute(QAction* sender);
  void ActionShowHelpExecute(QAction* sender);
  void ShowSSLCertExecute(QAction* sender);
  void CancelExchangeExecute(QAction* sender);
  void FormattedBodyExecute(QAction* sender);
  void ExchangeDetailsExecute(QAction* sender);
  void CopyAsCommandExecute(QAction* sender);
  void EditAsCustomQueryExecute(QAction* sender);
  void DiscoverServerExecute(QAction* sender);
  void CheckServerExecute(QAction* sender);
  void PreferencesExecute(QAction* sender);
  void PlainGetExecute(QAction* sender);
  void FollowRedirectExecute(QAction* sender);
  void BodyAsHexExecute(QAction* sender);
  void DecodedBodyExecute(QAction* sender);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ClearResults();
  // The two boxes' first heights, once the window has its own.
  void LayOutBoxes();
  // Prepares and runs a check of what the form says, or of a request file
  // opened (its URL in place of the URL field's, the field following it
  // once the editor sends).
  void StartCheck(bool editFirst, bool plainGet = false, const TRequestFile* opened = nullptr);
  // Runs a request made already, the status bar and boxes following it.
  void RunPrepared(const TPreparedCheck& check);
  // Offers Follow when the last answer is a redirect that may be followed;
  // returns what the status bar adds: where Follow goes, or why there is none.
  QString OfferRedirect(const TCheckOutcome& outcome);
  // Wrap Lines, Line Numbers and Formatted Body as the last run left them,
  // and kept from now on.
  void RememberViewSwitches();
  void WriteViewSwitches();  // when a change is still to be written
  TBodyView* BodyViewWindow();
  // The history's side (mainform_history.cpp): the dock and its menu entry,
  // showing entries as if just run, and sending one again.
  void SetUpHistory();
  void ShowHistoryEntries(const std::vector<std::uint64_t>& ids);
  void SendAgain(std::uint64_t id);
  void ShowOutcome(const std::shared_ptr<TCheckOutcome>& outcome);
  // The status, head and body boxes filled from what a run brought.
  void ShowAnswer(const TQueryResult& result, TLineViewText body);
  // " | The certificate of ... did not verify ...", or nothing.
  static QString UnverifiedSuffix(const TQueryResult& result);
  // That no keyring keeps logins, unless the user asked not to be told again.
  void ShowKeyringNotice();
  // Moves another window of the program beside this one, where the screen has room.
  void MoveBeside(QWidget* window) const;
  void CopyMemo(TLineView* memo, const char* message);
  // False (and a word in the status bar) when the URL field is empty.
  bool HaveURL();
  void BeginExchange();
  void EndExchange();
  void ShowProgress();
  // The head of the answer as soon as it is complete, before its body.
  void ShowArrivedHead(const TLineList& head, std::int32_t code, const std::string& text);
  // The body box shows the formatted body when that view is on and the
  // body is XML or JSON; the raw bytes otherwise.
  void ShowBodyView();
  // The body's bytes as they came, whichever view the box shows.
  std::string_view RawBody() const;
  // Before the body box gets other content: stops what reads its bytes on
  // other threads; returns the body as it came if the box shows it formatted.
  std::optional<TLineViewText> ReleaseBody();

  std::int32_t timeout_ = 90000;
  std::uint64_t bodyLimit_ = std::uint64_t{1} << 30;
  bool busy_ = false;
  TCancelSignal cancel_;
  TNetProgress progress_;
  QElapsedTimer elapsed_;
  QString credentialNotice_;  // from the credential dialog, for the status bar
  QString checkedUrl_;        // the URL field as the running check read it
  bool keyringNoticeDue_ = false;
  bool boxesLaidOut_ = false;  // their first heights set, or remembered
  bool viewSwitchesDue_ = false;
  QTimer* progressTimer_ = nullptr;
  QPointer<THelpWindow> help_;
  QPointer<TExchangeDetails> details_;
  std::shared_ptr<TCheckDetails> last_;      // the last check, for the details and the formatted view
  TFormattedView* formatted_ = nullptr;      // the body box's formatted view
  QPointer<QWidget> focusBefore_;            // where the focus was when the exchange began
  TWindowMemory* memory_ = nullptr;          // the remembered state; a child of the window
  TRequestsPanel* requests_ = nullptr;       // a dock, hidden until the View menu shows it
  std::unique_ptr<TExchangeWorker> worker_;  // joined before the rest goes
  TDialogPrompts prompts_{this};
  TCheckController* controller_ = nullptr;
  QAction* followRedirect_ = nullptr;
  QPushButton* follow_ = nullptr;            // in the status bar while a redirect is offered
  std::optional<TRequest> redirect_;         // the next hop Follow sends
  TRequestCredentials redirectCredentials_;  // the login that goes with it (none to another origin)
  TRequestCredentials credentials_;          // the last check's login, for a hop to the same origin
  QPointer<TBodyView> bodyView_;
  THistoryBook* history_ = nullptr;
  THistoryPanel* historyPanel_ = nullptr;
};

// The one main window, set at start-up.
extern TMainForm* MainForm;

}  // namespace halvorn

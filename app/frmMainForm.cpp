#include "app/frmMainForm.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>
#include <sys/mman.h>

#include <cstdint>

#include "app/application.h"
#include "app/line_view.h"
#include "app/memotext.h"
#include "app/frmAboutBox.h"
#include "app/frmCustomQuery.h"
#include "app/frmPreferences.h"
#include "app/frmUserAuth.h"
#include "app/window_place.h"
#include "app/window_settings.h"
#include "app/urlcheck.h"
#include "base/resources.h"
#include "app/cert_check_run.h"
#include "app/details/body_format.h"
#include "app/details/curl_command.h"
#include "app/exchange_worker.h"
#include "app/frmHelp.h"
#include "app/status_text.h"
#include "certcheck/cert_session.h"
#include "net/error_text.h"
#include "ui_frmAboutBox.h"
#include "ui_frmCustomQuery.h"
#include "ui_frmMainForm.h"
#include "ui_frmUserAuth.h"

namespace halvorn {

TMainForm* MainForm = nullptr;

namespace {

constexpr int kCustomQueryIndex = 10;
// How often the status bar follows a running exchange.
constexpr int kProgressMs = 100;

// Unmapping a large buffer in one call holds the process's memory map for
// as long as it takes, and every page fault of the GUI thread waits for it.
// Giving the pages back a slice at a time lets the faults through between.
void ReleasePagesGradually(std::string& bytes) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kSlice = 8u << 20;
  if (bytes.capacity() < 4 * kSlice) return;
  // The first page holds the allocator's own record: left alone.
  std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(bytes.data()) + 2 * kPage) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.capacity()) & ~(kPage - 1);
  for (; from + kSlice <= end; from += kSlice) ::madvise(reinterpret_cast<void*>(from), kSlice, MADV_DONTNEED);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), worker_(std::make_unique<TExchangeWorker>()) {
  ui->setupUi(this);
  setGeometry(238, 125, 516, 547);
  // The boxes take the height the window gains; the user moves the line
  // between them.
  ui->splitterResponse->setSizes({163, 180});
  ui->btnCancel->setEnabled(false);
  ui->lblEditURL->setFocus(Qt::OtherFocusReason);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressMs);
  connect(progressTimer_, &QTimer::timeout, this, &TMainForm::ShowProgress);
  ui->StatusBar1->setSizeGripEnabled(false);
  ui->StatusBar1->showMessage(QStringLiteral("Enter URL to check..."));
  if (MainForm == nullptr) MainForm = this;

  // Each action runs its handler; what a handler throws goes to the
  // application's exception handling.
  const auto bind = [this](QAction* action, void (TMainForm::*handler)(QAction*)) {
    connect(action, &QAction::triggered, this, [this, action, handler] { RunGuarded([&] { (this->*handler)(action); }); });
  };
  bind(ui->AboutBoxLoad, &TMainForm::AboutBoxLoadExecute);
  bind(ui->CopyBody, &TMainForm::CopyBodyExecute);
  bind(ui->CopyHeaders, &TMainForm::CopyHeadersExecute);
  bind(ui->RunURLcheck, &TMainForm::RunURLcheckExecute);
  bind(ui->ActionShowHelp, &TMainForm::ActionShowHelpExecute);
  bind(ui->ShowSSLCert, &TMainForm::ShowSSLCertExecute);
  bind(ui->CancelExchange, &TMainForm::CancelExchangeExecute);
  bind(ui->FormattedBody, &TMainForm::FormattedBodyExecute);
  bind(ui->ExchangeDetails, &TMainForm::ExchangeDetailsExecute);
  bind(ui->MenuCopyCommand, &TMainForm::CopyAsCommandExecute);
  bind(ui->MenuPreferences, &TMainForm::PreferencesExecute);
  memory_ = new TWindowMemory(this);
  SetExchangeTimeout(TWindowPreferences::Load().TimeoutSeconds * 1000);
  connect(ui->FileExit1, &QAction::triggered, this, &QWidget::close);
  // Keys of actions that sit in no menu work anywhere in the window.
  addActions({ui->RunURLcheck, ui->CancelExchange});
  // Find searches the box that has the focus, else the body.
  auto* find = new QAction(this);
  find->setObjectName(QStringLiteral("FindInResponse"));
  find->setShortcut(QKeySequence::Find);
  addAction(find);
  connect(find, &QAction::triggered, this, [this] {
    TLineView* box = ui->memoResponseHeaders->isAncestorOf(focusWidget()) || focusWidget() == ui->memoResponseHeaders
                         ? ui->memoResponseHeaders
                         : ui->memoResponseBody;
    box->OpenFind();
  });

  connect(ui->lblEditURL, &QLineEdit::returnPressed, ui->RunURLcheck, &QAction::trigger);
  connect(ui->btnCancel, &QPushButton::clicked, ui->CancelExchange, &QAction::trigger);

  connect(ui->btnCheck, &QPushButton::clicked, ui->RunURLcheck, &QAction::trigger);
  connect(ui->btnCertCheck, &QPushButton::clicked, ui->ShowSSLCert, &QAction::trigger);
  connect(ui->MenuExit, &QAction::triggered, ui->FileExit1, &QAction::trigger);
  connect(ui->MenuCopyHeaders, &QAction::triggered, ui->CopyHeaders, &QAction::trigger);
  connect(ui->MenuCopyBody, &QAction::triggered, ui->CopyBody, &QAction::trigger);
  connect(ui->MenuHelpHelp, &QAction::triggered, ui->ActionShowHelp, &QAction::trigger);
  connect(ui->MenuAbout, &QAction::triggered, ui->AboutBoxLoad, &QAction::trigger);
}

TMainForm::~TMainForm() {
  // A running exchange ends at once; its result is not shown anywhere.
  cancel_.Raise();
  worker_.reset();
  delete details_;  // a window of its own: it goes with this one
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::SetQueryRunner(TQueryRunner runner) {
  if (runner) runQuery_ = std::move(runner);
  else runQuery_.reset();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  cancel_.Raise();
  if (help_) help_->close();
  if (details_) details_->close();
  QMainWindow::closeEvent(event);
}

bool TMainForm::HaveURL() {
  if (!ui->lblEditURL->text().isEmpty()) return true;
  ui->StatusBar1->showMessage(QStringLiteral("Enter a URL first."));
  ui->lblEditURL->setFocus(Qt::OtherFocusReason);
  return false;
}

void TMainForm::BeginExchange() {
  busy_ = true;
  focusBefore_ = focusWidget();
  cancel_.Reset();
  progress_.Reset();
  for (QAction* action : {ui->RunURLcheck, ui->ShowSSLCert}) action->setEnabled(false);
  for (QWidget* button : {ui->btnCheck, ui->btnCertCheck}) button->setEnabled(false);
  ui->CancelExchange->setEnabled(true);
  ui->btnCancel->setEnabled(true);
  elapsed_.start();
  ShowProgress();
  progressTimer_->start();
}

void TMainForm::EndExchange() {
  busy_ = false;
  progressTimer_->stop();
  const bool cancelHadFocus = ui->btnCancel->hasFocus();
  ui->CancelExchange->setEnabled(false);
  ui->btnCancel->setEnabled(false);
  for (QAction* action : {ui->RunURLcheck, ui->ShowSSLCert}) action->setEnabled(true);
  for (QWidget* button : {ui->btnCheck, ui->btnCertCheck}) button->setEnabled(true);
  // A button that lost the focus by being disabled gets it back; after
  // Cancel the URL field has it.
  if (cancelHadFocus) ui->lblEditURL->setFocus(Qt::OtherFocusReason);
  else if (focusBefore_ == ui->btnCheck || focusBefore_ == ui->btnCertCheck) focusBefore_->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ShowProgress() {
  const QString phase = PhaseText(progress_.Phase(), progress_.Peer(), progress_.Received());
  ui->StatusBar1->showMessage(phase + QLatin1Char(' ') + DurationText(elapsed_.elapsed()));
}

void TMainForm::ShowArrivedHead(const TLineList& head, std::int32_t code, const std::string& text) {
  if (!busy_) return;  // the check has ended meanwhile: its result is shown
  headShown_ = true;
  ui->lblEditStatusCode->setText(QString::number(code));
  ui->lblEditStatusText->setText(BytesToQString(text));
  ui->memoResponseHeaders->SetBytes(LinesToText(head));
}

void TMainForm::CancelExchangeExecute(QAction* /*sender*/) {
  if (busy_) cancel_.Raise();
}

bool TMainForm::event(QEvent* event) {
  // The status bar keeps one text until the next copy; hovering menus must
  // not wipe it.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

void TMainForm::RunURLcheckExecute(QAction* /*sender*/) {
  if (busy_ || !HaveURL()) return;
  ShowUrlAsRead(ui->lblEditURL, "http");
  if (!IsSupportedScheme(QStringToBytes(ui->lblEditURL->text()))) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Web Server Connection Error"),
                    QStringLiteral("Invalid URL specified.\n\nOnly HTTP and HTTPS connections are supported."),
                    QMessageBox::Ok, this);
    box.exec();
    return;
  }
  ClearResults();

  HTTPrequestType request;
  request.AuthEnabled = ui->CheckBox1->isChecked();
  if (request.AuthEnabled) AskCredentials(request);
  request.URL = QStringToBytes(ui->lblEditURL->text());
  memory_->RememberUrl(ui->lblEditURL->text());
  request.QueryIndex = static_cast<std::uint16_t>(ui->ComboBox1->currentIndex());

  // The job owns everything it reads and writes until it hands it back.
  auto customLines = std::make_shared<TLineList>();
  if (request.QueryIndex == kCustomQueryIndex) AskCustomQuery(request, *customLines);
  request.CustomLines = customLines.get();

  struct TJob {
    HTTPrequestType Request;
    std::shared_ptr<TLineList> CustomLines;
    TQueryResult Result;
    TLineViewText Body;
    std::uint64_t BodyBytes = 0;
    std::string ContentType;
  };
  auto job = std::make_shared<TJob>(TJob{request, customLines, {}, {}, 0, {}});
  TQueryOptions options;
  options.Timeout = timeout_;
  const TWindowPreferences preferences = TWindowPreferences::Load();
  options.CAFile = QStringToBytes(preferences.CAFile);
  options.Proxy = preferences.Proxy();
  headShown_ = false;
  options.OnHead = [this](const TLineList& head, std::int32_t code, const std::string& text) {
    QMetaObject::invokeMethod(this, [this, head, code, text] { ShowArrivedHead(head, code, text); }, Qt::QueuedConnection);
  };
  options.Cancel = &cancel_;
  options.Progress = &progress_;
  BeginExchange();
  worker_->Run(
      [job, options, runner = runQuery_] {
        TQueryResult& result = job->Result;
        if (runner) {
          TLineList body;
          (*runner)(job->Request, result.StatusCode, result.StatusText, body, result.HeaderLines);
          result.Answered = true;
          result.Body = LinesToText(body);
        } else {
          result = RunQueryDetailed(job->Request, options);
        }
        job->ContentType = ContentTypeOf(result.HeaderLines);
        job->BodyBytes = result.Body.size();
        // A large body's line index is built here, not on the GUI thread.
        job->Body = TLineView::Prepare(std::move(result.Body));
      },
      this,
      [this, job] {
        EndExchange();
        TQueryResult& result = job->Result;
        last_ = std::make_shared<TCheckDetails>();
        last_->Exchanges = result.Exchanges;
        last_->StatusCode = result.StatusCode;
        last_->ContentType = job->ContentType;
        last_->Username = job->Request.Username;
        if (cancel_.Raised() && headShown_) {
          // What has arrived stays.
          ui->StatusBar1->showMessage(QStringLiteral("Cancelled after the head"));
        } else if (cancel_.Raised() || !result.Answered) {
          // No answer: "0" and empty fields, and the reason in words.
          ui->lblEditStatusCode->setText(QStringLiteral("0"));
          const std::string reason = cancel_.Raised() ? NetErrorText(kErrCancelled, 0, {}) : result.FailureText;
          ui->StatusBar1->showMessage(QString::fromStdString(reason));
        } else {
          ui->lblEditStatusText->setText(BytesToQString(result.StatusText));
          ui->lblEditStatusCode->setText(QString::number(result.StatusCode));
          ui->memoResponseHeaders->SetBytes(LinesToText(result.HeaderLines));
          ui->memoResponseBody->SetText(std::move(job->Body));
          ui->StatusBar1->showMessage(
              SummaryText(result.StatusCode, result.StatusText, job->BodyBytes, elapsed_.elapsed()));
        }
        ShowBodyView();
        if (details_) details_->Show(*last_, RawBody());
        emit ExchangeFinished();
      });
}

void TMainForm::ClearResults() {
  ui->memoResponseHeaders->clear();
  ui->memoResponseBody->SetSyntax(TSyntax::kNone);
  // Giving a large body's pages back takes a while: the worker does it.
  auto old = std::make_shared<TLineViewText>(ui->memoResponseBody->TakeText());
  auto raw = std::make_shared<std::optional<TLineViewText>>(std::move(rawBody_));
  rawBody_.reset();
  worker_->Run([old, raw]() mutable {
    ReleasePagesGradually(old->Bytes);
    if (*raw) ReleasePagesGradually((*raw)->Bytes);
    old.reset();
    raw.reset();
  }, nullptr, {});
  ui->lblEditStatusCode->clear();
  ui->lblEditStatusText->clear();
}

void TMainForm::ShowResults(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                            const TLineList& bodyLines) {
  ShowResultBytes(statusCode, statusText, headerLines, LinesToText(bodyLines));
}

void TMainForm::ShowResultBytes(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                                std::string body) {
  ui->lblEditStatusText->setText(BytesToQString(statusText));
  ui->lblEditStatusCode->setText(QString::number(statusCode));
  ui->memoResponseHeaders->SetBytes(LinesToText(headerLines));
  ui->memoResponseBody->SetBytes(std::move(body));
}

void TMainForm::AskCredentials(HTTPrequestType& request) {
  TUserAuth dialog(this);
  const TCredentials prefill = CredentialPrefill(CredentialMemory());
  dialog.ui->authUsername->setText(BytesToQString(prefill.Username));
  dialog.ui->authPassword->setText(BytesToQString(prefill.Password));
  dialog.ui->StoreAuth->setChecked(prefill.Remember);
  if (dialog.exec() != QDialog::Accepted) return;

  const TCredentials entered{QStringToBytes(dialog.ui->authUsername->text()),
                             QStringToBytes(dialog.ui->authPassword->text()), dialog.ui->StoreAuth->isChecked()};
  request.Username = entered.Username;
  request.Password = entered.Password;
  AcceptCredentials(CredentialMemory(), entered);
}

void TMainForm::AskCustomQuery(HTTPrequestType& request, TLineList& customLines) {
  TCustomQuery dialog(this);
  if (dialog.exec() != QDialog::Accepted) {
    request.QueryIndex = 0;
    return;
  }
  customLines = ComposeCustomLines(SelectedItemIndex(*dialog.ui->QuerySelect), SelectedItemIndex(*dialog.ui->DepthSelect),
                                   TextToLines(QStringToBytes(dialog.ui->QueryText->toPlainText())));
}

void TMainForm::CopyMemo(TLineView* memo, const char* message) {
  // The whole text, final line break included: exactly the bytes shown.
  memo->copyAll();
  ui->StatusBar1->showMessage(QString::fromLatin1(message));
}

void TMainForm::CopyHeadersExecute(QAction* /*sender*/) {
  CopyMemo(ui->memoResponseHeaders, "The query response headers has been copied to the clipboard.");
}

std::string_view TMainForm::RawBody() const {
  return rawBody_ ? std::string_view(rawBody_->Bytes) : std::string_view(ui->memoResponseBody->Bytes());
}

void TMainForm::ShowBodyView() {
  const bool wanted = ui->FormattedBody->isChecked() && last_;
  if (!wanted) {
    if (rawBody_) {
      ui->memoResponseBody->SetText(std::move(*rawBody_));
      ui->memoResponseBody->SetSyntax(TSyntax::kNone);
      rawBody_.reset();
    }
    return;
  }
  if (rawBody_) return;  // already shown formatted
  const std::string_view body = RawBody();
  const QByteArray type = QByteArray::fromStdString(last_->ContentType);
  const QByteArray bytes = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
  if (BodyKind(bytes, type) == TFormattedBody::kPlain) return;
  // Formatting runs here, on the window's thread: past this size it would
  // hold the window too long.
  constexpr std::size_t kMaxFormatted = 16u << 20;
  if (body.size() > kMaxFormatted) {
    ui->StatusBar1->showMessage(QStringLiteral("The body is too large to format (%1 MiB).").arg(body.size() >> 20));
    return;
  }
  const TFormattedBody formatted = FormatBody(bytes, type);
  if (!formatted.Formatted) {
    ui->StatusBar1->showMessage(formatted.Reason);
    return;
  }
  rawBody_ = ui->memoResponseBody->TakeText();
  ui->memoResponseBody->SetBytes(formatted.Text.toStdString());
  ui->memoResponseBody->SetSyntax(formatted.Kind == TFormattedBody::kXml ? TSyntax::kXml : TSyntax::kJson);
}

void TMainForm::FormattedBodyExecute(QAction* /*sender*/) { ShowBodyView(); }

void TMainForm::ExchangeDetailsExecute(QAction* /*sender*/) {
  if (!details_) {
    // A window of its own, not kept above this one, beside it where there is room.
    details_ = new TExchangeDetails(nullptr);
    if (const QScreen* screen = this->screen())
      details_->move(PlaceBeside(frameGeometry(), details_->frameGeometry().size(), screen->availableGeometry()));
  }
  if (last_) details_->Show(*last_, RawBody());
  details_->show();
  details_->raise();
  details_->activateWindow();
}

void TMainForm::CopyAsCommandExecute(QAction* /*sender*/) {
  if (!last_ || last_->Exchanges.empty()) {
    ui->StatusBar1->showMessage(QStringLiteral("Run a check first."));
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(CurlCommand(last_->Exchanges, last_->Username)));
  ui->StatusBar1->showMessage(QStringLiteral("A curl command for the request has been copied to the clipboard."));
}

void TMainForm::CopyBodyExecute(QAction* /*sender*/) {
  CopyMemo(ui->memoResponseBody, "The query response body has been copied to the clipboard.");
}

void TMainForm::ActionShowHelpExecute(QAction* /*sender*/) {
  // Beside the program, else in the installed tree; made a URL as a path, so
  // that a "#" or "?" in a folder name stays part of it.
  std::string help = FindProgramFile("help.html");
  if (help.empty()) help = ProgramDir() + "help.html";
  if (!help_) help_ = new THelpWindow(this);
  help_->Open(QUrl::fromLocalFile(QString::fromStdString(help)));
}

void TMainForm::PreferencesExecute(QAction* /*sender*/) {
  TPreferences dialog(this);
  dialog.Fill(TWindowPreferences::Load());
  if (dialog.exec() != QDialog::Accepted) return;
  const TWindowPreferences chosen = dialog.Values();
  chosen.Save();
  SetExchangeTimeout(chosen.TimeoutSeconds * 1000);
}

void TMainForm::AboutBoxLoadExecute(QAction* /*sender*/) {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowSSLCertExecute(QAction* /*sender*/) {
  if (busy_ || !HaveURL()) return;
  ShowUrlAsRead(ui->lblEditURL, "https");
  const std::optional<TCertCheckTarget> target = CertCheckTargetFor(this, QStringToBytes(ui->lblEditURL->text()));
  if (!target) return;
  auto outcome = std::make_shared<TCertCheckOutcome>();
  BeginExchange();
  worker_->Run([outcome, target = *target, this] { *outcome = OpenCertCheck(target, &cancel_, &progress_); }, this,
               [this, outcome] {
                 EndExchange();
                 const std::int64_t took = elapsed_.elapsed();
                 if (cancel_.Raised()) {
                   outcome->Session.reset();
                   ui->StatusBar1->showMessage(QString::fromStdString(NetErrorText(kErrCancelled, 0, {})));
                 } else {
                   ui->StatusBar1->showMessage(outcome->Ok ? QStringLiteral("TLS handshake done in %1").arg(DurationText(took))
                                                           : QString::fromStdString(outcome->Reason));
                   RunGuarded([&] { ShowCertCheck(this, *outcome); });
                 }
                 emit ExchangeFinished();
               });
}

}  // namespace halvorn

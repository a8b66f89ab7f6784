#include "app/frmMainForm.h"

#include <sys/mman.h>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/application.h"
#include "app/checkflow/cert_check_run.h"
#include "app/checkflow/exchange_worker.h"
#include "app/checkflow/redirect_follow.h"
#include "app/checkflow/status_text.h"
#include "app/checkflow/url_field.h"
#include "app/checkserver/frmCheckServer.h"
#include "app/details/body_format.h"
#include "app/details/formatted_view.h"
#include "app/discover/frmDiscover.h"
#include "app/frmAboutBox.h"
#include "app/frmBodyView.h"
#include "app/frmHelp.h"
#include "app/frmPreferences.h"
#include "app/frmSSLCertViewer.h"
#include "app/history/history_book.h"
#include "app/history/history_panel.h"
#include "app/lineview/body_actions.h"
#include "app/lineview/line_view.h"
#include "app/lineview/memo_text.h"
#include "app/memory/credential_store.h"
#include "app/memory/settings_store.h"
#include "app/memory/window_settings.h"
#include "app/requests_panel.h"
#include "app/window_keys.h"
#include "app/window_place.h"
#include "base/resources.h"
#include "certcheck/cert_session.h"
#include "format/body_views.h"
#include "format/curl_command.h"
#include "format/request_file.h"
#include "net/failure.h"
#include "query/catalogue.h"
#include "ui_frmAboutBox.h"
#include "ui_frmMainForm.h"

namespace halvorn {

TMainForm* MainForm = nullptr;

namespace {

// How often the status bar follows a running exchange.
constexpr int kProgressMs = 100;

// The window's designed size, and its boxes' heights at that size.
constexpr int kDesignedWidth = 516, kDesignedHeight = 547;
constexpr int kHeadersHeight = 163, kBodyHeight = 180;

// Unmapping a large buffer in one call holds the process's memory map for
// as long as it takes, and every page fault of the GUI thread waits for it.
// Giving the pages back a slice at a time lets the faults through between.
void ReleasePagesGradually(std::string& bytes) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kSlice = 8u << 20;
  if (bytes.capacity() < 4 * kSlice) return;
  // The first page holds the allocator's own record: left alone.
  std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(bytes.data()) + 2 * kPage) & ~(kPage - 1);
  // Pages past the bytes were never written: a wide reservation is mostly those.
  const std::size_t touched = std::min(bytes.capacity(), bytes.size() + kSlice);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + touched) & ~(kPage - 1);
  for (; from + kSlice <= end; from += kSlice) ::madvise(reinterpret_cast<void*>(from), kSlice, MADV_DONTNEED);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TMainForm>()),
      worker_(std::make_unique<TExchangeWorker>(
          [](const std::string& failure) { TApplication::ShowException(std::runtime_error(failure)); })) {
  ui->setupUi(this);
  setGeometry(238, 125, kDesignedWidth, kDesignedHeight);
  // The query list is the catalogue's.
  ui->ComboBox1->clear();
  for (const TCatalogueEntry& entry : Catalogue()) ui->ComboBox1->addItem(QString::fromUtf8(entry.Label));
  controller_ = new TCheckController(prompts_, *worker_, this);
  connect(controller_, &TCheckController::Finished, this, &TMainForm::ShowOutcome);
  auto* editAsCustom = new QAction(QStringLiteral("&Edit as Custom Query..."), this);
  editAsCustom->setObjectName(QStringLiteral("EditAsCustomQuery"));
  editAsCustom->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  editAsCustom->setToolTip(QStringLiteral("Open the request editor with the selected query, to change and send it"));
  QMenu* queryMenu = new QMenu(QStringLiteral("&Query"), this);
  queryMenu->setObjectName(QStringLiteral("MenuQuery"));
  queryMenu->addAction(editAsCustom);
  // GET to the URL as typed, whatever Query Type says: the list stays as it is.
  auto* plainGet = new QAction(QStringLiteral("Plain &GET"), this);
  plainGet->setObjectName(QStringLiteral("PlainGet"));
  plainGet->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+G")));
  plainGet->setToolTip(QStringLiteral("Send GET to the URL as typed, without changing the query type"));
  queryMenu->addAction(plainGet);
  followRedirect_ = new QAction(QStringLiteral("&Follow Redirect"), this);
  followRedirect_->setObjectName(QStringLiteral("FollowRedirect"));
  followRedirect_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  followRedirect_->setToolTip(QStringLiteral("Send the request again to where the redirect points, one hop"));
  followRedirect_->setEnabled(false);
  queryMenu->addAction(followRedirect_);
  ui->MainMenu1->insertMenu(ui->MenuHelp->menuAction(), queryMenu);
  const TExchangeSettings settings = TSettingsStore::Shared().ExchangeBounds();
  timeout_ = settings.TimeoutMs;
  SetBodyLimit(settings.MaxBodySize);
  // The boxes take the height the window gains; the user moves the line
  // between them. Their first heights are set once the window has its own
  // (LayOutBoxes).
  ui->btnCancel->setEnabled(false);
  ui->lblEditURL->setFocus(Qt::OtherFocusReason);
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressMs);
  connect(progressTimer_, &QTimer::timeout, this, &TMainForm::ShowProgress);
  ui->StatusBar1->setSizeGripEnabled(false);
  ui->StatusBar1->showMessage(QStringLiteral("Enter URL to check..."));
  if (MainForm == nullptr) MainForm = this;
  formatted_ = new TFormattedView(ui->memoResponseBody, ui->FormattedBody);
  connect(formatted_, &TFormattedView::Message, ui->StatusBar1,
          [this](const QString& text) { ui->StatusBar1->showMessage(text); });
  connect(formatted_, &TFormattedView::RunningChanged, this, [this](bool running) {
    // Cancel stops a formatting as it stops an exchange.
    ui->CancelExchange->setEnabled(busy_ || running);
    ui->btnCancel->setEnabled(busy_ || running);
  });

  // Each action runs its handler; what a handler throws goes to the
  // application's exception handling.
  const auto bind = [this](QAction* action, void (TMainForm::*handler)(QAction*)) {
    connect(action, &QAction::triggered, this,
            [this, action, handler] { RunGuarded([&] { (this->*handler)(action); }); });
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
  bind(editAsCustom, &TMainForm::EditAsCustomQueryExecute);
  bind(ui->DiscoverServer, &TMainForm::DiscoverServerExecute);
  bind(ui->CheckServer, &TMainForm::CheckServerExecute);
  bind(ui->MenuPreferences, &TMainForm::PreferencesExecute);
  bind(plainGet, &TMainForm::PlainGetExecute);
  bind(followRedirect_, &TMainForm::FollowRedirectExecute);
  requests_ = new TRequestsPanel(this);
  requests_->SetFolder(TSettingsStore::Shared().RequestsFolder());
  addDockWidget(Qt::LeftDockWidgetArea, requests_);
  requests_->hide();
  QAction* viewRequests = requests_->toggleViewAction();
  viewRequests->setObjectName(QStringLiteral("ViewRequests"));
  viewRequests->setText(QStringLiteral("&Requests"));
  viewRequests->setToolTip(QStringLiteral("Show the request files of the requests folder"));
  ui->MenuView->addAction(viewRequests);
  connect(requests_, &TRequestsPanel::OpenRequest, this,
          [this](const QString& path) { RunGuarded([&] { OpenRequestFile(path); }); });
  memory_ = new TWindowMemory(this);
  boxesLaidOut_ = !TSettingsStore::Shared().SplitterState().isEmpty();  // as the user left them
  SetUpHistory();
  connect(ui->FileExit1, &QAction::triggered, this, &QWidget::close);
  // Keys of actions that sit in no menu work anywhere in the window.
  addActions({ui->RunURLcheck, ui->CancelExchange, editAsCustom, plainGet, followRedirect_});
  follow_ = new QPushButton(QStringLiteral("Follow"), this);
  follow_->setObjectName(QStringLiteral("btnFollow"));
  follow_->setFocusPolicy(Qt::TabFocus);
  follow_->hide();
  ui->StatusBar1->addPermanentWidget(follow_);
  connect(follow_, &QPushButton::clicked, followRedirect_, &QAction::trigger);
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
  new TBodyActions(this, ui->MenuFile, ui->MenuView, ui->memoResponseHeaders, ui->memoResponseBody,
                   [this] { return RawBody(); });
  RememberViewSwitches();
  ui->MenuView->addSeparator();
  auto* hex = ui->MenuView->addAction(QStringLiteral("Body as &Hex..."));
  hex->setObjectName(QStringLiteral("BodyAsHex"));
  hex->setToolTip(QStringLiteral("The body's bytes in hex, for a body that is not text"));
  bind(hex, &TMainForm::BodyAsHexExecute);
  auto* decoded = ui->MenuView->addAction(QStringLiteral("Decoded &Body..."));
  decoded->setObjectName(QStringLiteral("DecodedBody"));
  decoded->setToolTip(QStringLiteral("The body with its gzip or deflate coding undone"));
  bind(decoded, &TMainForm::DecodedBodyExecute);
  // The commands' Ctrl keys work from the text fields too (the find fields included).
  auto* keys = new TWindowKeysFirst(this);
  for (QLineEdit* field : findChildren<QLineEdit*>()) keys->Watch(field);
}

TMainForm::~TMainForm() {
  WriteViewSwitches();  // a change made just before
  // A running exchange ends at once; its result is not shown anywhere.
  cancel_.Raise();
  worker_.reset();
  delete historyPanel_;  // its Compare window would hand the focus to the boxes below
  ReleaseBody();         // threads read the body box, which goes before them
  delete details_;       // a window of its own: it goes with this one
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::SetQueryRunner(TQueryRunner runner) { controller_->SetRunner(std::move(runner)); }

void TMainForm::closeEvent(QCloseEvent* event) {
  cancel_.Raise();
  if (help_) help_->close();
  if (details_) details_->close();
  historyPanel_->CloseCompare();
  History().Save();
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
  if (cancelHadFocus)
    ui->lblEditURL->setFocus(Qt::OtherFocusReason);
  else if (focusBefore_ == ui->btnCheck || focusBefore_ == ui->btnCertCheck)
    focusBefore_->setFocus(Qt::OtherFocusReason);
}

void TMainForm::ShowProgress() {
  const QString phase = PhaseText(progress_);
  ui->StatusBar1->showMessage(phase + QLatin1Char(' ') + DurationText(elapsed_.elapsed()));
}

void TMainForm::ShowArrivedHead(const TLineList& head, std::int32_t code, const std::string& text) {
  if (!busy_) return;  // the check has ended meanwhile: its result is shown
  ui->lblEditStatusCode->setText(QString::number(code));
  ui->lblEditStatusText->setText(BytesToQString(text));
  ui->memoResponseHeaders->SetLines(head);
}

void TMainForm::CancelExchangeExecute(QAction* /*sender*/) {
  if (busy_)
    cancel_.Raise();
  else
    formatted_->Cancel();
}

bool TMainForm::event(QEvent* event) {
  // The status bar keeps one text until the next copy; hovering menus must
  // not wipe it.
  if (event->type() == QEvent::StatusTip) return true;
  const bool handled = QMainWindow::event(event);
  if (event->type() == QEvent::Show && !std::exchange(boxesLaidOut_, true)) LayOutBoxes();
  return handled;
}

void TMainForm::LayOutBoxes() {
  // At the designed size the headers box is 163 pixels high and the body
  // box has the rest; a taller window shares its extra height between them
  // as 163 to 180. Set before the splitter had a height, the sizes were
  // scaled to it instead, which left the headers box short of its 163
  // wherever the fields above took more room than designed.
  const int extra = std::max(0, height() - kDesignedHeight);
  const int headers = kHeadersHeight + extra * kHeadersHeight / (kHeadersHeight + kBodyHeight);
  const int room = ui->splitterResponse->height() - ui->splitterResponse->handleWidth();
  ui->splitterResponse->setSizes({headers, std::max(room - headers, ui->GroupBox2->minimumHeight())});
}

void TMainForm::RunURLcheckExecute(QAction* /*sender*/) { StartCheck(false); }

void TMainForm::EditAsCustomQueryExecute(QAction* /*sender*/) { StartCheck(true); }

void TMainForm::OpenRequestFile(const QString& path) {
  if (busy_) return;
  QFile in(path);
  std::string error = "it cannot be read";
  std::optional<TRequestFile> file;
  if (in.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = in.readAll();
    file = ReadRequestFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
  }
  if (!file) {
    QMessageBox::warning(this, QStringLiteral("Open Request"),
                         QStringLiteral("%1 is not a request file: %2.").arg(path, BytesToQString(error)));
    return;
  }
  StartCheck(true, false, &*file);
}

void TMainForm::StartCheck(bool editFirst, bool plainGet, const TRequestFile* opened) {
  if (busy_ || (opened == nullptr && !HaveURL())) return;
  // The completer's list would stay open over the boxes, and shrink to the
  // one URL that matches what was checked.
  if (QCompleter* completer = ui->lblEditURL->completer()) completer->popup()->hide();
  TCheckInput input;
  input.Url = opened ? ReadUrl(opened->Url, kRequestUrl) : ReadUrlField(ui->lblEditURL, kRequestUrl);
  input.QueryIndex = static_cast<std::uint16_t>(ui->ComboBox1->currentIndex());
  input.AuthEnabled = ui->CheckBox1->isChecked();
  input.EditFirst = editFirst;
  input.PlainGet = plainGet;
  input.BodyLimit = bodyLimit_;
  if (opened) input.Start = DraftOfRequestFile(*opened);
  const TPreparedCheck check = controller_->Prepare(input);
  if (!check.Request) {
    if (!check.Status.empty()) ui->StatusBar1->showMessage(QString::fromStdString(check.Status));
    return;
  }
  keyringNoticeDue_ = check.KeyringMissing;
  // The editor may have sent the request elsewhere, or a file's request
  // gone to the file's URL: the field says where.
  if (opened != nullptr || check.Request->Url.Text != input.Url.Text)
    ui->lblEditURL->setText(BytesToQString(check.Request->Url.Text));
  credentialNotice_ = QString::fromStdString(check.Notice);
  credentials_ = check.Credentials;
  RunPrepared(check);
}

void TMainForm::RunPrepared(const TPreparedCheck& check) {
  ClearResults();
  ui->ComboBox1->setCurrentIndex(check.QueryIndex);
  redirect_.reset();
  follow_->hide();
  followRedirect_->setEnabled(false);
  TQueryOptions options;
  options.Timeout = timeout_;
  options.MaxBodySize = bodyLimit_;
  const TWindowPreferences preferences = TWindowPreferences::Load();
  options.CAFile = QStringToBytes(preferences.CAFile);
  options.Proxy = preferences.Proxy();
  // The head shows as soon as it is in; the body follows with the outcome.
  options.OnHead = [this](const TLineList& head, std::int32_t code, const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, head, code, text] { ShowArrivedHead(head, code, text); }, Qt::QueuedConnection);
  };
  options.Cancel = &cancel_;
  options.Progress = &progress_;
  BeginExchange();
  checkedUrl_ = ui->lblEditURL->text();
  controller_->Run(check, options);
}

void TMainForm::PlainGetExecute(QAction* /*sender*/) { StartCheck(false, true); }

QString TMainForm::OfferRedirect(const TCheckOutcome& outcome) {
  redirect_.reset();
  const TRedirectHop hop = outcome.Result.Answered && outcome.Result.Failure == TFailureKind::None
                               ? NextRedirectHop(outcome.Request, outcome.Result.StatusCode, outcome.Result.HeaderLines)
                               : TRedirectHop{};
  QString note;
  if (hop.Request) {
    redirect_ = hop.Request;
    redirectCredentials_ = hop.KeepCredentials ? credentials_ : TRequestCredentials{};
    const QString without = hop.KeepCredentials || !credentials_.Enabled
                                ? QString()
                                : QStringLiteral(" (another origin: without the login)");
    follow_->setToolTip(QStringLiteral("Send %1 to %2%3")
                            .arg(BytesToQString(redirect_->Method), BytesToQString(redirect_->Url.Text), without));
    note = QStringLiteral(" - Follow (Ctrl+Shift+R) goes to ") + BytesToQString(redirect_->Url.Text) + without;
  } else if (!hop.Refusal.empty()) {
    note = QStringLiteral(" - ") + QString::fromStdString(hop.Refusal);
  }
  follow_->setVisible(redirect_.has_value());
  followRedirect_->setEnabled(redirect_.has_value());
  return note;
}

void TMainForm::FollowRedirectExecute(QAction* /*sender*/) {
  if (busy_ || !redirect_) return;
  TPreparedCheck check;
  check.Request = std::move(*redirect_);
  check.Credentials = redirectCredentials_;
  check.QueryIndex = static_cast<std::uint16_t>(ui->ComboBox1->currentIndex());
  redirect_.reset();
  credentials_ = check.Credentials;
  credentialNotice_.clear();
  ui->lblEditURL->setText(BytesToQString(check.Request->Url.Text));
  RunPrepared(check);
}

void TMainForm::ShowOutcome(const std::shared_ptr<TCheckOutcome>& outcome) {
  EndExchange();
  if (!outcome->Notice.empty()) credentialNotice_ = QString::fromStdString(outcome->Notice);
  TQueryResult& result = outcome->Result;
  last_ = std::make_shared<TCheckDetails>();
  last_->Exchanges = result.Exchanges;
  last_->StatusCode = result.StatusCode;
  last_->ContentType = outcome->ContentType;
  last_->Username = outcome->Username;
  last_->CredentialWarning = result.CredentialWarning;
  if (!result.Answered && !result.HeaderLines.empty()) {
    // What has arrived stays: the head and the body so far, said to be
    // partial. A whole head ends with its empty line.
    ShowAnswer(result, std::move(outcome->Body));
    ui->StatusBar1->showMessage(
        PartialAnswerText(result.Failure.Kind, result.HeaderLines.back().empty(), outcome->BodyBytes) +
        WarningSuffix(result.CredentialWarning, credentialNotice_));
  } else if (!result.Answered) {
    // No answer: "0" and empty fields, and the reason in words. An answer
    // that was whole before a cancel took effect is shown below as it came.
    ui->lblEditStatusCode->setText(QStringLiteral("0"));
    const std::string reason =
        cancel_.Raised() ? std::string(FailureKindText(TFailureKind::Cancelled)) : result.Failure.Text;
    ui->StatusBar1->showMessage(QString::fromStdString(reason));
  } else {
    ShowAnswer(result, std::move(outcome->Body));
    // The retry's failure or refusal is the outcome, in words.
    ui->StatusBar1->showMessage(
        (result.Failure != TFailureKind::None
             ? QString::fromStdString(result.Failure.Text)
             : SummaryText(result.StatusCode, result.StatusText, outcome->BodyBytes, elapsed_.elapsed())) +
        WarningSuffix(result.CredentialWarning, credentialNotice_) + UnverifiedSuffix(result));
  }
  ShowBodyView();
  if (const QString note = OfferRedirect(*outcome); !note.isEmpty())
    ui->StatusBar1->showMessage(ui->StatusBar1->currentMessage() + note);
  History().AddQuery(last_->Exchanges, RawBody());
  if (details_) details_->Show(*last_, RawBody());
  // Only a URL a server answered is worth offering again: a refused or
  // mistyped one would push a good one out of the history.
  if (result.Answered || !result.HeaderLines.empty()) memory_->RememberUrl(checkedUrl_);
  if (std::exchange(keyringNoticeDue_, false)) ShowKeyringNotice();
  emit ExchangeFinished();
}

QString TMainForm::UnverifiedSuffix(const TQueryResult& result) {
  // Credentials sent to such a server are warned of already, in the same words' place.
  if (!result.CredentialWarning.empty()) return {};
  for (const TExchangeRecord& exchange : result.Exchanges)
    if (const QString unverified = UnverifiedServerText(exchange, false); !unverified.isEmpty())
      return QStringLiteral(" | ") + unverified;
  return {};
}

void TMainForm::ShowKeyringNotice() {
  if (TSettingsStore::Shared().KeyringNoticeDismissed()) return;
  // Not modal: the answer beneath stays in reach while the notice is read.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Halvorn: Logins"),
                              TCredentialStore::KeyringMissingText(), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("KeyringNotice"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  auto* dismiss = new QCheckBox(QStringLiteral("&Don't show this again"), box);
  dismiss->setObjectName(QStringLiteral("KeyringNoticeDismiss"));
  box->setCheckBox(dismiss);
  connect(box, &QMessageBox::finished, this,
          [dismiss] { TSettingsStore::Shared().SetKeyringNoticeDismissed(dismiss->isChecked()); });
  box->show();
}

void TMainForm::ShowAnswer(const TQueryResult& result, TLineViewText body) {
  ui->lblEditStatusText->setText(BytesToQString(result.StatusText));
  ui->lblEditStatusCode->setText(QString::number(result.StatusCode));
  ui->memoResponseHeaders->SetLines(result.HeaderLines);
  ReleaseBody();
  ui->memoResponseBody->SetText(std::move(body));
}

void TMainForm::ClearResults() {
  ui->memoResponseHeaders->clear();
  // Giving a large body's pages back takes a while: the worker does it.
  auto raw = std::make_shared<std::optional<TLineViewText>>(ReleaseBody());
  auto old = std::make_shared<TLineViewText>(ui->memoResponseBody->TakeText());
  worker_->Run(
      [old, raw]() mutable {
        ReleasePagesGradually(old->Bytes);
        if (*raw) ReleasePagesGradually((*raw)->Bytes);
        old.reset();
        raw.reset();
      },
      nullptr, {});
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
  ui->memoResponseHeaders->SetLines(headerLines);
  ReleaseBody();
  ui->memoResponseBody->SetBytes(std::move(body));
}

void TMainForm::CopyMemo(TLineView* memo, const char* message) {
  // The whole text, final line break included: exactly the bytes shown.
  memo->copyAll();
  ui->StatusBar1->showMessage(QString::fromLatin1(message));
}

void TMainForm::CopyHeadersExecute(QAction* /*sender*/) {
  CopyMemo(ui->memoResponseHeaders, "The query response headers has been copied to the clipboard.");
}

std::optional<TLineViewText> TMainForm::ReleaseBody() {
  if (details_) details_->ReleaseBody();
  return formatted_->Reset();
}

std::string_view TMainForm::RawBody() const { return formatted_->RawBody(); }

void TMainForm::ShowBodyView() {
  // Formatting runs on a thread of its own, whatever the body's size.
  formatted_->Show(ui->FormattedBody->isChecked() && last_,
                   last_ ? QByteArray::fromStdString(last_->ContentType) : QByteArray());
}

void TMainForm::FormattedBodyExecute(QAction* /*sender*/) { ShowBodyView(); }

void TMainForm::RememberViewSwitches() {
  auto* wrap = findChild<QAction*>(QStringLiteral("WrapLines"));
  auto* numbers = findChild<QAction*>(QStringLiteral("LineNumbers"));
  const TBodyViewSwitches was = TSettingsStore::Shared().ViewSwitches();
  wrap->setChecked(was.WrapLines);
  numbers->setChecked(was.LineNumbers);
  ui->FormattedBody->setChecked(was.FormattedBody);
  // Written at each change, so that a crash or a kill keeps them too, but
  // once the change has taken effect: writing the file holds the window
  // about 3 ms, which a Formatted Body would otherwise wait for to start.
  for (QAction* action : {wrap, numbers, ui->FormattedBody}) {
    connect(action, &QAction::toggled, this, [this] {
      if (std::exchange(viewSwitchesDue_, true)) return;
      QTimer::singleShot(0, this, [this] { WriteViewSwitches(); });
    });
  }
}

void TMainForm::WriteViewSwitches() {
  if (!std::exchange(viewSwitchesDue_, false)) return;
  TSettingsStore::Shared().SetViewSwitches({findChild<QAction*>(QStringLiteral("WrapLines"))->isChecked(),
                                            findChild<QAction*>(QStringLiteral("LineNumbers"))->isChecked(),
                                            ui->FormattedBody->isChecked()});
}

TBodyView* TMainForm::BodyViewWindow() {
  if (!bodyView_) {
    bodyView_ = new TBodyView(this);
    MoveBeside(bodyView_);
  }
  return bodyView_;
}

void TMainForm::BodyAsHexExecute(QAction* /*sender*/) {
  const std::string_view body = RawBody();
  if (body.empty()) {
    ui->StatusBar1->showMessage(QStringLiteral("There is no body to show."));
    return;
  }
  // Three bytes of dump and more for each byte of body: a large body shows
  // its start.
  constexpr std::uint64_t kHexLimit = 16u << 20;
  const QString note =
      body.size() > kHexLimit
          ? QStringLiteral("The first %1 of the body's %2, in hex.").arg(SizeText(kHexLimit), SizeText(body.size()))
          : QStringLiteral("The body's %1 in hex, as they came.").arg(SizeText(body.size()));
  BodyViewWindow()->Show(QStringLiteral("Halvorn: Body as Hex"), note, HexDump(body, kHexLimit));
}

void TMainForm::DecodedBodyExecute(QAction* /*sender*/) {
  const std::string_view body = RawBody();
  const std::string coding =
      last_ && !last_->Exchanges.empty() ? ContentEncodingOf(last_->Exchanges.back().ResponseHead) : std::string();
  std::string decoded;
  // Decoding runs here, up to the body limit: the body's bytes stay put meanwhile.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TFailure failure = DecodeBody(body, coding, bodyLimit_, decoded);
  QApplication::restoreOverrideCursor();
  if (failure.Failed() && decoded.empty()) {
    ui->StatusBar1->showMessage(QString::fromStdString(failure.Text));
    return;
  }
  const QString note = QStringLiteral("The body's %1 of %2 decoded to %3; the main window keeps them as they came.")
                           .arg(SizeText(body.size()), QString::fromStdString(coding), SizeText(decoded.size())) +
                       (failure.Failed() ? QStringLiteral(" ") + QString::fromStdString(failure.Text) : QString());
  BodyViewWindow()->Show(QStringLiteral("Halvorn: Decoded Body"), note, std::move(decoded));
}

void TMainForm::MoveBeside(QWidget* window) const {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  // A window not shown yet has no frame to measure: the title bar and
  // borders are taken to be those the window manager gave this one.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
  const QRect place =
      PlaceBeside(frameGeometry(), window->size() + frame, minimum + frame, screen->availableGeometry());
  window->resize(place.size() - frame);
  window->move(place.topLeft());
}

void TMainForm::ExchangeDetailsExecute(QAction* /*sender*/) {
  if (!details_) {
    // A window of its own, not kept above this one, beside it where there is room.
    details_ = new TExchangeDetails(nullptr);
    connect(details_, &TExchangeDetails::UseUrl, this, [this](const QString& url) {
      ui->lblEditURL->setText(url);
      activateWindow();
      ui->lblEditURL->setFocus(Qt::OtherFocusReason);
    });
    MoveBeside(details_);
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
  std::string refusal;
  const std::string command = CurlCommand(last_->Exchanges, last_->Username, &refusal);
  if (command.empty()) {
    ui->StatusBar1->showMessage(QString::fromStdString(refusal));
    return;
  }
  QGuiApplication::clipboard()->setText(QString::fromStdString(command));
  ui->StatusBar1->showMessage(QStringLiteral("A curl command for the request has been copied to the clipboard."));
}

void TMainForm::CopyBodyExecute(QAction* /*sender*/) {
  CopyMemo(ui->memoResponseBody, "The query response body has been copied to the clipboard.");
}

void TMainForm::ActionShowHelpExecute(QAction* /*sender*/) {
  // Beside the program, else in the installed tree; made a URL as a path, so
  // that a "#" or "?" in a folder name stays part of it.
  std::string help = FindProgramFile("help.html");
  if (help.empty()) help = CommandDir() + "help.html";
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
  SetBodyLimit(std::uint64_t(chosen.BodyLimitMiB) << 20);
  requests_->SetFolder(TSettingsStore::Shared().RequestsFolder());
  History().SetOnDisk(chosen.HistoryOnDisk);
}

void TMainForm::AboutBoxLoadExecute(QAction* /*sender*/) {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowSSLCertExecute(QAction* /*sender*/) {
  if (busy_ || !HaveURL()) return;
  const std::optional<TCertCheckTarget> target =
      CertCheckTargetFor(this, ReadUrlField(ui->lblEditURL, kCertificateUrl));
  if (!target) return;
  auto outcome = std::make_shared<TCertCheckOutcome>();
  BeginExchange();
  worker_->Run([outcome, target = *target, this] { *outcome = OpenCertCheck(target, &cancel_, &progress_); }, this,
               [this, outcome] {
                 EndExchange();
                 const std::int64_t took = elapsed_.elapsed();
                 if (cancel_.Raised()) {
                   outcome->Session.reset();
                   ui->StatusBar1->showMessage(QString::fromUtf8(FailureKindText(TFailureKind::Cancelled)));
                 } else {
                   ui->StatusBar1->showMessage(!outcome->Failure.Failed()
                                                   ? QStringLiteral("TLS handshake done in %1").arg(DurationText(took))
                                                   : QString::fromStdString(outcome->Failure.Text));
                   RunGuarded([&] { ShowCertCheck(this, *outcome); });
                 }
                 emit ExchangeFinished();
               });
}

// Opens the Discover window beside this one, with this window's URL; its
// "Use this URL" fills the URL field here.
void TMainForm::DiscoverServerExecute(QAction* /*sender*/) {
  auto* window = findChild<TDiscoverWindow*>(QStringLiteral("DiscoverWindow"), Qt::FindDirectChildrenOnly);
  if (window == nullptr) {
    window = new TDiscoverWindow(this);
    window->SetTimeout(timeout_);
    History().Follow(window->Run());
    connect(window, &TDiscoverWindow::UseUrl, this, [this](const QString& url) {
      ui->lblEditURL->setText(url);
      activateWindow();
    });
    MoveBeside(window);
  }
  if (!window->Run().Running()) window->SetUrl(ui->lblEditURL->text());
  window->show();
  window->raise();
  window->activateWindow();
}

// Opens the Check Server window beside this one, with this window's URL.
void TMainForm::CheckServerExecute(QAction* /*sender*/) {
  auto* window = findChild<TCheckServerWindow*>(QStringLiteral("CheckServerWindow"), Qt::FindDirectChildrenOnly);
  if (window == nullptr) {
    window = new TCheckServerWindow(this);
    window->SetTimeout(timeout_);
    History().Follow(window->Run());
    MoveBeside(window);
  }
  if (!window->Run().Running()) window->SetUrl(ui->lblEditURL->text());
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace halvorn

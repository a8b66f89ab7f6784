#include "app/frmMainForm.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "app/application.h"
#include "app/frmAboutBox.h"
#include "app/frmCustomQuery.h"
#include "app/frmUserAuth.h"
#include "app/urlcheck.h"
#include "base/resources.h"
#include "app/fittext.h"
#include "app/cert_check_run.h"
#include "ui_frmAboutBox.h"
#include "ui_frmCustomQuery.h"
#include "ui_frmMainForm.h"
#include "ui_frmUserAuth.h"

namespace halvorn {

TMainForm* MainForm = nullptr;

namespace {

constexpr int kCustomQueryIndex = 10;

// Offered beside the text on the clipboard when the text cannot give the
// response bytes back exactly (bytes that are not UTF-8).
constexpr char kRawBytesMime[] = "application/octet-stream";

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TMainForm>()), runQuery_(&RunQuery) {
  ui->setupUi(this);
  FitTextToContent(this);
  move(238, 125);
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
  connect(ui->FileExit1, &QAction::triggered, this, &QWidget::close);

  connect(ui->btnCheck, &QPushButton::clicked, ui->RunURLcheck, &QAction::trigger);
  connect(ui->btnCertCheck, &QPushButton::clicked, ui->ShowSSLCert, &QAction::trigger);
  connect(ui->MenuExit, &QAction::triggered, ui->FileExit1, &QAction::trigger);
  connect(ui->MenuCopyHeaders, &QAction::triggered, ui->CopyHeaders, &QAction::trigger);
  connect(ui->MenuCopyBody, &QAction::triggered, ui->CopyBody, &QAction::trigger);
  connect(ui->MenuHelpHelp, &QAction::triggered, ui->ActionShowHelp, &QAction::trigger);
  connect(ui->MenuAbout, &QAction::triggered, ui->AboutBoxLoad, &QAction::trigger);

  // What we put into a memo is only worth keeping while the memo still holds it.
  connect(ui->memoResponseHeaders, &QPlainTextEdit::textChanged, this, [this] { headersShown_.Current = false; });
  connect(ui->memoResponseBody, &QPlainTextEdit::textChanged, this, [this] { bodyShown_.Current = false; });
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::SetQueryRunner(TQueryRunner runner) { runQuery_ = std::move(runner); }

bool TMainForm::event(QEvent* event) {
  // The status bar keeps one text until the next copy; hovering menus must
  // not wipe it.
  if (event->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(event);
}

void TMainForm::RunURLcheckExecute(QAction* /*sender*/) {
  if (ui->lblEditURL->text().isEmpty()) return;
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
  request.QueryIndex = static_cast<std::uint16_t>(ui->ComboBox1->currentIndex());

  TLineList bodyLines;
  TLineList headerLines;
  TLineList customLines;
  if (request.QueryIndex == kCustomQueryIndex) AskCustomQuery(request, customLines);
  request.CustomLines = &customLines;

  std::uint32_t statusCode = 0;
  std::string statusText;
  runQuery_(request, statusCode, statusText, bodyLines, headerLines);
  ShowResults(statusCode, statusText, headerLines, bodyLines);
}

void TMainForm::ClearResults() {
  ui->memoResponseHeaders->clear();
  headersShown_ = {{}, true};
  ui->memoResponseBody->clear();
  bodyShown_ = {{}, true};
  ui->lblEditStatusCode->clear();
  ui->lblEditStatusText->clear();
}

void TMainForm::ShowResults(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines,
                            const TLineList& bodyLines) {
  ui->lblEditStatusText->setText(BytesToQString(statusText));
  ui->lblEditStatusCode->setText(QString::number(statusCode));
  const auto fill = [](QPlainTextEdit* memo, TShownText& shown, const TLineList& lines) {
    if (lines.empty()) return;
    TMemoText text = LinesToMemoText(lines);
    memo->setPlainText(text.Text);
    shown = {std::move(text), true};
  };
  fill(ui->memoResponseHeaders, headersShown_, headerLines);
  fill(ui->memoResponseBody, bodyShown_, bodyLines);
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

void TMainForm::CopyMemo(const TShownText& shown, const QPlainTextEdit* memo, const char* message) {
  auto* data = new QMimeData;
  if (shown.Current) {
    data->setText(shown.Memo.Text);
    if (!shown.Memo.Bytes.isEmpty()) data->setData(QString::fromLatin1(kRawBytesMime), shown.Memo.Bytes);
  } else {
    data->setText(memo->toPlainText());
  }
  QGuiApplication::clipboard()->setMimeData(data);
  ui->StatusBar1->showMessage(QString::fromLatin1(message));
}

void TMainForm::CopyHeadersExecute(QAction* /*sender*/) {
  CopyMemo(headersShown_, ui->memoResponseHeaders, "The query response headers has been copied to the clipboard.");
}

void TMainForm::CopyBodyExecute(QAction* /*sender*/) {
  CopyMemo(bodyShown_, ui->memoResponseBody, "The query response body has been copied to the clipboard.");
}

void TMainForm::ActionShowHelpExecute(QAction* /*sender*/) {
  // Beside the program, else in the installed tree. Plain joining: nothing
  // in the path is escaped.
  std::string help = FindProgramFile("help.html");
  if (help.empty()) help = ProgramDir() + "help.html";
  QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + QString::fromStdString(help)));
}

void TMainForm::AboutBoxLoadExecute(QAction* /*sender*/) {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowSSLCertExecute(QAction* /*sender*/) {
  RunCertCheck(this, QStringToBytes(ui->lblEditURL->text()));
}

}  // namespace halvorn

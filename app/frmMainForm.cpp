#include "app/frmMainForm.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "app/application.h"
#include "app/line_view.h"
#include "app/memotext.h"
#include "app/frmAboutBox.h"
#include "app/frmCustomQuery.h"
#include "app/frmUserAuth.h"
#include "app/urlcheck.h"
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
  ui->memoResponseBody->clear();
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

void TMainForm::CopyBodyExecute(QAction* /*sender*/) {
  CopyMemo(ui->memoResponseBody, "The query response body has been copied to the clipboard.");
}

void TMainForm::ActionShowHelpExecute(QAction* /*sender*/) {
  // Plain joining: nothing in the path is escaped.
  const QString exe = QCoreApplication::applicationFilePath();
  const QString dir = exe.left(exe.lastIndexOf(QLatin1Char('/')) + 1);
  QDesktopServices::openUrl(QUrl(QStringLiteral("file://") + dir + QStringLiteral("help.html")));
}

void TMainForm::AboutBoxLoadExecute(QAction* /*sender*/) {
  TAboutBox box(this);
  box.exec();
}

void TMainForm::ShowSSLCertExecute(QAction* /*sender*/) {
  RunCertCheck(this, QStringToBytes(ui->lblEditURL->text()));
}

}  // namespace halvorn

#include "app/cert_check_run.h"

#include <QMessageBox>
#include <exception>

#include "app/frmSSLCertViewer.h"
#include "app/memotext.h"
#include "app/window_settings.h"
#include "certcheck/cert_session.h"
#include "http/httpsend.h"
#include "http/scheme_rule.h"

namespace halvorn {
namespace {

void ShowCheckError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("SSL Certificate Check Error"), text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("CertCheckError"));
  box.exec();
}

}  // namespace

TCertCheckOutcome::TCertCheckOutcome() = default;
TCertCheckOutcome::TCertCheckOutcome(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome& TCertCheckOutcome::operator=(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome::~TCertCheckOutcome() = default;

std::optional<TCertCheckTarget> CertCheckTargetFor(QWidget* owner, const std::string& url) {
  if (url.empty()) return std::nullopt;
  TCertCheckTarget target = CertCheckTarget(url);
  if (const std::string refusal = SchemeRefusal(target.Scheme, TSchemeUse::CertCheck); !refusal.empty()) {
    ShowCheckError(owner, QString::fromStdString(InvalidUrlMessage(refusal, "\n\n")));
    return std::nullopt;
  }
  return target;
}

TCertCheckOutcome OpenCertCheck(const TCertCheckTarget& target, const TCancelSignal* cancel, TNetProgress* progress) {
  TCertCheckOutcome outcome;
  try {
    outcome.Session = std::make_unique<TCertCheckSession>();
    TTCPBlockSocket& sock = outcome.Session->Sock();
    sock.Cancel = cancel;
    sock.Progress = progress;
    // The window's Preferences: the proxy, the time-out and the CA file.
    const TWindowPreferences preferences = TWindowPreferences::Load();
    outcome.Session->Proxy = preferences.Proxy();
    sock.SSL().ReadTimeout = preferences.TimeoutSeconds * 1000;
    // A connection that was never made says why; the handshake's own
    // failure carries the TLS library's reason.
    const TFailure failure = outcome.Session->Open(
        target, preferences.CAFile.isEmpty() ? CABundleFile() : QStringToBytes(preferences.CAFile));
    outcome.Ok = !failure.Failed();
    outcome.Reason = failure.Text;
  } catch (const std::exception& error) {
    outcome.Ok = false;
    outcome.Reason = error.what();
  }
  if (!outcome.Ok) outcome.Session.reset();
  return outcome;
}

void ShowCertCheck(QWidget* owner, TCertCheckOutcome& outcome) {
  bool failed = !outcome.Ok;
  if (!failed) {
    try {
      TSSLCertViewer viewer(owner);
      viewer.Fill(outcome.Session->Content());
      viewer.exec();
    } catch (const std::exception& error) {
      failed = true;
      outcome.Reason = error.what();
    }
  }
  outcome.Session.reset();  // closes the TLS connection
  if (!failed) return;
  QString text = QStringLiteral("SSL connection failed.");
  if (!outcome.Reason.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(outcome.Reason);
  ShowCheckError(owner, text);
}

void RunCertCheck(QWidget* owner, const std::string& url) {
  const std::optional<TCertCheckTarget> target = CertCheckTargetFor(owner, url);
  if (!target) return;
  TCertCheckOutcome outcome = OpenCertCheck(*target, nullptr, nullptr);
  ShowCertCheck(owner, outcome);
}

}  // namespace halvorn

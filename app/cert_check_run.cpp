#include "app/cert_check_run.h"

#include <QMessageBox>
#include <exception>
#include <new>

#include "app/frmSSLCertViewer.h"
#include "app/memotext.h"
#include "app/urlcheck.h"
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

// Defaulted here rather than in the header, where TCertCheckSession is only declared: destroying
// the unique_ptr needs the complete type.
TCertCheckOutcome::TCertCheckOutcome() = default;
TCertCheckOutcome::TCertCheckOutcome(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome& TCertCheckOutcome::operator=(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome::~TCertCheckOutcome() = default;

std::optional<TCertCheckTarget> CertCheckTargetFor(QWidget* owner, const TUrl& url) {
  if (url.Text.empty()) return std::nullopt;
  if (!url.Error.empty()) throw EConvertError(url.Error);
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
    // Both are set before Open, which does the network work; RunCertCheck passes null for each.
    sock.Cancel = cancel;
    sock.Progress = progress;
    // The window's Preferences: the proxy, the time-out and the CA file.
    const TWindowPreferences preferences = TWindowPreferences::Load();
    outcome.Session->Proxy = preferences.Proxy();
    sock.SSL().ReadTimeout = preferences.TimeoutSeconds * 1000;
    // A connection that was never made says why; the handshake's own
    // failure carries the TLS library's reason.
    outcome.Failure = outcome.Session->Open(
        target, preferences.CAFile.isEmpty() ? CABundleFile() : QStringToBytes(preferences.CAFile));
  } catch (const std::bad_alloc&) {
    // This handler has to come first, since bad_alloc is also a std::exception and would otherwise
    // be reported as a failed connection.
    outcome.Failure = {TFailureKind::OutOfMemory, std::string(FailureKindText(TFailureKind::OutOfMemory))};
  } catch (const std::exception& error) {
    outcome.Failure = {TFailureKind::ConnectFailed, error.what()};
  }
  // From here on a session exists exactly when there is no failure, which lets ShowCertCheck use
  // it after testing Failure alone.
  if (outcome.Failure.Failed()) outcome.Session.reset();
  return outcome;
}

void ShowCertCheck(QWidget* owner, TCertCheckOutcome& outcome) {
  if (!outcome.Failure.Failed()) {
    try {
      TSSLCertViewer viewer(owner);
      viewer.Fill(outcome.Session->Content());
      viewer.exec();
    } catch (const std::exception& error) {
      // What the server presented could not be read.
      outcome.Failure = {TFailureKind::BadResponse, error.what()};
    }
  }
  // An error while filling the viewer, recorded above as a failure, also arrives here and goes on
  // to the error box.
  outcome.Session.reset();  // closes the TLS connection
  if (!outcome.Failure.Failed()) return;
  QString text = QStringLiteral("SSL connection failed.");
  if (!outcome.Failure.Text.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(outcome.Failure.Text);
  ShowCheckError(owner, text);
}

void RunCertCheck(QWidget* owner, const std::string& url) {
  const std::optional<TCertCheckTarget> target = CertCheckTargetFor(owner, ReadUrl(url));
  if (!target) return;
  TCertCheckOutcome outcome = OpenCertCheck(*target, nullptr, nullptr);
  ShowCertCheck(owner, outcome);
}

}  // namespace halvorn

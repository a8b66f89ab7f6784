#include "app/checkflow/cert_check_run.h"

#include <QMessageBox>
#include <exception>
#include <new>

#include "app/checkflow/url_field.h"
#include "app/lineview/memo_text.h"
#include "app/memory/window_settings.h"
#include "certcheck/cert_session.h"
#include "http/httpsend.h"
#include "http/scheme_rule.h"

namespace halvorn {
void ShowCertCheckError(QWidget* owner, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("SSL Certificate Check Error"), text, QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("CertCheckError"));
  box.exec();
}

TCertCheckOutcome::TCertCheckOutcome() = default;
TCertCheckOutcome::TCertCheckOutcome(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome& TCertCheckOutcome::operator=(TCertCheckOutcome&&) noexcept = default;
TCertCheckOutcome::~TCertCheckOutcome() = default;

std::optional<TCertCheckTarget> CertCheckTargetFor(QWidget* owner, const TUrl& url) {
  if (url.Text.empty()) return std::nullopt;
  if (!url.Error.empty()) throw EConvertError(url.Error);
  TCertCheckTarget target = CertCheckTarget(url);
  if (const std::string refusal = SchemeRefusal(target.Scheme, TSchemeUse::CertCheck); !refusal.empty()) {
    ShowCertCheckError(owner, QString::fromStdString(InvalidUrlMessage(refusal, "\n\n")));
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
    outcome.Failure = outcome.Session->Open(
        target, preferences.CAFile.isEmpty() ? CABundleFile() : QStringToBytes(preferences.CAFile));
  } catch (const std::bad_alloc&) {
    outcome.Failure = {TFailureKind::OutOfMemory, std::string(FailureKindText(TFailureKind::OutOfMemory))};
  } catch (const std::exception& error) {
    outcome.Failure = {TFailureKind::ConnectFailed, error.what()};
  }
  if (outcome.Failure.Failed()) outcome.Session.reset();
  return outcome;
}

}  // namespace halvorn

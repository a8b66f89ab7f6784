#pragma once
// "View SSL Certificate": where the check goes, and the connection with its
// TLS handshake, off the GUI thread; the viewer shows the outcome
// (app/frmSSLCertViewer.h).
#include <memory>
#include <optional>
#include <string>

#include "certcheck/cert_check.h"
#include "net/cancel.h"
#include "net/failure.h"
#include "net/progress.h"

class QString;
class QWidget;

namespace halvorn {

class TCertCheckSession;

// The target of an https URL as read. Nothing for an empty URL; a message
// box and nothing for another scheme; EConvertError for a URL the reader
// refused.
std::optional<TCertCheckTarget> CertCheckTargetFor(QWidget* owner, const TUrl& url);

struct TCertCheckOutcome {
  std::unique_ptr<TCertCheckSession> Session;  // open and read unless Failure says why not
  TFailure Failure;
  TCertCheckOutcome();
  TCertCheckOutcome(TCertCheckOutcome&&) noexcept;
  TCertCheckOutcome& operator=(TCertCheckOutcome&&) noexcept;
  ~TCertCheckOutcome();
};

// Connects and runs the handshake; any thread. Nothing is thrown.
TCertCheckOutcome OpenCertCheck(const TCertCheckTarget& target, const TCancelSignal* cancel, TNetProgress* progress);

// The check's own message box, for a URL refused or a connection failed.
void ShowCertCheckError(QWidget* owner, const QString& text);

}  // namespace halvorn

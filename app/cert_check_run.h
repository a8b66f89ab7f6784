#pragma once
// "View SSL Certificate": connects to the server of an https URL, runs the
// TLS handshake and shows what the server presented in the viewer. In three
// steps, so that the network part can run off the GUI thread.
#include <memory>
#include <optional>
#include <string>

#include "certcheck/cert_check.h"
#include "net/cancel.h"
#include "net/failure.h"
#include "net/progress.h"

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

// Shows the viewer (modal; the connection stays open until it closes) or the
// failure box with its reason.
void ShowCertCheck(QWidget* owner, TCertCheckOutcome& outcome);

// All three steps on the calling thread, for a URL read as it is written.
void RunCertCheck(QWidget* owner, const std::string& url);

}  // namespace halvorn

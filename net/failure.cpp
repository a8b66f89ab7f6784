/*
 * Maps each failure kind to fixed words for when nothing more is known; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "net/failure.h"

namespace halvorn {

std::string_view FailureKindText(TFailureKind kind) {
  // There is no default case, so a compiler that checks switches over enumerations can warn when a
  // new kind has no words here.
  switch (kind) {
    case TFailureKind::None:
      return {};
    case TFailureKind::UrlRefused:
      return "URL refused";
    case TFailureKind::HostNotFound:
      return "Host not found";
    case TFailureKind::ConnectionRefused:
      return "Connection refused";
    case TFailureKind::ConnectFailed:
      return "The connection could not be made";
    case TFailureKind::TlsFailed:
      return "TLS handshake failed";
    case TFailureKind::TimedOut:
      return "No answer in time";
    case TFailureKind::ConnectionClosed:
      return "The server closed the connection before the answer was complete";
    case TFailureKind::BadResponse:
      return "The answer broke the protocol";
    case TFailureKind::Cancelled:
      return "Cancelled";
    case TFailureKind::BadCredentials:
      return "The user name or password cannot be sent";
    case TFailureKind::CredentialsRefused:
      return "The credentials were refused";
    case TFailureKind::BodyTooLarge:
      return "The body passed the limit and was cut there";
    case TFailureKind::OutOfMemory:
      return "Not enough memory for the answer";
    case TFailureKind::ProxyFailed:
      return "The proxy could not be used";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "Failed";
}

}  // namespace halvorn

/*
 * Turns a socket error code into a failure kind and into a sentence for the user. Both functions
 * are pure switches over the same codes, and the text for several codes is taken from the kind's
 * general words, so the two agree there. Codes without a case still get an answer: ConnectFailed
 * as the kind, and the system's message or the bare number as the text.
 */
#include "net/error_text.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "net/blocksocket.h"
#include "net/cancel.h"

namespace halvorn {

TFailureKind SocketFailureKind(int code) {
  switch (code) {
    case 0:
      return TFailureKind::None;
    case kErrHostNotFound:
      return TFailureKind::HostNotFound;
    case ECONNREFUSED:
      return TFailureKind::ConnectionRefused;
    case kErrHandshake:
      return TFailureKind::TlsFailed;
    case kErrCancelled:
      return TFailureKind::Cancelled;
    case kErrTimedOut:
      return TFailureKind::TimedOut;
    case kErrConnReset:
    case EPIPE:
    case ENOTCONN:
      return TFailureKind::ConnectionClosed;
    case kErrLineTooLong:
      return TFailureKind::BadResponse;  // what the peer sent cannot be followed
    default:
      return TFailureKind::ConnectFailed;
  }
}

std::string NetErrorText(int code, std::int32_t timeoutMs, const std::string& detail) {
  switch (code) {
    case kErrCancelled:
    case kErrHostNotFound:
    case ECONNREFUSED:
      return std::string(FailureKindText(SocketFailureKind(code)));
    case kErrHandshake: {
      // This detail is a full sentence already, so it goes out without the "TLS handshake failed"
      // prefix.
      if (detail == kPlainHttpAnswer) return detail;
      const std::string failed(FailureKindText(TFailureKind::TlsFailed));
      return detail.empty() ? failed : failed + ": " + detail;
    }
    case kErrTimedOut: {
      char seconds[32];
      // Whole seconds are shown without a decimal: 90000 gives "90", 1500 gives "1.5".
      if (timeoutMs % 1000 == 0)
        std::snprintf(seconds, sizeof seconds, "%d", timeoutMs / 1000);
      else
        std::snprintf(seconds, sizeof seconds, "%.1f", timeoutMs / 1000.0);
      return std::string("No answer within ") + seconds + " s";
    }
    case kErrConnReset:
      return "The server closed the connection";
    case 0:
      return "No answer";
    default:
      break;
  }
  // Positive codes are read as errno values, EPIPE and ENOTCONN among them; others have no system
  // message.
  return code > 0 ? std::error_code(code, std::generic_category()).message() : "Error " + std::to_string(code);
}

}  // namespace halvorn

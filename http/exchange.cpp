#include "http/exchange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/blocksocket.h"

namespace halvorn {

TFailureKind ClassifyFailure(int socketError) {
  switch (socketError) {
    case kErrHostNotFound: return TFailureKind::HostNotFound;
    case ECONNREFUSED: return TFailureKind::ConnectionRefused;
    case kErrHandshake: return TFailureKind::TlsFailed;
    case kErrTimedOut: return TFailureKind::TimedOut;
    case kErrConnReset:
    case EPIPE:
    case ENOTCONN: return TFailureKind::ConnectionClosed;
    case 0:
    case kErrLineTooLong: return TFailureKind::BadResponse;
    default: return TFailureKind::ConnectFailed;
  }
}

namespace {

// "90 s", "2.5 s", "0.3 s".
std::string Seconds(int milliseconds) {
  char text[32];
  if (milliseconds % 1000 == 0) std::snprintf(text, sizeof text, "%d s", milliseconds / 1000);
  else std::snprintf(text, sizeof text, "%.1f s", milliseconds / 1000.0);
  return text;
}

}  // namespace

std::string DescribeFailure(TFailureKind kind, int socketError, const std::string& resultString,
                            const std::string& tlsError, int timeoutMs) {
  switch (kind) {
    case TFailureKind::None: return {};
    case TFailureKind::UrlRefused: return resultString.empty() ? "URL refused" : "URL refused: " + resultString;
    case TFailureKind::HostNotFound: return "Host not found";
    case TFailureKind::ConnectionRefused: return "Connection refused";
    case TFailureKind::ConnectFailed: return std::string("Connection failed: ") + std::strerror(socketError);
    case TFailureKind::TlsFailed:
      return tlsError.empty() ? "TLS handshake failed" : "TLS handshake failed: " + tlsError;
    case TFailureKind::TimedOut: return "No answer within " + Seconds(timeoutMs);
    case TFailureKind::ConnectionClosed: return "The server closed the connection before the answer was complete";
    case TFailureKind::BadResponse:
      // The transport names the limit or the fault it found.
      return resultString.empty() ? "The answer broke the protocol" : resultString;
    case TFailureKind::Cancelled: return "Cancelled";
  }
  return {};
}

}  // namespace halvorn

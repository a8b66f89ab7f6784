#include "http/exchange.h"

#include <cerrno>

#include "net/blocksocket.h"
#include "net/cancel.h"
#include "net/error_text.h"

namespace halvorn {

TFailureKind ClassifyFailure(int socketError) {
  switch (socketError) {
    case kErrHostNotFound: return TFailureKind::HostNotFound;
    case ECONNREFUSED: return TFailureKind::ConnectionRefused;
    case kErrHandshake: return TFailureKind::TlsFailed;
    case kErrCancelled: return TFailureKind::Cancelled;
    case kErrTimedOut: return TFailureKind::TimedOut;
    case kErrConnReset:
    case EPIPE:
    case ENOTCONN: return TFailureKind::ConnectionClosed;
    case 0:
    case kErrLineTooLong: return TFailureKind::BadResponse;
    default: return TFailureKind::ConnectFailed;
  }
}

std::string DescribeFailure(TFailureKind kind, int socketError, const std::string& resultString,
                            const std::string& tlsError, int timeoutMs) {
  switch (kind) {
    case TFailureKind::None: return {};
    case TFailureKind::CredentialsRefused: return resultString;
    case TFailureKind::UrlRefused: return resultString.empty() ? "URL refused" : "URL refused: " + resultString;
    case TFailureKind::ConnectionClosed: return "The server closed the connection before the answer was complete";
    case TFailureKind::BadResponse:
      // The transport names the limit or the fault it found.
      return resultString.empty() ? "The answer broke the protocol" : resultString;
    default: return NetErrorText(socketError, timeoutMs, tlsError);  // the socket's own words
  }
}

}  // namespace halvorn

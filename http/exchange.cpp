#include "http/exchange.h"

#include <cerrno>

#include "net/blocksocket.h"
#include "net/cancel.h"
#include "net/error_text.h"

namespace halvorn {

TFailureKind ClassifyFailure(int socketError) {
  switch (socketError) {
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
    case 0:
    case kErrLineTooLong:
      return TFailureKind::BadResponse;
    default:
      return TFailureKind::ConnectFailed;
  }
}

std::string RequestBytes(const TExchangeRecord& record) {
  std::string bytes = record.RequestHead;
  if (record.RequestBody) bytes += *record.RequestBody;
  return bytes;
}

std::string BodyTooLargeText(std::uint64_t limit) {
  const bool mib = limit >= (1u << 20) && limit % (1u << 20) == 0;
  return "The body passed the limit of " +
         (mib ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes") + " and was cut there";
}

std::string DescribeFailure(TFailureKind kind, int socketError, const std::string& resultString,
                            const std::string& tlsError, int timeoutMs, const std::string& peer,
                            const std::string& peerHost) {
  switch (kind) {
    case TFailureKind::None:
      return {};
    case TFailureKind::BadCredentials:
      return resultString;
    case TFailureKind::CredentialsRefused:
      return resultString;  // named by the query, which knows the user
    case TFailureKind::BodyTooLarge:
      return resultString;
    case TFailureKind::OutOfMemory:
      return kOutOfMemoryText;
    case TFailureKind::ProxyFailed:
      return resultString;
    case TFailureKind::ConnectionRefused:
      if (!peer.empty()) return "Connection refused by " + peer;
      break;
    case TFailureKind::HostNotFound:
      if (!peerHost.empty()) return "Host not found: " + peerHost;
      break;
    case TFailureKind::ConnectFailed:
      if (!peer.empty()) return NetErrorText(socketError, timeoutMs, tlsError) + " (" + peer + ")";
      break;
    case TFailureKind::UrlRefused:
      return resultString.empty() ? "URL refused" : "URL refused: " + resultString;
    case TFailureKind::ConnectionClosed:
      return "The server closed the connection before the answer was complete";
    case TFailureKind::BadResponse:
      // The transport names the limit or the fault it found.
      return resultString.empty() ? "The answer broke the protocol" : resultString;
    default:
      break;
  }
  return NetErrorText(socketError, timeoutMs, tlsError);  // the socket's own words
}

}  // namespace halvorn

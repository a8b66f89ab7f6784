#include "http/exchange.h"

namespace halvorn {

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

std::string DescribeFailure(TFailureKind kind, const std::string& resultString, const TFailure& net,
                            const std::string& peer, const std::string& peerHost) {
  const std::string words(FailureKindText(kind));
  switch (kind) {
    case TFailureKind::None:
      return {};
    case TFailureKind::BadCredentials:
    case TFailureKind::CredentialsRefused:  // named by the query, which knows the user
    case TFailureKind::BodyTooLarge:
    case TFailureKind::ProxyFailed:
    case TFailureKind::BadResponse:  // the transport names the limit or the fault it found
      return resultString.empty() ? words : resultString;
    case TFailureKind::OutOfMemory:
    case TFailureKind::ConnectionClosed:
      return words;
    case TFailureKind::UrlRefused:
      return resultString.empty() ? words : words + ": " + resultString;
    case TFailureKind::ConnectionRefused:
      if (!peer.empty()) return words + " by " + peer;
      break;
    case TFailureKind::HostNotFound:
      if (!peerHost.empty()) return words + ": " + peerHost;
      break;
    case TFailureKind::ConnectFailed:
      if (!peer.empty() && !net.Text.empty()) return net.Text + " (" + peer + ")";
      break;
    case TFailureKind::TlsFailed:
    case TFailureKind::TimedOut:
    case TFailureKind::Cancelled:
      break;
  }
  return net.Text.empty() ? words : net.Text;  // the socket's own words
}

}  // namespace halvorn

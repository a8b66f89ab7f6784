#pragma once
// What one exchange sent and received and where its time went, recorded by
// THTTPSend for the views that show it (the request as sent, the timing, the
// failure in words).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/text.h"
#include "http/proxy.h"
#include "net/failure.h"

namespace halvorn {

// Milliseconds from the start of the exchange at which each phase ended; -1
// for a phase that did not happen (no lookup and no connect on a kept
// connection, no handshake over plain http).
struct TExchangeTimes {
  double NameLookup = -1;
  double Connect = -1;
  double TlsHandshake = -1;
  double RequestWritten = -1;
  double FirstByte = -1;
  double LastByte = -1;
  double Total = -1;
};

struct TExchangeRecord {
  std::chrono::system_clock::time_point Started;  // the wall clock when the exchange began
  std::string Method;                             // as handed to the transport
  std::string Url;
  std::string Host, Port;  // where the exchange connected
  bool Tls = false;
  bool ServerVerified = false;  // TLS proved the server: trusted chain, host name matched
  int VerifyResult = 0;         // OpenSSL's verify result over TLS (0: verified)
  TLineList PeerChainDer;       // the certificates the server sent over TLS, its own first, in DER
  // The exact bytes sent: the head, then the body. The body is shared with
  // the request that sent it, so a large upload is held once however many
  // exchanges and records send and show it; null when there was none.
  std::string RequestHead;
  std::shared_ptr<const std::string> RequestBody;
  TLineList ResponseHead;  // status line(s) and header lines, interim answers included
  std::uint64_t BodySize = 0;
  TExchangeTimes Times;
  std::uint64_t BytesSent = 0;
  std::uint64_t BytesReceived = 0;
  bool ReusedConnection = false;
  TFailure Failure;  // why PerformRequest returned false; None when it returned true
  // The proxy hop: "host:port" of the proxy (empty when the exchange went
  // straight to the server), the setting it came from, and for https the
  // CONNECT request and the proxy's answer to it.
  std::string Proxy;
  std::string ProxyOrigin;
  std::string ProxyUser;  // the proxy's user name when credentials went to it; never the password
  TTunnelRecord Tunnel;
};

// The exact bytes sent, head then body, in one piece (a copy).
std::string RequestBytes(const TExchangeRecord& record);

// "The body passed the limit of 1024 MiB and was cut there".
std::string BodyTooLargeText(std::uint64_t limit);

// The failure in words for the status bar and the command line. A reason the
// transport gave (resultString) is used as it stands where the kind is one the
// transport names; otherwise the socket's failure (net) gives the words. peer
// names where the connection went ("host:port", "the proxy host:port"),
// peerHost the name that was looked up; either may be empty.
std::string DescribeFailure(TFailureKind kind, const std::string& resultString, const TFailure& net,
                            const std::string& peer = {}, const std::string& peerHost = {});

}  // namespace halvorn

#pragma once
// Why something ended without its result: a kind that code acts on and the
// words a user reads. One enumeration serves every layer, so a failure keeps
// its kind as it travels up; the layer that finds a failure names it (the
// socket its own kinds, the transport the answer's, the query the
// credentials'), and the front ends turn the kind into an exit status or a
// JSON name and show the words as they stand.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace halvorn {

enum class TFailureKind {
  None,
  UrlRefused,  // the URL was refused before any connection
  HostNotFound,
  ConnectionRefused,
  ConnectFailed,     // another reason the connection could not be made
  TlsFailed,         // the TLS handshake failed
  TimedOut,          // nothing arrived within the time-out
  ConnectionClosed,  // the server closed or broke the connection too early
  BadResponse,       // the answer broke the protocol or one of our limits
  Cancelled,
  BadCredentials,      // the user name or password cannot go into a request
  CredentialsRefused,  // the answer to the credentials was 401 again
  BodyTooLarge,        // the body went past the limit: what came up to it is kept, cut
  OutOfMemory,         // no memory for the answer
  ProxyFailed,         // the proxy setting cannot be used, or the proxy refused the tunnel
  // A new kind goes last, here; kFailureKinds and the check below then name it.
};

// Every kind, for tables that must name each one.
inline constexpr TFailureKind kFailureKinds[] = {
    TFailureKind::None,           TFailureKind::UrlRefused,
    TFailureKind::HostNotFound,   TFailureKind::ConnectionRefused,
    TFailureKind::ConnectFailed,  TFailureKind::TlsFailed,
    TFailureKind::TimedOut,       TFailureKind::ConnectionClosed,
    TFailureKind::BadResponse,    TFailureKind::Cancelled,
    TFailureKind::BadCredentials, TFailureKind::CredentialsRefused,
    TFailureKind::BodyTooLarge,   TFailureKind::OutOfMemory,
    TFailureKind::ProxyFailed,
};
static_assert(std::size(kFailureKinds) == static_cast<std::size_t>(TFailureKind::ProxyFailed) + 1,
              "kFailureKinds lists every kind");

// A failure as it crosses a layer boundary. Text says what happened with
// what the layer knew (the host, the time-out, the TLS library's reason);
// both are empty or None on success.
struct TFailure {
  TFailureKind Kind = TFailureKind::None;
  std::string Text;
  bool Failed() const { return Kind != TFailureKind::None; }
  // Lets code ask a result's failure for its kind directly ("== Cancelled").
  bool operator==(TFailureKind kind) const { return Kind == kind; }
};

// The words for a kind when nothing more is known of it ("Cancelled",
// "Host not found"); empty for None.
std::string_view FailureKindText(TFailureKind kind);

}  // namespace halvorn

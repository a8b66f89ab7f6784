#pragma once
// What the socket's error codes mean: their kind of failure and the words
// for the user ("Connection refused", "Host not found", "No answer within
// 90 s", "TLS handshake failed: ...", "Cancelled"). The codes stay inside
// net/; the layers above get a TFailure.
#include <cstdint>
#include <string>

#include "net/failure.h"

namespace halvorn {

// What a failed handshake means when the server's first bytes were an HTTP
// status line: the port speaks plain HTTP. The TLS plug-in gives it as its
// error description; it is shown as it stands.
inline constexpr char kPlainHttpAnswer[] = "The server answered in plain HTTP, not TLS";

// The kind of failure a socket error code stands for; None for 0.
TFailureKind SocketFailureKind(int code);

// timeoutMs is the wait that ran out (for a time-out); detail is what the TLS
// library said (for a failed handshake), may be empty.
std::string NetErrorText(int code, std::int32_t timeoutMs, const std::string& detail);

}  // namespace halvorn

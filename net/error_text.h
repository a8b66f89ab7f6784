#pragma once
// The reason an exchange failed, in words for the user, from the socket's
// error code: "Connection refused", "Host not found", "No answer within 90 s",
// "TLS handshake failed: ...", "Cancelled".
#include <cstdint>
#include <string>

namespace halvorn {

// What a failed handshake means when the server's first bytes were an HTTP
// status line: the port speaks plain HTTP. The TLS plug-in gives it as its
// error description; it is shown as it stands.
inline constexpr char kPlainHttpAnswer[] = "The server answered in plain HTTP, not TLS";

// timeoutMs is the wait that ran out (for a time-out); detail is what the TLS
// library said (for a failed handshake), may be empty.
std::string NetErrorText(int code, std::int32_t timeoutMs, const std::string& detail);

}  // namespace halvorn

#pragma once
// The reason an exchange failed, in words for the user, from the socket's
// error code: "Connection refused", "Host not found", "No answer within 90 s",
// "TLS handshake failed: ...", "Cancelled".
#include <cstdint>
#include <string>

namespace halvorn {

// timeoutMs is the wait that ran out (for a time-out); detail is what the TLS
// library said (for a failed handshake), may be empty.
std::string NetErrorText(int code, std::int32_t timeoutMs, const std::string& detail);

}  // namespace halvorn

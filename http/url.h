#pragma once
// The one URL reader. The transport, the window's URL check, the certificate
// check and the Digest answer all read URLs here, so that they agree on where
// a request goes and what its request line says.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorn {

struct TUrl {
  std::string Scheme;           // as written; empty when the text has none
  std::string User;             // user information before the last "@" of the authority,
  std::string Password;         //   split at its first ":"
  std::string Host;             // without the brackets of an IPv6 literal; empty when none
  std::string Port;             // decimal, leading zeros dropped; the scheme's default when none is written
  std::string Target;           // the request line's target: "/" and the rest up to any "#" ("*" for "/*"),
                                // bytes a target may not hold percent-encoded
  bool AddressLiteral = false;  // Host is an IPv4 or IPv6 address, not a name
  bool HasAuthority = false;    // "//" followed the scheme (or began the text)
  bool PortGiven = false;       // the authority wrote a port
  std::uint16_t PortNumber = 0;
  std::string Error;  // why the URL must not be used; empty when it may
};

// Reads a URL. The scheme is the text before the first ":" when every byte
// of it is an ASCII letter, digit, "+", "-" or "."; "//" after it opens the
// authority, which ends at the first "/", "?" or "#". User information runs
// to the last "@" of the authority. A port must be decimal and within
// 0..65535. A control byte (0x00-0x1F, 0x7F) anywhere, or a blank in the
// authority, makes the URL unusable: Error then says why, and no caller may
// connect anywhere with it.
TUrl ReadUrl(std::string_view text);

// The text with each "%" and two hexadecimal digits replaced by that byte
// (user information as curl reads it); any other "%" stays as it is.
std::string PercentDecoded(std::string_view text);
// The URL as read when the text names no scheme before "//": the scheme,
// "://" and the text ("127.0.0.1:8080/dav/" -> "http://127.0.0.1:8080/dav/",
// as browsers and curl read it). Any other text, the empty one included, is
// returned as it is.
std::string WithDefaultScheme(std::string_view text, std::string_view scheme);

// The message of a port that is not a decimal number within 0..65535.
std::string InvalidIntegerMessage(std::string_view port);

// "host:port", an IPv6 host in brackets: where a connection goes, in words.
std::string HostPortText(const std::string& host, const std::string& port);

// True for an IPv4 or IPv6 address literal (no brackets).
bool IsAddressLiteral(const std::string& host);

}  // namespace halvorn

#pragma once
// The one URL reader. The transport, the window's URL check, the certificate
// check and the Digest answer all read URLs here, so that they agree on where
// a request goes and what its request line says.
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorn {

// How a text without a scheme is read, and what an empty host means.
struct TUrlRules {
  // Put in front of a text that names no scheme before "//" ("127.0.0.1:8080/dav/" is read as
  // "http://127.0.0.1:8080/dav/", as browsers and curl read it); empty: the text as it stands.
  std::string_view DefaultScheme;
  bool EmptyHostIsLocalhost = false;  // "http:///x" asks localhost, as the transport always has
};
// The window's and the command line's queries, Discover and RunQuery.
inline constexpr TUrlRules kRequestUrl{"http", true};
// The certificate check: a bare host is an https URL.
inline constexpr TUrlRules kCertificateUrl{"https", false};
// A proxy setting ("proxy:3128").
inline constexpr TUrlRules kProxyUrl{"http", false};

// Where a request may be answered from (RFC 6454): the scheme and host in
// lower case, the port always written. Logins are remembered by its Text, so
// that form never changes.
struct TOrigin {
  std::string Scheme;
  std::string Host;  // without brackets
  std::string Port;
  // "https://example.org:443", an IPv6 host in brackets; empty when there is no host.
  std::string Text() const;
  bool operator==(const TOrigin&) const = default;
};

// The user information of a URL, percent-decoded as curl reads it.
struct TUrlLogin {
  std::string Username;
  std::string Password;
  bool Given() const { return !Username.empty() || !Password.empty(); }
};

struct TUrl {
  std::string Text;             // the URL as read: the text, with the default scheme in front when it named none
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

  bool Tls() const;  // the scheme is https, in any case
  TOrigin Origin() const;
  TUrlLogin Login() const;
};

// Reads a URL. The scheme is the text before the first ":" when every byte
// of it is an ASCII letter, digit, "+", "-" or "."; "//" after it opens the
// authority, which ends at the first "/", "?" or "#". User information runs
// to the last "@" of the authority. A port must be decimal and within
// 0..65535. A control byte (0x00-0x1F, 0x7F) anywhere, or a blank in the
// authority, makes the URL unusable: Error then says why, and no caller may
// connect anywhere with it.
// Texts are read once, where the user's text enters, with the rules of that
// use; the result goes on from there.
TUrl ReadUrl(std::string_view text, const TUrlRules& rules = {});

// The text with each "%" and two hexadecimal digits replaced by that byte
// (user information as curl reads it); any other "%" stays as it is.
std::string PercentDecoded(std::string_view text);

// The message of a port that is not a decimal number within 0..65535.
std::string InvalidIntegerMessage(std::string_view port);

// "host:port", an IPv6 host in brackets: where a connection goes, in words.
std::string HostPortText(const std::string& host, const std::string& port);

// True for an IPv4 or IPv6 address literal (no brackets).
bool IsAddressLiteral(const std::string& host);

}  // namespace halvorn

#include "http/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdio>

#include "base/text.h"

namespace halvorn {
namespace {

constexpr auto npos = std::string_view::npos;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string DefaultPort(std::string_view scheme) {
  const std::string upper = UpperCase(scheme);
  if (upper == "HTTPS") return "443";
  if (upper == "FTP") return "21";
  return "80";
}

// A control byte would end the request line or start a header line of its own.
std::string ControlByteError(std::string_view text) {
  for (char c : text) {
    if (!IsControl(c)) continue;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return std::string("The URL holds the control byte ") + code + ".";
  }
  return {};
}

// Splits host and port text off an authority without user information.
// Returns an error text, or empty.
std::string SplitHostPort(std::string_view authority, std::string_view& host, std::string_view& port, bool& hasPort) {
  hasPort = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == npos) return "The URL's IPv6 address has no closing \"]\".";
    host = authority.substr(1, close - 1);
    // Brackets hold an IPv6 address, nothing else: the Host line writes a
    // host in brackets exactly when it holds a ":".
    if (!IsAddressLiteral(std::string(host)) || host.find(':') == npos)
      return "The URL's \"[" + std::string(host) + "]\" holds no IPv6 address.";
    const std::string_view after = authority.substr(close + 1);
    if (after.empty()) return {};
    if (!after.starts_with(':')) return "The URL has \"" + std::string(after) + "\" after its IPv6 address.";
    port = after.substr(1);
    hasPort = true;
    return {};
  }
  // A host name holds no ":", so the first one starts the port: "::1"
  // without brackets is refused rather than guessed at.
  const auto colon = authority.find(':');
  host = authority.substr(0, colon);
  if (colon != npos) {
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  return {};
}

// RFC 3986's characters for a path and a query besides the percent sign:
// unreserved, sub-delims, ":", "@", "/" and "?".
bool AllowedInTarget(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?%").find(c) != npos;
}

// The request target as it may go on the wire: the fragment is the client's
// own and never sent; any other byte a target may not hold is
// percent-encoded, so that a blank cannot split the request line. A "%" the
// user wrote stays, as the user may have encoded the path already.
std::string RequestTarget(std::string_view path) {
  path = path.substr(0, path.find('#'));
  std::string out;
  out.reserve(path.size() + 1);
  if (!path.starts_with('/')) out += '/';
  for (char c : path) {
    if (AllowedInTarget(c)) {
      out += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += escaped;
  }
  return out;
}

}  // namespace

std::string InvalidIntegerMessage(std::string_view port) {
  return "\"" + std::string(port) + "\" is an invalid integer";
}

std::string HostPortText(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

namespace {

TUrl ReadAsWritten(std::string_view text) {
  TUrl url;
  url.Text = std::string(text);
  url.Error = ControlByteError(text);

  std::string_view rest = text;
  if (const auto colon = text.find(':'); colon != npos && colon > 0) {
    const std::string_view scheme = text.substr(0, colon);
    bool valid = true;
    for (char c : scheme) valid = valid && IsSchemeChar(c);
    if (valid) {
      url.Scheme = std::string(scheme);
      rest = text.substr(colon + 1);
    }
  }
  url.Port = DefaultPort(url.Scheme);

  std::string_view path = rest;
  if (rest.starts_with("//")) {
    url.HasAuthority = true;
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    path = end == npos ? std::string_view() : rest.substr(end);

    if (const auto at = authority.rfind('@'); at != npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const auto colon = userinfo.find(':');
      url.User = std::string(userinfo.substr(0, colon));
      if (colon != npos) url.Password = std::string(userinfo.substr(colon + 1));
      authority.remove_prefix(at + 1);
    }
    if (url.Error.empty() && authority.find(' ') != npos) url.Error = "The URL's host and port hold a blank.";

    std::string_view host;
    std::string_view port;
    const std::string hostError = SplitHostPort(authority, host, port, url.PortGiven);
    if (url.Error.empty()) url.Error = hostError;
    url.Host = std::string(host);
    url.AddressLiteral = IsAddressLiteral(url.Host);
    if (url.PortGiven) {
      unsigned value = 0;
      const auto [end_of_number, ec] = std::from_chars(port.data(), port.data() + port.size(), value, 10);
      const bool decimal = !port.empty() && port.find_first_not_of("0123456789") == npos;
      if (!decimal || ec != std::errc() || end_of_number != port.data() + port.size() || value > 65535) {
        if (url.Error.empty()) url.Error = InvalidIntegerMessage(port);
      } else {
        url.PortNumber = static_cast<std::uint16_t>(value);
        url.Port = std::to_string(value);
      }
    }
  }

  url.Target = RequestTarget(path);
  if (url.Target == "/*") url.Target = "*";
  return url;
}

}  // namespace

TUrl ReadUrl(std::string_view text, const TUrlRules& rules) {
  TUrl url = ReadAsWritten(text);
  if (!rules.DefaultScheme.empty() && !(url.HasAuthority && !url.Scheme.empty())) {
    const std::string withScheme = std::string(rules.DefaultScheme) + (url.HasAuthority ? ":" : "://") + url.Text;
    url = ReadAsWritten(withScheme);
    if (text.empty()) url.Text.clear();  // nothing was typed: nothing to show
  }
  if (rules.EmptyHostIsLocalhost && url.Host.empty()) url.Host = "localhost";
  return url;
}

bool TUrl::Tls() const { return UpperCase(Scheme) == "HTTPS"; }

std::string TOrigin::Text() const {
  if (Host.empty()) return {};
  return Scheme + "://" + (Host.find(':') != std::string::npos ? "[" + Host + "]" : Host) + ":" + Port;
}

TOrigin TUrl::Origin() const {
  if (!Error.empty()) return {};
  return {LowerCase(Scheme), LowerCase(Host), Port};
}

TUrlLogin TUrl::Login() const { return {PercentDecoded(User), PercentDecoded(Password)}; }

std::string PercentDecoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace halvorn

#include "http/uri.h"

#include "base/text.h"

namespace halvorn {
namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

}  // namespace

TURI ParseURI(std::string_view text) {
  TURI uri;
  std::string_view rest = text;

  const auto colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view scheme = text.substr(0, colon);
    bool valid = true;
    for (char c : scheme) valid = valid && IsSchemeChar(c);
    if (valid) {
      uri.Protocol = std::string(scheme);
      rest = text.substr(colon + 1);
    }
  }

  if (!rest.starts_with("//")) {
    uri.Rest = std::string(rest);
    return uri;
  }
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  uri.Rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));

  // Credentials come before the last '@'; the port after the host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close != std::string_view::npos) {
      host = authority.substr(1, close - 1);
      const std::string_view after = authority.substr(close + 1);
      if (after.starts_with(':')) {
        port = after.substr(1);
        hasPort = true;
      }
    }
  } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
    hasPort = true;
  }
  uri.Host = std::string(host);
  if (hasPort) {
    const auto number = ParseInt32(port);
    if (!number) throw EConvertError("\"" + std::string(port) + "\" is an invalid integer");
    uri.Port = *number;
  }
  return uri;
}

}  // namespace halvorn

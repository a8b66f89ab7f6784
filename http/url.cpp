#include "base/text.h"
#include "http/httpsend.h"

namespace halvorn {

TUrlParts SplitUrl(std::string_view url) {
  TUrlParts parts;
  parts.Scheme = "http";
  parts.Port = "80";
  std::string_view rest = url;
  if (const auto at = url.find("://"); at != std::string_view::npos) {
    parts.Scheme = std::string(url.substr(0, at));
    rest = url.substr(at + 3);
  }
  const std::string scheme = UpperCase(parts.Scheme);
  if (scheme == "HTTPS") parts.Port = "443";
  else if (scheme == "FTP") parts.Port = "21";

  const auto at_sign = rest.find('@');
  const auto slash = rest.find('/');
  if (at_sign != std::string_view::npos && (slash == std::string_view::npos || at_sign < slash)) {
    const std::string_view user_part = rest.substr(0, at_sign);
    rest = rest.substr(at_sign + 1);
    if (const auto colon = user_part.find(':'); colon != std::string_view::npos) {
      parts.User = std::string(user_part.substr(0, colon));
      parts.Password = std::string(user_part.substr(colon + 1));
    } else {
      parts.User = std::string(user_part);
    }
  }

  std::string_view authority = rest;
  std::string_view path;
  if (const auto s = rest.find('/'); s != std::string_view::npos) {
    authority = rest.substr(0, s);
    path = rest.substr(s + 1);
  }

  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    const std::string_view inside = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    parts.Host = std::string(inside);
    if (close != std::string_view::npos) {
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty() && after.front() == ':') parts.Port = std::string(after.substr(1));
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    parts.Host = std::string(authority.substr(0, colon));
    parts.Port = std::string(authority.substr(colon + 1));
  } else {
    parts.Host = std::string(authority);
  }

  parts.Target = "/" + std::string(path);
  if (parts.Host.empty()) parts.Host = "localhost";
  return parts;
}

}  // namespace halvorn

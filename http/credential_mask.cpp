#include "http/credential_mask.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "base/text.h"

namespace halvorn {

namespace {

constexpr std::string_view kCredentialNames[] = {"Authorization:", "Proxy-Authorization:"};

}  // namespace

// Any "://" opens an authority here, not only after a scheme the reader
// accepts: a secret stays hidden in a URL the reader refuses too, and in one
// read with a default scheme in front ("http:// http://u:p@h").
std::pair<std::size_t, std::size_t> UrlPasswordSpan(std::string_view url, std::size_t from) {
  constexpr auto none = std::pair(std::string_view::npos, std::string_view::npos);
  for (std::size_t scheme = url.find("://", from); scheme != std::string_view::npos;
       scheme = url.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const std::string_view authority = url.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.find(':');
    if (at != std::string_view::npos && colon != std::string_view::npos && colon < at)
      return {start + colon, start + at};
  }
  return none;
}

bool IsCredentialHeaderLine(std::string_view line) {
  return std::ranges::any_of(kCredentialNames, [line](std::string_view name) { return StartsWithNoCase(line, name); });
}

TLineList WithoutCredentialLines(const TLineList& lines) {
  TLineList kept;
  std::ranges::copy_if(lines, std::back_inserter(kept),
                       [](const std::string& line) { return !IsCredentialHeaderLine(line); });
  return kept;
}

std::string MaskCredentialLine(std::string_view line) {
  for (std::string_view name : kCredentialNames) {
    if (!StartsWithNoCase(line, name)) continue;
    std::string_view value = line.substr(name.size());
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::string(line);
    value = value.substr(start);
    const std::size_t blank = value.find(' ');
    // Keep the scheme, which tells what was sent; never its secret part.
    std::string masked(line.substr(0, name.size() + start));
    if (blank != std::string_view::npos) masked += value.substr(0, blank + 1);
    return masked + kSecretMask;
  }
  return std::string(line);
}

bool IsCookieHeaderLine(std::string_view line) {
  return StartsWithNoCase(line, "Cookie:") || StartsWithNoCase(line, "Set-Cookie:");
}

std::string MaskSecretLine(std::string_view line) {
  if (!IsCookieHeaderLine(line)) return MaskCredentialLine(line);
  return std::string(line.substr(0, line.find(':'))) + ": " + kSecretMask;
}

std::string MaskRequestHead(std::string_view request, bool cookiesToo) {
  std::string out;
  out.reserve(request.size());
  std::size_t at = 0;
  while (at < request.size()) {
    std::size_t end = request.find('\n', at);
    end = end == std::string_view::npos ? request.size() : end + 1;
    std::string_view line = request.substr(at, end - at);
    std::string_view lineEnd;
    const std::size_t content = line.find_last_not_of("\r\n");
    lineEnd = line.substr(content == std::string_view::npos ? 0 : content + 1);
    line.remove_suffix(lineEnd.size());
    out += cookiesToo ? MaskSecretLine(line) : MaskCredentialLine(line);
    out += lineEnd;
    at = end;
    if (line.empty()) {  // the body follows as it is
      out += request.substr(at);
      break;
    }
  }
  return out;
}

namespace {

// The URL with each password span replaced by the given text.
std::string ReplacePasswords(std::string_view url, std::string_view with) {
  std::string out;
  std::size_t copied = 0;
  for (auto [colon, at] = UrlPasswordSpan(url); colon != std::string_view::npos;
       std::tie(colon, at) = UrlPasswordSpan(url, at)) {
    out.append(url.substr(copied, colon - copied)).append(with);
    copied = at;
  }
  return out.append(url.substr(copied));
}

}  // namespace

std::string MaskUrlPassword(std::string_view url) { return ReplacePasswords(url, std::string(":") + kSecretMask); }

std::string UrlWithoutPassword(std::string_view url) { return ReplacePasswords(url, ""); }

}  // namespace halvorn

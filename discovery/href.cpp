/*
 * Makes absolute URLs of the hrefs and Location values a server sends, and tells whether two name
 * one resource or why one is not followed. It keeps no state between calls. HrefProblem takes both
 * the raw value and its resolved form, so ResolveHref has to run first.
 */
#include "discovery/href.h"

#include <vector>

#include "base/text.h"
#include "http/url.h"

namespace halvorn {

namespace {

std::string HostPart(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// The scheme and authority as written, for putting a path after.
std::string Prefix(const TUrl& url) {
  return LowerCase(url.Scheme) + "://" + HostPart(url.Host) + (url.PortGiven ? ":" + url.Port : "");
}

// Drops "." and ".." segments (RFC 3986 section 5.2.4).
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t queryAt = path.find_first_of("?#");
  const std::string rest = queryAt == std::string::npos ? "" : path.substr(queryAt);
  const std::string p = path.substr(0, queryAt);
  // The "<=" lets a path ending in "/" yield one last empty segment, which keeps that slash: "/a/"
  // splits into "", "a", "" and joins to "/a/" again.
  while (i <= p.size()) {
    std::size_t slash = p.find('/', i);
    if (slash == std::string::npos) slash = p.size();
    const std::string segment = p.substr(i, slash - i);
    if (segment == "..") {
      // The first entry is the empty segment before the leading "/", so it stays however many ".."
      // follow: "/../../b" gives "/b".
      if (out.size() > 1) out.pop_back();
      // A final ".." leaves a directory, so an empty segment keeps its slash: "/a/b/.." becomes
      // "/a/".
      if (slash == p.size()) out.emplace_back();
    } else if (segment == ".") {
      if (slash == p.size()) out.emplace_back();
    } else {
      out.push_back(segment);
    }
    i = slash + 1;
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size(); ++k) joined += (k == 0 ? "" : "/") + out[k];
  if (joined.empty() || joined.front() != '/') joined.insert(0, "/");
  return joined + rest;
}

}  // namespace

std::string OriginText(std::string_view url) { return ReadUrl(url).Origin().Text(); }

std::string PathOf(std::string_view url) {
  const TUrl u = ReadUrl(url);
  return u.Target.empty() ? "/" : u.Target;
}

std::string ResolveHref(std::string_view base, std::string_view href) {
  const std::string h = Trim(href);
  const TUrl b = ReadUrl(base);
  if (h.empty()) return std::string(base);
  // An absolute URL: a scheme of letters, digits, "+", "-", "." before ":".
  const std::size_t colon = h.find(':');
  const std::size_t slash = h.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash) && colon > 0) return h;
  if (h.starts_with("//")) return LowerCase(b.Scheme) + ":" + h;
  if (h.front() == '/') return Prefix(b) + RemoveDotSegments(h);
  std::string basePath = b.Target.empty() ? "/" : b.Target;
  basePath = basePath.substr(0, basePath.find_first_of("?#"));
  if (h.front() == '?') return Prefix(b) + basePath + h;
  // The base's last segment gives way to the href: "/dav/u/x" with "../y" makes "/dav/u/../y",
  // then "/dav/y".
  return Prefix(b) + RemoveDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + h);
}

std::string ResourceKey(std::string_view url) {
  std::string x(url);
  if (x.ends_with('/')) x.pop_back();
  if (x.empty()) x = "/";
  return OriginText(x) + " " + PathOf(x);
}

bool SameResource(std::string_view a, std::string_view b) { return ResourceKey(a) == ResourceKey(b); }

std::string HrefProblem(std::string_view raw, std::string_view resolved, bool refuseDotDot) {
  for (const char c : Trim(raw))
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control byte";
  // Checked on the raw value, because ResolveHref drops ".." from a relative href and the resolved
  // URL may no longer show the climb. Dots in a query climb nowhere, so it is cut off.
  if (refuseDotDot) {
    const std::string path(raw.substr(0, raw.find_first_of("?#")));
    for (std::size_t at = 0; at <= path.size();) {
      std::size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      std::string segment = LowerCase(path.substr(at, slash - at));
      // Each escape shrinks to one character, so the search goes on from the same place: "%2E%2e"
      // is lowercased, then reads ".%2e", then "..".
      for (std::size_t dot = segment.find("%2e"); dot != std::string::npos; dot = segment.find("%2e", dot))
        segment.replace(dot, 3, ".");
      if (segment == "..") return "it climbs out with a '..' segment";
      at = slash + 1;
    }
  }
  const TUrl u = ReadUrl(resolved);
  const std::string scheme = LowerCase(u.Scheme);
  // Comes before u.Error, so that a "mailto:" href is refused for its scheme.
  if (scheme != "http" && scheme != "https")
    return "it leads to " + (scheme.empty() ? std::string("no scheme") : "a " + scheme + " URL") +
           ", and only http and https are followed";
  if (!u.Error.empty()) return u.Error;
  if (u.Host.empty()) return "it names no host";
  return {};
}

}  // namespace halvorn

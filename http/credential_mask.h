#pragma once
// The one place that hides secrets from whatever shows or saves a request:
// the verbose and JSON output, the exchange details, the copied command, the
// URL history and the saved request headers all go through here.
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace halvorn {

// Stands for a secret; always the same length, so it tells nothing of it.
inline constexpr char kSecretMask[] = "****";

// An Authorization or Proxy-Authorization header line, in any case.
bool IsCredentialHeaderLine(std::string_view line);

// The lines without the credential lines: what a saved request may keep.
TLineList WithoutCredentialLines(const TLineList& lines);

// A credential line with everything after its scheme masked ("Authorization:
// Basic ****"); any other line as it is.
std::string MaskCredentialLine(std::string_view line);

// A Cookie or Set-Cookie header line, in any case.
bool IsCookieHeaderLine(std::string_view line);

// A credential line as MaskCredentialLine makes it; a cookie line with its
// whole value masked ("Cookie: ****"), for what is kept or handed on (the
// history, HAR files); any other line as it is.
std::string MaskSecretLine(std::string_view line);

// Request bytes with each credential line of the head masked (and each
// cookie line, when cookiesToo); the line ends and the body stay as they are.
std::string MaskRequestHead(std::string_view request, bool cookiesToo = false);

// Where the password of the URL's user information lies, from the ":"
// before it up to the "@" after it, for the first authority at or after
// from; {npos, npos} when there is none.
std::pair<std::size_t, std::size_t> UrlPasswordSpan(std::string_view url, std::size_t from = 0);

// The URL with the password of its user information masked
// ("http://u:****@host/"); a URL without one as it is.
std::string MaskUrlPassword(std::string_view url);

// The URL with the password of its user information left out
// ("http://u@host/"), for whatever keeps URLs.
std::string UrlWithoutPassword(std::string_view url);

}  // namespace halvorn

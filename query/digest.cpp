// Digest authentication (RFC 2617) and its text helpers.
#include "query/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace halvorn {

namespace {

std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available from OpenSSL");
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size), false);
}

// The digest URI: the URL from the first "/" after "//" and the host on.
std::string DigestUri(std::string_view url) {
  const auto slashes = url.find("//");
  if (slashes != std::string_view::npos) url.remove_prefix(slashes + 2);
  const auto path = url.find('/');
  return path == std::string_view::npos ? std::string("/") : std::string(url.substr(path));
}

// Whether a qop value offers "auth": an "auth" that only begins "auth-int"
// does not count.
bool OffersAuth(std::string qop) {
  if (const std::int32_t at = PosNoCase("auth-int", qop)) qop.replace(static_cast<std::size_t>(at - 1), 4, "xxxx");
  return PosNoCase("auth", qop) != 0;
}

}  // namespace

std::int32_t FindHeaderLine(std::string_view text, const TLineList& lines, std::int32_t start) {
  const std::string needle = UpperCase(Trim(text));
  if (needle.empty()) return -1;
  for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.remove_prefix(1);
    if (StartsWithNoCase(line, needle)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::string AuthScheme(std::string_view headerLine) {
  const auto colon = headerLine.find(':');
  if (colon == std::string_view::npos) return {};
  if (!UpperCase(Trim(headerLine.substr(0, colon + 1))).starts_with("WWW-AUTHENTICATE")) return {};
  const std::string value = Trim(headerLine.substr(colon + 1));
  const auto blank = value.find(' ');
  if (blank == std::string::npos) return {};
  return Trim(std::string_view(value).substr(0, blank));
}

std::string ChallengeParam(std::string_view name, std::string_view challenge, bool quoted) {
  const std::int32_t at = PosNoCase(std::string(name) + "=", challenge);
  if (at == 0) return {};
  const auto key = static_cast<std::size_t>(at - 1);
  constexpr auto npos = std::string_view::npos;

  if (quoted) {
    const auto open = challenge.find('"', key);
    if (open == npos) return {};
    auto close = challenge.find('"', open + 1);
    while (close != npos && challenge[close - 1] == '\\') close = challenge.find('"', close + 1);
    if (close == npos) return {};
    return std::string(challenge.substr(open + 1, close - open - 1));
  }

  const auto equals = challenge.find('=', key);
  const auto next = challenge.find('=', equals + 1);
  std::size_t end = challenge.size();
  if (next != npos && next != challenge.size() - 1) {
    const auto comma = challenge.rfind(',', next);
    if (comma == npos || comma < equals) return {};
    end = comma;
  }
  return Trim(challenge.substr(equals + 1, end - equals - 1));
}

std::string DigestAuthorization(std::string_view challengeLine, std::string_view method,
                                const HTTPrequestType& request) {
  return DigestAuthorizationWithClientNonce(challengeLine, method, request, kDigestClientNonce);
}

std::string DigestAuthorizationWithClientNonce(std::string_view challengeLine, std::string_view method,
                                               const HTTPrequestType& request,
                                               std::string_view clientNonce) {
  constexpr std::string_view kScheme = "Digest";
  const std::int32_t at = PosNoCase(kScheme, challengeLine);
  if (at == 0) return {};
  const std::string challenge = Trim(challengeLine.substr(static_cast<std::size_t>(at - 1) + kScheme.size()));

  DigestAuthType auth;
  auth.Realm = ChallengeParam("realm", challenge, true);
  auth.Domain = ChallengeParam("domain", challenge, true);
  auth.Nonce = ChallengeParam("nonce", challenge, true);
  auth.Opaque = ChallengeParam("opaque", challenge, true);
  auth.Algorithm = ChallengeParam("algorithm", challenge, false);
  auth.Qop = ChallengeParam("qop", challenge, true);
  if (!auth.Qop.empty() && !OffersAuth(auth.Qop)) return {};

  const std::string uri = DigestUri(request.URL);
  const std::string ha2 = Md5Hex(std::string(method) + ":" + uri);

  std::string a1 = request.Username + ":" + auth.Realm + ":" + request.Password;
  if (!auth.Algorithm.empty() && PosNoCase("MD5-sess", auth.Algorithm) != 0)
    a1 = Md5Hex(a1) + ":" + auth.Nonce + ":" + std::string(clientNonce);
  const std::string ha1 = Md5Hex(a1);

  const std::string response =
      auth.Qop.empty()
          ? Md5Hex(ha1 + ":" + auth.Nonce + ":" + ha2)
          : Md5Hex(ha1 + ":" + auth.Nonce + ":" + std::string(kDigestNonceCount) + ":" + std::string(clientNonce) +
                   ":auth:" + ha2);

  std::string answer;
  auto piece = [&answer](std::string_view name, std::string_view value, bool quote) {
    if (!answer.empty()) answer += ", ";
    answer += name;
    answer += quote ? "=\"" : "=";
    answer += value;
    if (quote) answer += '"';
  };
  piece("username", request.Username, true);
  if (!auth.Realm.empty()) piece("realm", auth.Realm, true);
  if (!auth.Nonce.empty()) piece("nonce", auth.Nonce, true);
  piece("nc", kDigestNonceCount, false);
  piece("cnonce", clientNonce, true);
  if (!auth.Qop.empty()) piece("qop", "auth", false);
  piece("response", response, true);
  piece("uri", uri, true);
  if (!auth.Algorithm.empty()) piece("algorithm", auth.Algorithm, false);
  if (!auth.Opaque.empty()) piece("opaque", auth.Opaque, true);
  return answer;
}

}  // namespace halvorn

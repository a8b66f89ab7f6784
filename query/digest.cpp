// The query engine's Digest helpers: thin callers of the challenge reader
// and the answers in http/auth.
#include "query/digest.h"

#include "http/httpsend.h"

namespace halvorn {

std::int32_t FindHeaderLine(std::string_view text, const TLineList& lines, std::int32_t start) {
  const std::string needle = UpperCase(Trim(text));
  // An empty needle would be a prefix of any line and so match right at the start index.
  if (needle.empty()) return -1;
  for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start); i < lines.size(); ++i) {
    // Only the view shrinks, the list keeps its line unchanged; bytes at the line's end need no
    // trimming because just the front is compared.
    std::string_view line = lines[i];
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20) line.remove_prefix(1);
    if (StartsWithNoCase(line, needle)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

std::string AuthScheme(std::string_view headerLine) {
  const auto value = WwwAuthenticateValue(headerLine);
  if (!value) return {};
  const TChallengeList challenges = ReadChallenges(*value);
  return challenges.empty() ? std::string() : challenges.front().Scheme;
}

// Unlike AuthScheme, this strips no header name first, so the caller passes the value itself. A
// missing parameter and one whose value is empty both come back as an empty string.
std::string ChallengeParam(std::string_view name, std::string_view challenge, bool /*quoted*/) {
  const TChallengeList challenges = ReadChallenges(challenge);
  if (challenges.empty()) return {};
  return challenges.front().Param(name).value_or("");
}

std::string DigestAuthorization(std::string_view challengeLine, std::string_view method,
                                const HTTPrequestType& request) {
  return DigestAuthorizationWithClientNonce(challengeLine, method, request, NewClientNonce());
}

std::string DigestAuthorizationWithClientNonce(std::string_view challengeLine, std::string_view method,
                                               const HTTPrequestType& request, std::string_view clientNonce) {
  // A text that is not a WWW-Authenticate line is read as the bare value, so both forms end up as
  // one challenge list.
  const TChallengeList challenges = ReadChallenges(WwwAuthenticateValue(challengeLine).value_or(challengeLine));
  const int at = StrongestChallenge(challenges, true);
  if (at < 0) return {};
  // Only the body is used from this entry: the method hashed is the parameter, and an ExactBody of
  // TQueryOptions does not enter the hash.
  const TCatalogueQuery query = CatalogueQuery(request.QueryIndex, request.CustomLines);
  const std::string body = LinesToText(query.BodyLines);
  const std::string target = SplitUrl(request.URL).Target;
  return DigestCredentials(challenges[static_cast<std::size_t>(at)],
                           {method, target, body, request.Username, request.Password}, clientNonce);
}

}  // namespace halvorn

#include "app/checkflow/redirect_follow.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "discovery/href.h"
#include "http/answer_head.h"

namespace halvorn {

namespace {

// Methods that only read (RFC 9110 section 9.2.1, RFC 4918 for PROPFIND):
// sending one again to where the server points cannot change anything.
constexpr std::array<std::string_view, 4> kFollowedMethods = {"GET", "HEAD", "OPTIONS", "PROPFIND"};

// The Location of the answer that counts, not of a challenge before it.
std::string LocationOf(const TLineList& head) { return HeadValue(FinalHead(head), "Location").value_or(""); }

}  // namespace

TRedirectHop NextRedirectHop(const TRequest& sent, std::uint32_t status, const TLineList& head) {
  TRedirectHop hop;
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return hop;
  const std::string location = LocationOf(head);
  if (location.empty()) return hop;
  const std::string method = UpperCase(sent.Method);
  if (std::ranges::find(kFollowedMethods, method) == kFollowedMethods.end()) {
    hop.Refusal =
        "A redirect of " + sent.Method + " is not followed: only GET, HEAD, OPTIONS and PROPFIND are sent again.";
    return hop;
  }
  const std::string target = ResolveHref(sent.Url.Text, location);
  if (const std::string problem = HrefProblem(location, target, false); !problem.empty()) {
    hop.Refusal = "The Location is not followed: " + problem;
    return hop;
  }
  TUrl url = ReadUrl(target, kRequestUrl);
  if (!url.Error.empty()) {
    hop.Refusal = "The Location is not followed: " + url.Error;
    return hop;
  }
  const bool otherOrigin = url.Origin() != sent.Url.Origin();
  // A 303 points to an answer to read, not to the request again (RFC 9110
  // section 15.4.4).
  const bool asGet = status == 303 && method != "GET" && method != "HEAD";
  hop.KeepCredentials = !otherOrigin;
  hop.Request = BuildRequest(TRedirectSource{sent, otherOrigin, asGet}, std::move(url));
  return hop;
}

}  // namespace halvorn

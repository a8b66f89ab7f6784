// The interface outside callers have always used: HTTPrequestType,
// RunQuery, RunQueryDetailed and the Digest helpers of query/digest.h, kept
// with their names and behaviour and built on the one request builder and
// runner. Nothing of the program calls them.
#include "http/auth.h"
#include "http/httpsend.h"
#include "query/digest.h"
#include "query/exchange_pair.h"
#include "query/query.h"

namespace halvorn {

namespace {

// The request a query record stands for, with the bytes its catalogue entry
// or its custom lines give.
TRequest QueryRequest(const HTTPrequestType& query) {
  return BuildRequest(TCatalogueSource{query.QueryIndex, query.CustomLines}, ReadUrl(query.URL, kRequestUrl));
}

void AppendLines(TLineList& to, const TLineList& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
  TRequest query = QueryRequest(request);
  if (options.ExactBody) query.Body = *options.ExactBody;
  return RunRequest(std::move(query), {request.AuthEnabled, request.Username, request.Password}, options);
}

// The old interface keeps its own rule: a retry counts only when it is
// answered with something other than 401.
void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText, TLineList& bodyLines,
              TLineList& headerLines) {
  const TRequestCredentials credentials{request.AuthEnabled, request.Username, request.Password};
  if (credentials.Enabled && !CredentialsProblem(credentials.Username, credentials.Password).empty()) return;
  TExchanges run;
  TRequest query = QueryRequest(request);
  THTTPSend first, retry;
  RunExchanges(query, std::make_shared<const std::string>(std::move(query.Body)), credentials, {}, {first, retry}, run);
  if (!run.answered) return;
  const bool retryCounts = run.retryAnswered && run.retry.ResultCode != 401;
  const TExchangeAnswer& counts = retryCounts ? run.retry : run.first;
  statusCode = static_cast<std::uint32_t>(counts.ResultCode);
  statusText = counts.ResultString;
  AppendLines(headerLines, run.first.Headers);
  if (retryCounts) AppendLines(headerLines, run.retry.Headers);
  bodyLines = TextToLines(counts.Body);
}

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
  const auto value = WwwAuthenticateValue(headerLine);
  if (!value) return {};
  const TChallengeList challenges = ReadChallenges(*value);
  return challenges.empty() ? std::string() : challenges.front().Scheme;
}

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
  const TChallengeList challenges = ReadChallenges(WwwAuthenticateValue(challengeLine).value_or(challengeLine));
  const int at = StrongestChallenge(challenges, true);
  if (at < 0) return {};
  const TRequest query = QueryRequest(request);
  return DigestCredentials(challenges[static_cast<std::size_t>(at)],
                           {method, query.Url.Target, query.Body, request.Username, request.Password}, clientNonce);
}

}  // namespace halvorn

// RunQuery: one query and at most one retry that answers the server's
// strongest challenge. Basic goes out unasked only over https: over plain
// http the password would travel readable, also to a server that wants
// Digest so as never to see it.
#include "http/auth.h"
#include "http/httpsend.h"
#include "query/query.h"

namespace halvorn {

namespace {

void AppendLines(TLineList& to, const TLineList& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

namespace {

// Both exchanges of a query: the first, and the retry that answers its
// challenge when there was one.
struct TExchanges {
  THTTPSend first;
  THTTPSend retry;  // for the answer to a challenge; both exchanges send the same request
  bool answered = false;  // the first exchange delivered a response
  bool retried = false;
  bool retryAnswered = false;
};

// A body cut at the limit is an answer still: shown, marked cut.
bool Delivered(bool ok, const THTTPSend& http) {
  return ok || http.LastExchange.Failure == TFailureKind::BodyTooLarge;
}

void RunExchanges(const HTTPrequestType& request, const TQueryOptions& options, TExchanges& run) {
  const TCatalogueQuery query = CatalogueQuery(request.QueryIndex, request.CustomLines);
  THTTPSend& first = run.first;
  THTTPSend& retry = run.retry;
  for (THTTPSend* http : {&first, &retry}) {
    http->Timeout = options.Timeout;
    http->CAFile = options.CAFile;
    http->Sock().Cancel = options.Cancel;
    http->Sock().Progress = options.Progress;
    http->MaxBodySize = options.MaxBodySize;
  }

  // Both exchanges send the one body from where it is: a large --data file
  // is held once.
  const std::string catalogueBody = options.ExactBody ? std::string() : LinesToText(query.BodyLines);
  const std::string_view body = options.ExactBody ? std::string_view(*options.ExactBody) : catalogueBody;
  if (!body.empty()) {
    for (THTTPSend* http : {&first, &retry}) {
      http->RequestBody = body;
      http->MimeType = kQueryBodyMimeType;
    }
  }
  for (THTTPSend* http : {&first, &retry}) AppendLines(http->Headers, query.HeaderLines);
  const TUrlParts url = SplitUrl(request.URL);
  const bool tls = UpperCase(url.Scheme) == "HTTPS";
  if (request.AuthEnabled && tls)
    first.Headers.push_back("Authorization: Basic " + BasicCredentials(request.Username, request.Password));

  run.answered = Delivered(first.PerformRequest(query.Method, request.URL), first);
  if (!run.answered || first.ResultCode != 401 || !request.AuthEnabled) return;
  // The transport writes the method in upper case; the answer must hash
  // the method the server sees, or a custom "propfind" never gets in.
  const std::string method = UpperCase(query.Method);
  const std::string answer = AnswerChallenges(ResponseChallenges(first.Headers),
                                              {method, url.Target, body, request.Username, request.Password},
                                              NewClientNonce());
  // Over https the same Basic line went out already and was refused.
  const bool basicAgain = tls && answer.starts_with("Basic ");
  if (answer.empty() || basicAgain) return;
  retry.Headers.push_back("Authorization: " + answer);
  run.retried = true;
  run.retryAnswered = retry.PerformRequest(query.Method, request.URL);
}

}  // namespace

// The retry's outcome is the result: only its 401 says the credentials were
// refused (RFC 7235 3.1), and its failure is the query's failure.
TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
  TExchanges run;
  RunExchanges(request, options, run);
  TQueryResult result;
  result.Exchanges.push_back(std::move(run.first.LastExchange));
  const TExchangeRecord& first = result.Exchanges.front();
  if (!run.answered) {
    result.Failure = first.Failure;
    result.FailureText = first.FailureText;
    return result;
  }
  result.Answered = true;
  AppendLines(result.HeaderLines, run.first.Headers);
  if (!run.retried) {
    result.StatusCode = static_cast<std::uint32_t>(run.first.ResultCode);
    result.StatusText = run.first.ResultString;
    result.Body = std::move(run.first.Document.Data);
    result.Failure = first.Failure;  // a cut body
    result.FailureText = first.FailureText;
    return result;
  }
  const TExchangeRecord& second = result.Exchanges.emplace_back(std::move(run.retry.LastExchange));
  AppendLines(result.HeaderLines, second.ResponseHead);
  // When nothing of the retry's answer came there is no second body either.
  if (second.BytesReceived > 0) result.Body = std::move(run.retry.Document.Data);
  if (!second.ResponseHead.empty()) {
    result.StatusCode = static_cast<std::uint32_t>(run.retry.ResultCode);
    result.StatusText = run.retry.ResultString;
  } else {  // nothing of the retry's answer came: the first answer's status stands beside the failure
    result.StatusCode = static_cast<std::uint32_t>(run.first.ResultCode);
    result.StatusText = run.first.ResultString;
  }
  if (!run.retryAnswered) {
    result.Failure = second.Failure;
    result.FailureText = second.FailureText;
  } else if (run.retry.ResultCode == 401) {
    result.Failure = TFailureKind::CredentialsRefused;
    result.FailureText = CredentialsRefusedText(request.Username);
  }
  return result;
}

std::string CredentialsRefusedText(const std::string& username) {
  return "Credentials for " + username + " were refused";
}

// The text's interface keeps its own rule: a retry counts only when it is
// answered with something other than 401.
void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText,
              TLineList& bodyLines, TLineList& headerLines) {
  TExchanges run;
  RunExchanges(request, {}, run);
  if (!run.answered) return;
  const bool retryCounts = run.retryAnswered && run.retry.ResultCode != 401;
  THTTPSend& counts = retryCounts ? run.retry : run.first;
  statusCode = static_cast<std::uint32_t>(counts.ResultCode);
  statusText = counts.ResultString;
  AppendLines(headerLines, run.first.Headers);
  if (retryCounts) AppendLines(headerLines, run.retry.Headers);
  bodyLines = TextToLines(counts.Document.Data);
}

}  // namespace halvorn

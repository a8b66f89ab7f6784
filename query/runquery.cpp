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

TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
  const TCatalogueQuery query = CatalogueQuery(request.QueryIndex, request.CustomLines);
  THTTPSend first;
  THTTPSend retry;  // for the answer to a challenge; both exchanges send the same request
  for (THTTPSend* http : {&first, &retry}) {
    http->Timeout = options.Timeout;
    http->CAFile = options.CAFile;
    http->ProxySettings = options.Proxy;
    http->OnHead = options.OnHead;
    http->Sock().Cancel = options.Cancel;
    http->Sock().Progress = options.Progress;
  }

  const std::string body = options.ExactBody ? *options.ExactBody : LinesToText(query.BodyLines);
  if (!body.empty()) {
    for (THTTPSend* http : {&first, &retry}) {
      http->Document.Write(body);
      http->MimeType = kQueryBodyMimeType;
    }
  }
  for (THTTPSend* http : {&first, &retry}) AppendLines(http->Headers, query.HeaderLines);
  const TUrlParts url = SplitUrl(request.URL);
  const bool tls = UpperCase(url.Scheme) == "HTTPS";
  if (request.AuthEnabled && tls)
    first.Headers.push_back("Authorization: Basic " + BasicCredentials(request.Username, request.Password));

  TQueryResult result;
  const bool answered = first.PerformRequest(query.Method, request.URL);
  result.Exchanges.push_back(first.LastExchange);
  if (!answered) {
    result.Failure = first.LastExchange.Failure;
    result.FailureText = first.LastExchange.FailureText;
    return result;
  }

  bool retryCounts = false;
  if (first.ResultCode == 401 && request.AuthEnabled) {
    // The transport writes the method in upper case; the answer must hash
    // the method the server sees, or a custom "propfind" never gets in.
    const std::string method = UpperCase(query.Method);
    const std::string answer = AnswerChallenges(ResponseChallenges(first.Headers),
                                                {method, url.Target, body, request.Username, request.Password},
                                                NewClientNonce());
    // Over https the same Basic line went out already and was refused.
    const bool basicAgain = tls && answer.starts_with("Basic ");
    if (!answer.empty() && !basicAgain) {
      retry.Headers.push_back("Authorization: " + answer);
      retryCounts = retry.PerformRequest(query.Method, request.URL) && retry.ResultCode != 401;
      result.Exchanges.push_back(retry.LastExchange);
    }
  }

  THTTPSend& counts = retryCounts ? retry : first;
  result.Answered = true;
  result.StatusCode = static_cast<std::uint32_t>(counts.ResultCode);
  result.StatusText = counts.ResultString;
  AppendLines(result.HeaderLines, first.Headers);
  if (retryCounts) AppendLines(result.HeaderLines, retry.Headers);
  result.Body = std::move(counts.Document.Data);
  return result;
}

void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText,
              TLineList& bodyLines, TLineList& headerLines) {
  const TQueryResult result = RunQueryDetailed(request);
  if (!result.Answered) return;
  statusCode = result.StatusCode;
  statusText = result.StatusText;
  AppendLines(headerLines, result.HeaderLines);
  bodyLines = TextToLines(result.Body);
}

}  // namespace halvorn

// RunQuery: one query and at most one retry that answers the server's
// strongest challenge. Basic goes out unasked only to a server TLS has
// proved (trusted chain, matching host name): over plain http, or to a
// certificate nobody vouches for, anyone in the middle would get the password
// without even asking; and a server that wants Digest should never see it.
#include "http/auth.h"
#include "http/httpsend.h"
#include "query/query.h"
#include "tls/verify_text.h"

namespace halvorn {

namespace {

void AppendLines(TLineList& to, const TLineList& from) { to.insert(to.end(), from.begin(), from.end()); }

// Words for credentials that left unprotected: Basic over plain http, or any
// answer to a server whose certificate did not verify. Empty otherwise.
std::string CredentialWarning(const TExchangeRecord& sent, bool basic) {
  if (sent.BytesSent == 0) return {};
  const std::string peer = sent.Host + ":" + sent.Port;
  if (sent.Tls && !sent.ServerVerified) {
    return "Credentials went to " + peer + ", whose certificate did not verify: " + VerifyResultText(sent.VerifyResult);
  }
  if (!sent.Tls && basic) return "The password went to " + peer + " in clear text (Basic over http)";
  return {};
}

}  // namespace

TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
  TQueryResult result;
  if (request.AuthEnabled) {
    result.FailureText = CredentialsProblem(request.Username, request.Password);
    if (!result.FailureText.empty()) {
      result.Failure = TFailureKind::CredentialsRefused;
      return result;
    }
  }
  const TCatalogueQuery query = CatalogueQuery(request.QueryIndex, request.CustomLines);
  THTTPSend first;
  THTTPSend retry;  // for the answer to a challenge; both exchanges send the same request
  for (THTTPSend* http : {&first, &retry}) {
    http->Timeout = options.Timeout;
    http->CAFile = options.CAFile;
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
    first.TrustedServerHeaders.push_back("Authorization: Basic " + BasicCredentials(request.Username, request.Password));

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
    // To a proved server the same Basic line went out already and was refused.
    const bool basic = answer.starts_with("Basic ");
    const bool basicAgain = first.LastExchange.ServerVerified && basic;
    if (!answer.empty() && !basicAgain) {
      retry.Headers.push_back("Authorization: " + answer);
      retryCounts = retry.PerformRequest(query.Method, request.URL) && retry.ResultCode != 401;
      result.Exchanges.push_back(retry.LastExchange);
      result.CredentialWarning = CredentialWarning(retry.LastExchange, basic);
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

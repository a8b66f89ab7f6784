// The one runner: one request and at most one retry that answers the
// server's strongest challenge. Basic goes out unasked only to a server TLS
// has proved (trusted chain, matching host name): over plain http, or to a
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

TRequest RequestOf(const HTTPrequestType& query, const TQueryOptions& options) {
  const TCatalogueQuery entry = CatalogueQuery(query.QueryIndex, query.CustomLines);
  TRequest request = RequestFor(query.URL);
  request.Method = entry.Method;
  request.HeaderLines = entry.HeaderLines;
  request.Body = options.ExactBody ? *options.ExactBody : LinesToText(entry.BodyLines);
  return request;
}

TQueryResult RunRequest(const TRequest& request, const TRequestCredentials& credentials,
                        const TQueryOptions& options) {
  TQueryResult result;
  if (credentials.Enabled) {
    result.FailureText = CredentialsProblem(credentials.Username, credentials.Password);
    if (!result.FailureText.empty()) {
      result.Failure = TFailureKind::CredentialsRefused;
      return result;
    }
  }
  THTTPSend first;
  THTTPSend retry;  // for the answer to a challenge; both exchanges send the same request
  for (THTTPSend* http : {&first, &retry}) {
    http->Timeout = options.Timeout;
    http->CAFile = options.CAFile;
    http->Protocol = request.Version;
    http->Sock().Cancel = options.Cancel;
    http->Sock().Progress = options.Progress;
    if (!request.Body.empty()) {
      http->Document.Write(request.Body);
      http->MimeType = request.ContentType;
    }
    AppendLines(http->Headers, request.HeaderLines);
  }
  const bool tls = UpperCase(request.Url.Scheme) == "HTTPS";
  if (credentials.Enabled && tls)
    first.TrustedServerHeaders.push_back("Authorization: Basic " +
                                         BasicCredentials(credentials.Username, credentials.Password));

  const bool answered = first.PerformRequest(request.Method, request.Url, request.UrlText);
  result.Exchanges.push_back(first.LastExchange);
  if (!answered) {
    result.Failure = first.LastExchange.Failure;
    result.FailureText = first.LastExchange.FailureText;
    return result;
  }

  bool retryCounts = false;
  if (first.ResultCode == 401 && credentials.Enabled) {
    // The transport writes the method in upper case; the answer must hash
    // the method the server sees, or a custom "propfind" never gets in.
    const std::string method = UpperCase(request.Method);
    const std::string answer =
        AnswerChallenges(ResponseChallenges(first.Headers),
                         {method, request.Url.Target, request.Body, credentials.Username, credentials.Password},
                         NewClientNonce());
    // To a proved server the same Basic line went out already and was refused.
    const bool basic = answer.starts_with("Basic ");
    const bool basicAgain = first.LastExchange.ServerVerified && basic;
    if (!answer.empty() && !basicAgain) {
      retry.Headers.push_back("Authorization: " + answer);
      retryCounts = retry.PerformRequest(request.Method, request.Url, request.UrlText) && retry.ResultCode != 401;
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

TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
  return RunRequest(RequestOf(request, options), {request.AuthEnabled, request.Username, request.Password}, options);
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

// The one runner: one request and at most one retry that answers the
// server's strongest challenge. Basic goes out unasked only to a server TLS
// has proved (trusted chain, matching host name): over plain http, or to a
// certificate nobody vouches for, anyone in the middle would get the password
// without even asking; and a server that wants Digest should never see it.
#include <algorithm>
#include <functional>

#include "http/auth.h"
#include "http/httpsend.h"
#include "query/exchange_pair.h"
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

// Hands an exchange's answer to the query's sink once its head shows that it
// is the answer that counts; any other answer is kept as usual.
class TPassOnWhenItCounts : public TAnswerSink {
 public:
  TPassOnWhenItCounts(TQuerySink& to, std::function<bool(const THTTPSend&)> counts, const TLineList* headBefore)
      : to_(to), counts_(std::move(counts)), headBefore_(headBefore) {}
  bool Head(const THTTPSend& http) override {
    if (!counts_(http)) return false;
    TLineList lines;
    if (headBefore_) AppendLines(lines, *headBefore_);
    AppendLines(lines, http.Headers);
    to_.Head(static_cast<std::uint32_t>(http.ResultCode), http.ResultString, lines);
    passed_ = true;
    return true;
  }
  bool Body(std::string_view bytes) override { return to_.Body(bytes); }
  bool Passed() const { return passed_; }

 private:
  TQuerySink& to_;
  std::function<bool(const THTTPSend&)> counts_;
  const TLineList* headBefore_;
  bool passed_ = false;
};

// A body cut at the limit is an answer still: shown, marked cut.
bool Delivered(bool ok, const THTTPSend& http) { return ok || http.LastExchange.Failure == TFailureKind::BodyTooLarge; }

// Takes what an exchange left off its transport, which may carry the next.
void Keep(THTTPSend& http, TExchangeAnswer& into) {
  into.ResultCode = http.ResultCode;
  into.ResultString = http.ResultString;
  into.Headers = std::move(http.Headers);
  into.Body = std::move(http.Document.Data);
  http.Document.Clear();
  into.Record = std::move(http.LastExchange);
}

// Sends the request; sends it once more on a fresh connection when a kept
// connection proved closed before anything of the answer came (a server may
// close an idle connection at any moment, RFC 9112 section 9.3.1), as far as
// the method allows it to be sent twice. setUp readies the transport anew.
bool Send(THTTPSend& http, const TRequest& request, const std::function<void()>& setUp, TExchangeAnswer& into) {
  setUp();
  bool ok = http.PerformRequest(request.Method, request.Url);
  const TExchangeRecord& tried = http.LastExchange;
  if (!ok && tried.ReusedConnection && tried.BytesReceived == 0 && tried.Failure == TFailureKind::ConnectionClosed &&
      IsIdempotent(request.Method)) {
    into.Abandoned = std::move(http.LastExchange);
    http.Sock().CloseSocket();
    setUp();
    ok = http.PerformRequest(request.Method, request.Url);
  }
  // What is left on a connection after a failure is no start of an answer.
  if (!ok) http.Sock().CloseSocket();
  return ok;
}

}  // namespace

// The methods RFC 9110 section 9.2.2 calls idempotent, and those of WebDAV
// that only read or set (RFC 4918, 3253, 5323); a method not listed is
// never sent twice.
bool IsIdempotent(std::string_view method) {
  static constexpr std::string_view kIdempotent[] = {
      "GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE", "PROPFIND", "PROPPATCH", "REPORT", "SEARCH",
  };
  return std::ranges::find(kIdempotent, UpperCase(method)) != std::end(kIdempotent);
}

void RunExchanges(const TRequest& request, const std::shared_ptr<const std::string>& body,
                  const TRequestCredentials& credentials, const TQueryOptions& options,
                  const TExchangeTransports& transports, TExchanges& run) {
  THTTPSend& first = transports.First;
  THTTPSend& retry = transports.Retry;
  TDigestSession* const digest = transports.Digest;
  // A transport that carried an exchange before keeps only its connection.
  const auto prepare = [&](THTTPSend& http) {
    http.ResetMessage();
    http.Timeout = options.Timeout;
    http.CAFile = options.CAFile;
    http.Protocol = request.Version;
    http.ProxySettings = options.Proxy;
    http.OnHead = options.OnHead;
    http.OnBodyArrived = options.OnBodyArrived;
    http.Sock().Cancel = options.Cancel;
    http.Sock().Progress = options.Progress;
    http.MaxBodySize = options.MaxBodySize;
    http.Sink = nullptr;
    http.TrustedServerHeaders.clear();
    http.RequestBody.reset();
    if (!body->empty()) {
      http.RequestBody = body;
      http.MimeType = request.ContentType;
    }
    AppendLines(http.Headers, request.HeaderLines);
  };
  // The transport writes the method in upper case; an answer must hash the
  // method the server sees, or a custom "propfind" never gets in.
  const std::string method = UpperCase(request.Method);
  const TAuthRequest auth{method, request.Url.Target, *body, credentials.Username, credentials.Password};
  const std::string ahead = credentials.Enabled && digest ? digest->Ahead(auth) : std::string();
  run.ahead = !ahead.empty();

  // The Authorization value that answers an answer's challenge; empty when
  // there is none to answer.
  const auto answerFor = [&](const THTTPSend& http) -> std::string {
    if (http.ResultCode != 401 || !credentials.Enabled) return {};
    const TChallengeList challenges = ResponseChallenges(http.Headers);
    const int strongest = StrongestChallenge(challenges);
    std::string answer = digest && strongest >= 0 && AnswerStrength(challenges[static_cast<std::size_t>(strongest)]) > 1
                             ? digest->Answer(challenges[static_cast<std::size_t>(strongest)], auth)
                             : AnswerChallenges(challenges, auth, NewClientNonce());
    run.basicRetry = answer.starts_with("Basic ");
    // To a proved server the same Basic line went out already and was refused.
    if (http.LastExchange.ServerVerified && run.basicRetry) answer.clear();
    return answer;
  };
  // With a sink, an answer is handed on as soon as its head shows it counts:
  // the first when no retry follows it, the retry always.
  std::optional<std::string> answer;
  std::optional<TPassOnWhenItCounts> firstOut, retryOut;
  if (options.Sink) {
    firstOut.emplace(
        *options.Sink,
        [&](const THTTPSend& http) {
          answer = answerFor(http);
          return answer->empty();
        },
        nullptr);
    retryOut.emplace(
        *options.Sink, [](const THTTPSend&) { return true; }, &run.first.Headers);
  }

  const auto setUpFirst = [&] {
    prepare(first);
    // A cancelled answer keeps what had arrived only once its head was whole.
    first.OnHead = [&run, &options](const TLineList& head, std::int32_t code, const std::string& text) {
      run.firstHeadIn = true;
      if (options.OnHead) options.OnHead(head, code, text);
    };
    if (run.ahead)
      first.Headers.push_back("Authorization: " + ahead);
    else if (credentials.Enabled && request.Url.Tls())
      first.TrustedServerHeaders.push_back("Authorization: Basic " +
                                           BasicCredentials(credentials.Username, credentials.Password));
    if (firstOut) first.Sink = &*firstOut;
  };
  run.answered = Delivered(Send(first, request, setUpFirst, run.first), first);
  if (run.answered && !answer) answer = answerFor(first);
  Keep(first, run.first);
  // Apart from a session, every exchange has its connection to itself.
  if (&first != &retry) first.Sock().CloseSocket();
  if (!run.answered || answer->empty()) return;
  const auto setUpRetry = [&] {
    prepare(retry);
    retry.Headers.push_back("Authorization: " + *answer);
    if (retryOut) retry.Sink = &*retryOut;
  };
  run.retried = true;
  run.retryAnswered = Send(retry, request, setUpRetry, run.retry);
  Keep(retry, run.retry);
  // Nothing of the retry's answer came: the first answer's head stands.
  if (retryOut && !retryOut->Passed())
    options.Sink->Head(static_cast<std::uint32_t>(run.first.ResultCode), run.first.ResultString, run.first.Headers);
}

// The retry's outcome is the result: only its 401 says the credentials were
// refused (RFC 7235 3.1), and its failure is the query's failure.
TQueryResult QueryResultOf(TExchanges&& run, const TRequestCredentials& credentials, const TQueryOptions& options) {
  TQueryResult result;
  if (run.first.Abandoned) result.Exchanges.push_back(std::move(*run.first.Abandoned));
  result.Exchanges.push_back(std::move(run.first.Record));
  const TExchangeRecord& first = result.Exchanges.back();
  if (!run.answered) {
    result.Failure = first.Failure;
    // Cancelled during the body: the head and the bytes so far stay for the
    // caller to show as partial (a sink has had them already). An answer
    // that broke off keeps them too, and so does a head cut short, which
    // never reached a sink.
    const bool cancelled = first.Failure == TFailureKind::Cancelled && run.firstHeadIn && !options.Sink;
    const bool brokeOff =
        (first.Failure == TFailureKind::TimedOut || first.Failure == TFailureKind::ConnectionClosed) &&
        !first.ResponseHead.empty() && !run.first.Headers.empty();
    if (cancelled || brokeOff) {
      result.StatusCode = static_cast<std::uint32_t>(run.first.ResultCode);
      result.StatusText = run.first.ResultString;
      AppendLines(result.HeaderLines, run.first.Headers);
      if (!options.Sink) result.Body = std::move(run.first.Body);
    }
    return result;
  }
  result.Answered = true;
  AppendLines(result.HeaderLines, run.first.Headers);
  if (!run.retried) {
    result.StatusCode = static_cast<std::uint32_t>(run.first.ResultCode);
    result.StatusText = run.first.ResultString;
    result.Body = std::move(run.first.Body);
    result.Failure = first.Failure;  // a cut body
    // Digest answered ahead carries credentials like a retry does.
    if (run.ahead) result.CredentialWarning = CredentialWarning(first, false);
    return result;
  }
  if (run.retry.Abandoned) result.Exchanges.push_back(std::move(*run.retry.Abandoned));
  const TExchangeRecord& second = result.Exchanges.emplace_back(std::move(run.retry.Record));
  result.CredentialWarning = CredentialWarning(second, run.basicRetry);
  // The record keeps the head as it came; the lines as read are the retry's own.
  if (!second.ResponseHead.empty()) AppendLines(result.HeaderLines, run.retry.Headers);
  // When nothing of the retry's answer came there is no second body either.
  if (second.BytesReceived > 0) result.Body = std::move(run.retry.Body);
  if (!second.ResponseHead.empty()) {
    result.StatusCode = static_cast<std::uint32_t>(run.retry.ResultCode);
    result.StatusText = run.retry.ResultString;
  } else {  // nothing of the retry's answer came: the first answer's status stands beside the failure
    result.StatusCode = static_cast<std::uint32_t>(run.first.ResultCode);
    result.StatusText = run.first.ResultString;
  }
  if (!run.retryAnswered) {
    result.Failure = second.Failure;
  } else if (run.retry.ResultCode == 401) {
    result.Failure = {TFailureKind::CredentialsRefused, CredentialsRefusedText(credentials.Username)};
  }
  return result;
}

TFailure CredentialsFailure(const TRequestCredentials& credentials) {
  if (!credentials.Enabled) return {};
  std::string problem = CredentialsProblem(credentials.Username, credentials.Password);
  if (problem.empty()) return {};
  return {TFailureKind::BadCredentials, std::move(problem)};
}

TQueryResult RunRequest(TRequest request, const TRequestCredentials& credentials, const TQueryOptions& options) {
  if (TFailure refused = CredentialsFailure(credentials); refused.Failed()) {
    TQueryResult result;
    result.Failure = std::move(refused);
    return result;
  }
  const auto body = std::make_shared<const std::string>(std::move(request.Body));
  THTTPSend first, retry;
  TExchanges run;
  RunExchanges(request, body, credentials, options, {first, retry}, run);
  return QueryResultOf(std::move(run), credentials, options);
}

std::string CredentialsRefusedText(const std::string& username) {
  return "Credentials for " + username + " were refused";
}

}  // namespace halvorn

// RunQuery: one query and at most one retry that answers the server's
// strongest challenge. Basic goes out unasked only over https: over plain
// http the password would travel readable, also to a server that wants
// Digest so as never to see it.
#include <functional>

#include "http/auth.h"
#include "http/httpsend.h"
#include "query/query.h"

namespace halvorn {

namespace {

void AppendLines(TLineList& to, const TLineList& from) { to.insert(to.end(), from.begin(), from.end()); }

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

}  // namespace

TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options) {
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
    first.Headers.push_back("Authorization: Basic " + BasicCredentials(request.Username, request.Password));

  // The Authorization value that answers the first answer's challenge;
  // empty when there is none to answer.
  std::string answer;
  bool answerKnown = false;
  const auto answerChallenge = [&](const THTTPSend& http) {
    answerKnown = true;
    if (http.ResultCode != 401 || !request.AuthEnabled) return;
    // The transport writes the method in upper case; the answer must hash
    // the method the server sees, or a custom "propfind" never gets in.
    const std::string method = UpperCase(query.Method);
    answer = AnswerChallenges(ResponseChallenges(http.Headers),
                              {method, url.Target, body, request.Username, request.Password}, NewClientNonce());
    // Over https the same Basic line went out already and was refused.
    if (tls && answer.starts_with("Basic ")) answer.clear();
  };
  // With a sink, each answer is handed on as soon as its head shows it counts.
  std::optional<TPassOnWhenItCounts> firstOut, retryOut;
  if (options.Sink) {
    firstOut.emplace(*options.Sink, [&](const THTTPSend& http) {
      answerChallenge(http);
      return answer.empty();
    }, nullptr);
    retryOut.emplace(*options.Sink, [](const THTTPSend& http) { return http.ResultCode != 401; }, &first.Headers);
    first.Sink = &*firstOut;
    retry.Sink = &*retryOut;
  }

  TQueryResult result;
  const bool answered = first.PerformRequest(query.Method, request.URL);
  result.Exchanges.push_back(first.LastExchange);
  if (!answered) {
    result.Failure = first.LastExchange.Failure;
    result.FailureText = first.LastExchange.FailureText;
    return result;
  }

  bool retryCounts = false;
  if (!answerKnown) answerChallenge(first);
  if (!answer.empty()) {
    retry.Headers.push_back("Authorization: " + answer);
    const bool retried = retry.PerformRequest(query.Method, request.URL);
    retryCounts = retried && retry.ResultCode != 401;
    result.Exchanges.push_back(retry.LastExchange);
    if (retryOut && retryOut->Passed() && !retried) {
      // Its head and part of its body are out: its failure is the outcome.
      result.Failure = retry.LastExchange.Failure;
      result.FailureText = retry.LastExchange.FailureText;
      return result;
    }
  }

  THTTPSend& counts = retryCounts ? retry : first;
  if (options.Sink && &counts == &first && !answer.empty()) {
    // The retry did not count after all: the first answer, kept, goes now.
    options.Sink->Head(static_cast<std::uint32_t>(first.ResultCode), first.ResultString, first.Headers);
    options.Sink->Body(first.Document.Data);
  }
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

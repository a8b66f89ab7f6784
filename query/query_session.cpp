/*
 * Runs requests while keeping one transport and one Digest state per origin, so later requests to
 * that origin reuse both. Run picks or creates the origin's entry, drops Digest state that no
 * longer fits the credentials, lets RunExchanges do the sending, and counts what the result
 * records. A session that is not persistent keeps only the counts.
 */
#include "query/query_session.h"

#include "http/auth.h"
#include "http/httpsend.h"
#include "query/exchange_pair.h"

namespace halvorn {

struct TQuerySession::TOrigin {
  THTTPSend Http;  // its open socket is the origin's kept connection
  TDigestSession Digest;
  // Whose credentials the Digest state answers with.
  std::string Username;
  std::string Password;
};

TQuerySession::TQuerySession(bool persistent) : persistent_(persistent) {}

// Defaulted here because destroying the map's unique_ptrs needs TOrigin complete.
TQuerySession::~TQuerySession() = default;

TQueryResult TQuerySession::Run(TRequest request, const TRequestCredentials& credentials,
                                const TQueryOptions& options) {
  if (!persistent_) {
    TQueryResult result = RunRequest(std::move(request), credentials, options);
    Count(result);
    return result;
  }
  // Checked before the origin is looked up, so refused credentials create no entry and count
  // nothing.
  if (TFailure refused = CredentialsFailure(credentials); refused.Failed()) {
    TQueryResult result;
    result.Failure = std::move(refused);
    return result;
  }
  // Persistence is HTTP/1.1's default; 1.0 would close after every answer.
  request.Version = "1.1";
  const TUrl& url = request.Url;
  std::unique_ptr<TOrigin>& slot = origins_[url.Origin().Text()];
  if (!slot) slot = std::make_unique<TOrigin>();
  TOrigin& origin = *slot;
  if (credentials.Enabled && (credentials.Username != origin.Username || credentials.Password != origin.Password)) {
    origin.Digest.Forget();
    origin.Username = credentials.Username;
    origin.Password = credentials.Password;
  }

  const auto body = std::make_shared<const std::string>(std::move(request.Body));
  TExchanges run;
  // Both transports are the same object, so the retry can use the first exchange's connection.
  RunExchanges(request, body, credentials, options, {origin.Http, origin.Http, &origin.Digest}, run);
  // Refused: what is held answers nothing any more.
  const bool refused = run.retried ? run.retryAnswered && run.retry.ResultCode == 401
                                   : run.ahead && run.answered && run.first.ResultCode == 401;
  if (refused) origin.Digest.Forget();
  TQueryResult result = QueryResultOf(std::move(run), credentials, options);
  Count(result);
  return result;
}

void TQuerySession::Count(const TQueryResult& result) {
  for (const TExchangeRecord& e : result.Exchanges) {
    // A resend after a dropped kept connection adds two requests if both attempts sent bytes, but
    // only one connection.
    if (e.BytesSent > 0) ++requests_;
    if (!e.ReusedConnection && e.Times.Connect >= 0) ++connections_;
  }
}

}  // namespace halvorn

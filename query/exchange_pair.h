#pragma once
// The runner's core, shared by RunRequest, the session and the old RunQuery
// interface: the request and at most one retry that answers the server's
// strongest challenge, with what each exchange left kept for the caller.
#include <memory>
#include <optional>
#include <string>

#include "http/auth.h"
#include "http/httpsend.h"
#include "query/query.h"

namespace halvorn {

// What one exchange left once it was over: its answer and its record.
struct TExchangeAnswer {
  std::int32_t ResultCode = 0;
  std::string ResultString;
  TLineList Headers;
  std::string Body;  // what the transport kept of the body (nothing with a sink)
  TExchangeRecord Record;
  // The attempt on a kept connection that the server had closed, when the
  // request was sent again on a fresh one.
  std::optional<TExchangeRecord> Abandoned;
};

// Both exchanges of a request: the first, and the retry that answers its
// challenge when there was one.
struct TExchanges {
  TExchangeAnswer first;
  TExchangeAnswer retry;  // both exchanges send the same request
  bool answered = false;  // the first exchange delivered a response
  bool retried = false;
  bool retryAnswered = false;
  bool basicRetry = false;   // the retry answered with Basic
  bool firstHeadIn = false;  // the first answer's head was complete
  bool ahead = false;        // the first exchange answered a Digest challenge ahead
};

// Where the exchanges go: the first and the retry on transports of their
// own (one connection per exchange), or both on the same, kept connection;
// with a Digest session for answering ahead and counting nonces.
struct TExchangeTransports {
  THTTPSend& First;
  THTTPSend& Retry;
  TDigestSession* Digest = nullptr;
};

// body is the request's body, shared by both exchanges and their records, so
// that a large upload is held once.
void RunExchanges(const TRequest& request, const std::shared_ptr<const std::string>& body,
                  const TRequestCredentials& credentials, const TQueryOptions& options,
                  const TExchangeTransports& transports, TExchanges& run);

// BadCredentials when the credentials cannot go into a request; nothing is
// sent then.
TFailure CredentialsFailure(const TRequestCredentials& credentials);

// The result of a run: which exchange counts, and the failure in words.
TQueryResult QueryResultOf(TExchanges&& run, const TRequestCredentials& credentials, const TQueryOptions& options);

// Whether the method may be sent again without changing more than once
// would (RFC 9110 section 9.2.2).
bool IsIdempotent(std::string_view method);

}  // namespace halvorn

#pragma once
// The runner's core, shared by RunRequest and the old RunQuery interface:
// the request and at most one retry that answers the server's strongest
// challenge, with both transports kept for the caller to read.
#include <memory>
#include <string>

#include "http/httpsend.h"
#include "query/query.h"

namespace halvorn {

// Both exchanges of a request: the first, and the retry that answers its
// challenge when there was one.
struct TExchanges {
  THTTPSend first;
  THTTPSend retry;        // for the answer to a challenge; both exchanges send the same request
  bool answered = false;  // the first exchange delivered a response
  bool retried = false;
  bool retryAnswered = false;
  bool basicRetry = false;   // the retry answered with Basic
  bool firstHeadIn = false;  // the first answer's head was complete
};

// body is the request's body, shared by both exchanges and their records, so
// that a large upload is held once.
void RunExchanges(const TRequest& request, const std::shared_ptr<const std::string>& body,
                  const TRequestCredentials& credentials, const TQueryOptions& options, TExchanges& run);

}  // namespace halvorn

#pragma once
// A session of requests, as Discover and the server check send them:
// HTTP/1.1 over one kept connection per origin (scheme, host and port),
// reopened when the server closes it or answers "Connection: close", one
// request at a time (never pipelined). After an origin's first Digest
// challenge, later requests answer it ahead with the nonce count going up.
// Single queries do not use it: RunRequest keeps one exchange per
// connection and the request's own HTTP version.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "query/query.h"

namespace halvorn {

class TQuerySession {
 public:
  // persistent false: every exchange on a connection of its own, as
  // RunRequest sends it (to compare the two).
  explicit TQuerySession(bool persistent = true);
  ~TQuerySession();
  TQuerySession(const TQuerySession&) = delete;
  TQuerySession& operator=(const TQuerySession&) = delete;

  // Sends the request like RunRequest (at most one retry answering the
  // server's challenge) over the origin's kept connection. A request sent
  // on a kept connection that proved closed before anything of its answer
  // came is sent once more on a fresh one, when its method is idempotent;
  // the attempt that failed comes first in the result's Exchanges.
  TQueryResult Run(TRequest request, const TRequestCredentials& credentials, const TQueryOptions& options = {});

  // Connections opened and requests sent (retries and resends included) so far.
  std::uint64_t ConnectionsOpened() const { return connections_; }
  std::uint64_t RequestsSent() const { return requests_; }

 private:
  struct TOrigin;
  void Count(const TQueryResult& result);

  bool persistent_;
  std::map<std::string, std::unique_ptr<TOrigin>> origins_;
  std::uint64_t connections_ = 0;
  std::uint64_t requests_ = 0;
};

}  // namespace halvorn

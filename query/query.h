#pragma once
// The query engine: the query request record, the query catalogue and
// RunQuery, which sends one query (with Basic credentials up front only to a
// server TLS has proved, and at most one retry answering the server's
// challenge) and
// hands back the answer of the exchange that counts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "base/text.h"
#include "http/exchange.h"
#include "http/proxy.h"
#include "net/cancel.h"
#include "net/progress.h"
#include "query/request.h"

namespace halvorn {

// One query as the main window describes it. The engine receives it by value,
// never writes to it and reads CustomLines only during the call.
struct HTTPrequestType {
  std::string URL;               // as typed; passed to the transport unchanged
  std::uint16_t QueryIndex = 0;  // catalogue number 0..10; anything else counts as 0
  std::string Username;
  std::string Password;
  bool AuthEnabled = false;
  const TLineList* CustomLines = nullptr;  // read only for the custom query (10)
};

// Catalogue numbers with a meaning of their own.
inline constexpr std::uint16_t kQueryHead = 0;
inline constexpr std::uint16_t kQueryCustom = 10;

// The request a catalogue number stands for. Every body line of the fixed
// queries ends in CR LF, which belongs to the line.
struct TCatalogueQuery {
  std::string Method;     // handed to the transport unchanged
  TLineList HeaderLines;  // at most one line (a Depth line for the fixed queries)
  TLineList BodyLines;    // empty when the query has no body; sent as LinesToText(BodyLines)
};

// Looks the query up by number. For the custom query the lines come from
// customLines: method, header line, then body lines, and one more body line
// "\r\n" is appended; a list of fewer than two lines (or none) gives query 0.
TCatalogueQuery CatalogueQuery(std::uint16_t queryIndex, const TLineList* customLines);

// Takes the answer of a query as it arrives, in place of TQueryResult::Body:
// the head once the answer that counts is known, then its body piece by piece.
class TQuerySink {
 public:
  virtual ~TQuerySink() = default;
  // The status and the head lines, as TQueryResult would hold them.
  virtual void Head(std::uint32_t statusCode, const std::string& statusText, const TLineList& headerLines) = 0;
  // The next bytes of the body; false when they could not be taken, which
  // ends the query.
  virtual bool Body(std::string_view bytes) = 0;
};

// Settings of a run that the window does not change but the command line may.
struct TQueryOptions {
  std::int32_t Timeout = 90000;  // milliseconds per wait, as the transport's default
  std::string CAFile;            // empty: the bundle the transport finds itself
  // RunQueryDetailed only: sent as the body exactly as it stands, in place
  // of the catalogue's body lines; none when empty.
  std::optional<std::string> ExactBody;
  // Raised from another thread, it ends the running exchange (failure kind
  // Cancelled); may be left unset.
  const TCancelSignal* Cancel = nullptr;
  // Where the running exchange stands, for a status line; may be left unset.
  TNetProgress* Progress = nullptr;
  // Most body bytes kept (0: no limit); past it the answer is shown cut,
  // with the failure BodyTooLarge.
  std::uint64_t MaxBodySize = 0;
  // When set, the answer goes there as it arrives and is not kept. Once a
  // retry's head has been handed on, the retry counts even if its body then
  // breaks off (its failure is the result's).
  TQuerySink* Sink = nullptr;
  // The proxy: by default the environment's (http_proxy, https_proxy, ...).
  TProxySettings Proxy;
  // Called on the running thread when an answer's head is complete, before
  // its body (once per exchange; a retry's head follows the first's).
  std::function<void(const TLineList&, std::int32_t, const std::string&)> OnHead;
  // Called on the running thread as a kept body arrives (not with a Sink):
  // with nothing when an answer's body begins, then after each arrival with
  // all of it so far (a retry's body begins anew; the buffer may move).
  // It must not throw.
  std::function<void(std::string_view)> OnBodyArrived;
};

// Everything a run of a query produced.
struct TQueryResult {
  // The first exchange delivered a response. A query cancelled during the
  // first answer's body is not answered, yet keeps its status, head and the
  // body bytes that had arrived (Failure Cancelled).
  bool Answered = false;
  std::uint32_t StatusCode = 0;  // of the last exchange whose status line came; 0 when unreadable
  std::string StatusText;
  TLineList HeaderLines;  // the first exchange's head, then what came of the retry's
  std::string Body;       // the body bytes of the last exchange (the retry's when there was one)
  // Every exchange made: one, or two with a retry; a session's request sent
  // again on a fresh connection has the attempt that failed before it.
  std::vector<TExchangeRecord> Exchanges;
  // Why there is no answer (the first exchange's failure), why the retry
  // failed, or CredentialsRefused when the retry got 401 too; None otherwise.
  TFailure Failure;
  // Set when credentials left unprotected: Basic over plain http, or an
  // answer to a server whose certificate did not verify. Words for the user.
  std::string CredentialWarning;
};

// Who the request goes out as; nobody when not Enabled.
struct TRequestCredentials {
  bool Enabled = false;
  std::string Username;
  std::string Password;
};

// The one runner: sends the request, answering the server's strongest
// challenge once when credentials are given, and hands back all of it.
// Move the request in when its body is large: the body is then held once,
// by the exchanges and their records together.
TQueryResult RunRequest(TRequest request, const TRequestCredentials& credentials, const TQueryOptions& options = {});

// "Credentials for NAME were refused".
std::string CredentialsRefusedText(const std::string& username);

// The interface outside callers have always used (query/public_api.cpp):
// nothing of the program calls it. Runs the query and hands back all of it.
TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options = {});

// Runs the query. statusCode, statusText and bodyLines are assigned and the
// response header lines appended to headerLines only when the first exchange
// delivered a response; otherwise all four keep their values. A retry counts
// here only when it is answered with something other than 401.
void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText, TLineList& bodyLines,
              TLineList& headerLines);

}  // namespace halvorn

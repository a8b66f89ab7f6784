#pragma once
// The query engine: the query request record, the query catalogue and
// RunQuery, which sends one query (with Basic credentials up front over
// https only, and at most one retry answering the server's challenge) and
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

namespace halvorn {

// One query as the main window describes it. The engine receives it by value,
// never writes to it and reads CustomLines only during the call.
struct HTTPrequestType {
  std::string URL;                   // as typed; passed to the transport unchanged
  std::uint16_t QueryIndex = 0;      // catalogue number 0..10; anything else counts as 0
  std::string Username;
  std::string Password;
  bool AuthEnabled = false;
  const TLineList* CustomLines = nullptr;  // read only for the custom query (10)
};

// Catalogue numbers with a meaning of their own.
inline constexpr std::uint16_t kQueryHead = 0;
inline constexpr std::uint16_t kQueryCustom = 10;

// Content type of a query body. The bodies are XML; the transport's own
// default ("text/html") would label them as HTML, which WebDAV servers may
// refuse.
inline constexpr std::string_view kQueryBodyMimeType = "application/xml; charset=utf-8";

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

// Settings of a run that the window does not change but the command line may.
struct TQueryOptions {
  std::int32_t Timeout = 90000;  // milliseconds per wait, as the transport's default
  std::string CAFile;            // empty: the bundle the transport finds itself
  // Sent as the body exactly as it stands, in place of the catalogue's body
  // lines (the command line's --data); none when empty.
  std::optional<std::string> ExactBody;
  // Raised from another thread, it ends the running exchange (failure kind
  // Cancelled); may be left unset.
  const TCancelSignal* Cancel = nullptr;
  // Where the running exchange stands, for a status line; may be left unset.
  TNetProgress* Progress = nullptr;
  // The proxy: by default the environment's (http_proxy, https_proxy, ...).
  TProxySettings Proxy;
  // Called on the running thread when an answer's head is complete, before
  // its body (once per exchange; a retry's head follows the first's).
  std::function<void(const TLineList&, std::int32_t, const std::string&)> OnHead;
};

// Everything a run of a query produced.
struct TQueryResult {
  bool Answered = false;         // the first exchange delivered a response
  std::uint32_t StatusCode = 0;  // of the exchange that counts
  std::string StatusText;
  TLineList HeaderLines;         // the first exchange's head, then the retry's when the retry counts
  std::string Body;              // the body bytes of the exchange that counts
  std::vector<TExchangeRecord> Exchanges;  // every exchange made: one, or two with a retry
  // Why there is no answer (the first exchange's failure); None when Answered.
  TFailureKind Failure = TFailureKind::None;
  std::string FailureText;
};

// Runs the query and hands back all of it.
TQueryResult RunQueryDetailed(const HTTPrequestType& request, const TQueryOptions& options = {});

// Runs the query. statusCode, statusText and bodyLines are assigned and the
// response header lines appended to headerLines only when the first exchange
// delivered a response; otherwise all four keep their values.
void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText,
              TLineList& bodyLines, TLineList& headerLines);

}  // namespace halvorn

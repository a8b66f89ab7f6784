#pragma once
// The query engine: the query request record, the query catalogue and
// RunQuery, which sends one query (with pre-emptive Basic credentials and at
// most one Digest retry) and hands back the answer of the exchange that counts.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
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

// Runs the query. statusCode, statusText and bodyLines are assigned and the
// response header lines appended to headerLines only when the first exchange
// delivered a response; otherwise all four keep their values.
void RunQuery(HTTPrequestType request, std::uint32_t& statusCode, std::string& statusText,
              TLineList& bodyLines, TLineList& headerLines);

}  // namespace halvorn

namespace halvorn {

// What a query came to, for callers that show more than RunQuery's four
// outputs: the body's exact bytes, and why no answer came.
struct TQueryOutcome {
  bool Answered = false;  // the first exchange delivered a response
  std::uint32_t StatusCode = 0;
  std::string StatusText;
  TLineList HeaderLines;  // of both responses after a retry
  std::string Body;       // as received
  // When not answered: the transport's error code (0 when a connection was
  // made but no status line came) and, for TLS, the library's reason.
  int Error = 0;
  std::string ErrorDetail;
  std::int32_t Timeout = 0;  // the wait that applied, in milliseconds
};

// How a caller watches and steers one query; every member may be left unset.
struct TQueryControl {
  const TCancelSignal* Cancel = nullptr;  // raised: the exchange ends with kErrCancelled
  TNetProgress* Progress = nullptr;
  std::int32_t Timeout = 90000;  // milliseconds per wait for the server
};

// RunQuery with its outcome in one record.
void RunQuery(const HTTPrequestType& request, TQueryOutcome& outcome, const TQueryControl& control);

}  // namespace halvorn

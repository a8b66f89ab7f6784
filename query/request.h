#pragma once
// One request as every front end describes it (the catalogue, the window's
// request editor, the command line, the discovery walk), built in one place
// and sent by the one runner.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/text.h"
#include "http/url.h"
#include "query/request_draft.h"

namespace halvorn {

struct TRequest {
  std::string Method;     // goes on the request line as the transport writes it
  TUrl Url;               // read once where the user's text entered; its Text names the exchange
  TLineList HeaderLines;  // after the transport's own lines, each as it stands
  std::string Body;       // sent byte for byte; none when empty
  std::string ContentType = std::string(kQueryBodyMimeType);  // labels a body; empty: no Content-Type line
  std::string Version = "1.0";                                // "1.0" or "1.1"
};

// A built-in query by its catalogue number (query/catalogue.h); for the
// custom query (10) the lines are method, header line, then body lines, as
// the original custom-query dialog gave them (fewer than two: query 0).
struct TCatalogueSource {
  std::uint16_t QueryIndex = 0;
  const TLineList* CustomLines = nullptr;
};

// The command line's -X, -H and --data: PROPFIND with "Depth: 0" for what is
// not given; a Content-Type line labels the body.
struct TCommandLineSource {
  std::string Method;
  TLineList HeaderLines;
  std::string Body;  // the --data bytes, a file's already read
};

// A step of the discovery walk: one method, an optional Depth, an XML body.
struct TWalkSource {
  std::string Method;
  std::string Depth;  // empty: no Depth line
  std::string Body;
};

// A request kept as its own lines (a request file): sent as written, a
// Content-Type line labelling the body.
struct TStoredRequest {
  std::string Method;
  TLineList HeaderLines;  // in order, repeats kept
  std::string Body;
  std::string Version = "1.1";
  bool operator==(const TStoredRequest&) const = default;
};

// The window's plain request: the method alone to the URL as typed, with no
// header line of its own and no body.
struct TPlainSource {
  std::string Method = "GET";
};

// The request editor's draft whose body is a file's bytes, read when
// sending, in place of the editor's text; the draft's Content-Type labels it.
struct TFileBodySource {
  TRequestDraft Draft;
  std::string Body;
};

// The next hop of a redirect: the answered request again, to the Location.
// To another origin no credential line goes with it; AsGet (a 303 to a method
// other than GET and HEAD) asks with GET and no body.
struct TRedirectSource {
  TRequest Previous;
  bool OtherOrigin = false;
  bool AsGet = false;
};

using TRequestSource = std::variant<TCatalogueSource, TRequestDraft, TCommandLineSource, TWalkSource, TStoredRequest,
                                    TPlainSource, TFileBodySource, TRedirectSource>;

// The one request builder: the request a source describes, to the URL as read.
TRequest BuildRequest(const TRequestSource& source, TUrl url);

// Why the method cannot go on a request line, in words; empty when it can.
// A method is an RFC 9110 token: visible ASCII other than the delimiters.
std::string MethodError(std::string_view method);
// Why a header line cannot be sent, in words; empty when it can: a token
// name, a colon, and a value with no control byte other than tab.
std::string HeaderLineError(std::string_view line);
// The first of the two above for the whole request, with the Content-Type.
std::string RequestError(const TRequest& request);

}  // namespace halvorn

#pragma once
// The request editor's draft (query/request_draft.h) as the editor starts
// and previews it. No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "http/url.h"
#include "query/request.h"
#include "query/request_draft.h"

namespace halvorn {

// The methods the editor offers, most used by this tool first.
inline constexpr std::string_view kEditorMethods[] = {"PROPFIND",  "REPORT", "SEARCH", "GET",    "HEAD",
                                                      "OPTIONS",   "POST",   "PUT",    "DELETE", "MKCOL",
                                                      "PROPPATCH", "COPY",   "MOVE",   "LOCK",   "UNLOCK"};
// The Depth choices; the last means no Depth line.
inline constexpr std::string_view kEditorDepths[] = {"0", "1", "infinity", ""};

// Why the draft cannot be sent, in words; empty when it can.
std::string DraftError(const TRequestDraft& draft);
// The built-in query as a draft to start editing from (the custom query's
// number gives the default draft). The catalogue's lines end in CR LF.
TRequestDraft DraftOfCatalogue(std::uint16_t queryIndex);
// The lines the transport adds by itself that go out beside the draft's own
// (a row of the same name takes a line's place), the request line first,
// for the editor to show (host and port as the URL gives them; localhost
// when the editor was opened without one). fileBodySize is the size of the
// draft's body file, whose bytes then take the text's place.
TLineList TransportLines(const TRequestDraft& draft, const TUrl& url,
                         std::optional<std::uint64_t> fileBodySize = std::nullopt);

// The Content-Type a file's name suggests for its bytes as a request body:
// vCards, calendars, XML, JSON, HTML and plain text by their extensions,
// application/octet-stream for any other.
std::string ContentTypeForFileName(std::string_view fileName);

// Reads a body file whole into bytes: empty on success, else why not, in
// words (missing, unreadable, larger than limit bytes).
std::string ReadBodyFile(const std::string& path, std::uint64_t limit, std::string& bytes);

// The request the draft describes, to url, a body file's bytes (at most
// limit, read now) in place of the text: empty on success, else why not,
// in words.
std::string BuildDraftRequest(const TRequestDraft& draft, TUrl url, std::uint64_t limit, TRequest& request);

}  // namespace halvorn

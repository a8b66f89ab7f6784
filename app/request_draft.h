#pragma once
// What the request editor holds: the method, the Depth choice, the header
// rows, the body text with its line ends and label, and the HTTP version;
// and the request it makes. No Qt here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/request.h"

namespace halvorn {

struct THeaderRow {
  std::string Name;
  std::string Value;
  bool operator==(const THeaderRow&) const = default;
};

struct TRequestDraft {
  std::string Method = "PROPFIND";
  std::string Depth = "0";       // "0", "1", "infinity"; empty: no Depth line
  std::vector<THeaderRow> Rows;  // sent in this order after the Depth line; empty rows skipped
  std::string Text =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";  // the body as the editor holds it: lines ended by LF
  bool CrLf = false;                                  // each LF of Text goes out as CR LF
  std::string ContentType = std::string(kQueryBodyMimeType);
  bool Http11 = false;
  bool operator==(const TRequestDraft&) const = default;
};

// The methods the editor offers, most used by this tool first.
inline constexpr std::string_view kEditorMethods[] = {"PROPFIND",  "REPORT", "SEARCH", "GET",    "HEAD",
                                                      "OPTIONS",   "POST",   "PUT",    "DELETE", "MKCOL",
                                                      "PROPPATCH", "COPY",   "MOVE",   "LOCK",   "UNLOCK"};
// The Depth choices; the last means no Depth line.
inline constexpr std::string_view kEditorDepths[] = {"0", "1", "infinity", ""};

// The body bytes: Text with its LFs as CR LF when CrLf; nothing added.
std::string DraftBody(const TRequestDraft& draft);
// The request to the URL that the draft describes.
TRequest RequestFromDraft(const TRequestDraft& draft, std::string_view urlText);
// Why the draft cannot be sent, in words; empty when it can.
std::string DraftError(const TRequestDraft& draft);
// The built-in query as a draft to start editing from (the custom query's
// number gives the default draft). The catalogue's lines end in CR LF.
TRequestDraft DraftOfCatalogue(std::uint16_t queryIndex);
// The lines the transport adds by itself ahead of the draft's own, for the
// editor to show (host and port as the URL gives them).
TLineList TransportLines(const TRequestDraft& draft, std::string_view urlText);

}  // namespace halvorn

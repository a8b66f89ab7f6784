#pragma once
// What the request editor holds: the method, the Depth choice, the header
// rows, the body text with its line ends and label, and the HTTP version.
// One of the sources the request builder reads (query/request.h).
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

// Content type of a query body. The catalogue's bodies are XML; the
// transport's own default ("text/html") would label them as HTML, which
// WebDAV servers may refuse.
inline constexpr std::string_view kQueryBodyMimeType = "application/xml; charset=utf-8";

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
  // A file whose bytes are the body in place of Text, read when sending;
  // empty: Text is the body.
  std::string BodyFile;
  // The URL as the editor's field holds it when it was changed there; empty:
  // the URL the editor was opened with. Not part of what is remembered.
  std::string UrlText;
  bool operator==(const TRequestDraft&) const = default;
};

// The body bytes: Text with its LFs as CR LF when CrLf; nothing added.
std::string DraftBody(const TRequestDraft& draft);

}  // namespace halvorn

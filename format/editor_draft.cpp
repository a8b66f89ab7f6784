#include "format/editor_draft.h"

#include "http/httpsend.h"
#include "query/catalogue.h"
#include "query/query.h"

namespace halvorn {

std::string DraftError(const TRequestDraft& draft) { return RequestError(BuildRequest(draft, TUrl{})); }

TRequestDraft DraftOfCatalogue(std::uint16_t queryIndex) {
  TRequestDraft draft;
  if (queryIndex >= kQueryCustom) return draft;
  const TCatalogueEntry& entry = Catalogue()[queryIndex];
  draft.Method = entry.Method;
  draft.Depth = entry.Header.empty() ? std::string() : std::string(entry.Header.substr(entry.Header.find(' ') + 1));
  if (draft.Depth == "Infinity") draft.Depth = "infinity";
  draft.Text.clear();
  for (const std::string_view line : entry.Body) {
    draft.Text += line.substr(0, line.find('\r'));
    draft.Text += '\n';
  }
  draft.CrLf = !entry.Body.empty();
  return draft;
}

TLineList TransportLines(const TRequestDraft& draft, const TUrl& url) {
  THTTPSend http;
  http.Protocol = draft.Http11 ? "1.1" : "1.0";
  const TRequest request = BuildRequest(draft, url.Text.empty() ? ReadUrl("http://localhost/", kRequestUrl) : url);
  http.MimeType = request.ContentType;
  if (!request.Body.empty()) http.Document.Write(request.Body);
  return TransportLinesOfHead(request.Url, http.HeadSettings(request.Method, request.Url, !request.Body.empty()),
                              request.HeaderLines);
}

}  // namespace halvorn

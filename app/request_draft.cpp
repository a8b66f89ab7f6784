/*
 * Turns the request editor's draft into a request, and a catalogue query into a draft.
 * RequestFromDraft is the centre: DraftError and TransportLines both build their request through
 * it, so what is checked and what is shown follow the same rules. Line ends stay LF inside a draft
 * and become CR LF only in DraftBody.
 */
#include "app/request_draft.h"

#include "http/httpsend.h"
#include "query/catalogue.h"
#include "query/query.h"

namespace halvorn {

std::string DraftBody(const TRequestDraft& draft) {
  if (!draft.CrLf) return draft.Text;
  std::string body;
  // A guess of one line break per 16 bytes; with more breaks the string simply grows.
  body.reserve(draft.Text.size() + draft.Text.size() / 16);
  for (const char c : draft.Text) {
    // Puts a CR before every LF without looking at what precedes it, so Text must hold bare LFs: a
    // CR LF in it would go out as CR CR LF.
    if (c == '\n') body += '\r';
    body += c;
  }
  return body;
}

TRequest RequestFromDraft(const TRequestDraft& draft, std::string_view urlText) {
  TRequest request = RequestFor(urlText);
  request.Method = draft.Method;
  if (!draft.Depth.empty()) request.HeaderLines.push_back("Depth: " + draft.Depth);
  for (const THeaderRow& row : draft.Rows) {
    // Only a row with both fields empty is dropped; a name without a value still makes a header
    // line.
    if (row.Name.empty() && row.Value.empty()) continue;
    request.HeaderLines.push_back(row.Name + ": " + row.Value);
  }
  request.Body = DraftBody(draft);
  request.ContentType = draft.ContentType;
  TakeContentType(request);
  request.Version = draft.Http11 ? "1.1" : "1.0";
  return request;
}

std::string DraftError(const TRequestDraft& draft) {
  // The URL is fixed, so the answer depends on the draft alone.
  return RequestError(RequestFromDraft(draft, "http://localhost/"));
}

TRequestDraft DraftOfCatalogue(std::uint16_t queryIndex) {
  TRequestDraft draft;
  // Only numbers below kQueryCustom are looked up in the catalogue.
  if (queryIndex >= kQueryCustom) return draft;
  const TCatalogueEntry& entry = Catalogue()[queryIndex];
  draft.Method = entry.Method;
  // Keeps what follows the first space: "Depth: 1" gives "1". An entry without a header clears the
  // draft's default depth, so no Depth line is sent.
  draft.Depth = entry.Header.empty() ? std::string() : std::string(entry.Header.substr(entry.Header.find(' ') + 1));
  // The editor's list of choices spells this value in lower case.
  if (draft.Depth == "Infinity") draft.Depth = "infinity";
  draft.Text.clear();
  for (const std::string_view line : entry.Body) {
    // Cuts the line at its CR; without one, find returns npos and the whole line stays. The CrLf
    // flag below makes DraftBody put the CR back.
    draft.Text += line.substr(0, line.find('\r'));
    draft.Text += '\n';
  }
  draft.CrLf = !entry.Body.empty();
  return draft;
}

TLineList TransportLines(const TRequestDraft& draft, std::string_view urlText) {
  THTTPSend http;
  http.Protocol = draft.Http11 ? "1.1" : "1.0";
  const TRequest request = RequestFromDraft(draft, urlText.empty() ? "http://localhost/" : urlText);
  http.MimeType = request.ContentType;
  if (!request.Body.empty()) http.Document.Write(request.Body);
  // Only composes the head; nothing is sent here. The draft's own HeaderLines are not handed to
  // http, so they do not appear among the lines returned.
  http.ComposeHead(request.Method, request.Url, !request.Body.empty());
  http.Headers.pop_back();  // the blank line that ends the head
  return http.Headers;
}

}  // namespace halvorn

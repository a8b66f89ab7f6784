/*
 * Turns each kind of request source into one TRequest and, as a separate step, says in words why a
 * request cannot be sent. BuildRequest starts from a default TRequest, stores the URL and lets
 * std::visit pick the Fill overload for the source's type; a field that overload leaves alone
 * keeps its default, such as version 1.0. The overloads that call TakeContentType set the body
 * first, since that step does nothing while the body is empty. Building reports no error, so a
 * caller learns of a bad method, header line or version only by passing the finished request to
 * RequestError.
 */
#include "query/request.h"

#include <cstdio>

#include <algorithm>

#include "http/credential_mask.h"
#include "http/request_head.h"
#include "query/query.h"

namespace halvorn {

namespace {

// RFC 9110 section 5.6.2: tchar.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The view ends before the literal's terminating NUL, so a NUL byte is not found here and counts
  // as no token character.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string ByteName(char c) {
  // Where char is signed, a byte such as 0xE9 is negative; without the cast it would compare as
  // below 0x20 and be called a control byte.
  const auto byte = static_cast<unsigned char>(c);
  if (byte == ' ') return "a blank";
  if (byte > 0x20 && byte < 0x7f) return std::string("\"") + c + "\"";
  char code[32];
  std::snprintf(code, sizeof code, "%s 0x%02X", byte < 0x20 || byte == 0x7f ? "the control byte" : "the byte",
                static_cast<unsigned>(byte));
  return code;
}

bool IsValueByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes from 0x80 up pass, so UTF-8 values are accepted. CR and LF do not, so a value cannot end
  // its line and start another.
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

// Moves a Content-Type line of the header lines (the last one, when
// several) into ContentType, so that the body is labelled once, on the
// transport's line. Without a body the transport writes no label, so the
// line then goes out as the user wrote it.
void TakeContentType(TRequest& request) {
  if (request.Body.empty()) return;
  TLineList kept;
  for (std::string& line : request.HeaderLines) {
    // The 13 below is the length of "Content-Type:". A line "content-type: text/plain" leaves
    // "text/plain" in ContentType, and a line without a value leaves it empty, which means no
    // label at all.
    if (StartsWithNoCase(line, "Content-Type:"))
      request.ContentType = Trim(std::string_view(line).substr(13));
    else
      kept.push_back(std::move(line));
  }
  request.HeaderLines = std::move(kept);
}

void Fill(TRequest& request, const TCatalogueSource& source) {
  const TCatalogueQuery query = CatalogueQuery(source.QueryIndex, source.CustomLines);
  request.Method = query.Method;
  request.HeaderLines = query.HeaderLines;
  request.Body = LinesToText(query.BodyLines);
}

void Fill(TRequest& request, const TRequestDraft& draft) {
  request.Method = draft.Method;
  // A Depth row of the user's takes the place of the Depth choice's line.
  const bool depthRow =
      std::ranges::any_of(draft.Rows, [](const THeaderRow& row) { return UpperCase(Trim(row.Name)) == "DEPTH"; });
  if (!draft.Depth.empty() && !depthRow) request.HeaderLines.push_back("Depth: " + draft.Depth);
  for (const THeaderRow& row : draft.Rows) {
    // Only a row with both cells empty is dropped. A value without a name goes on as ": value",
    // which HeaderLineError then reports as having no name.
    if (row.Name.empty() && row.Value.empty()) continue;
    request.HeaderLines.push_back(row.Name + ": " + row.Value);
  }
  request.Body = DraftBody(draft);
  request.ContentType = draft.ContentType;
  TakeContentType(request);
  request.Version = draft.Http11 ? "1.1" : "1.0";
}

void Fill(TRequest& request, const TPlainSource& source) { request.Method = source.Method; }

void Fill(TRequest& request, const TFileBodySource& source) {
  Fill(request, source.Draft);
  request.Body = source.Body;
  // The draft's own Fill judged by the editor's text: with that text empty, a Content-Type row
  // stayed among the header lines. Now that the file's bytes are the body, this second pass moves
  // the row into ContentType.
  TakeContentType(request);
}

// Lines that name the user to a server or carry its session.
bool IsCredentialLine(std::string_view line) {
  return IsCredentialHeaderLine(line) || StartsWithNoCase(line, "Cookie:");
}

void Fill(TRequest& request, const TRedirectSource& source) {
  const TRequest& previous = source.Previous;
  request.Method = source.AsGet ? "GET" : previous.Method;
  request.Version = previous.Version;
  request.ContentType = previous.ContentType;
  if (!source.AsGet) request.Body = previous.Body;
  for (const std::string& line : previous.HeaderLines) {
    if (source.OtherOrigin && IsCredentialLine(line)) continue;
    // What described the body goes with it.
    if (source.AsGet && (StartsWithNoCase(line, "Content-") || StartsWithNoCase(line, "Depth:"))) continue;
    request.HeaderLines.push_back(line);
  }
}

void Fill(TRequest& request, const TCommandLineSource& source) {
  request.Method = source.Method.empty() ? "PROPFIND" : source.Method;
  // One given line of any kind replaces the whole default list, so "Depth: 0" is not added beside
  // it.
  request.HeaderLines = source.HeaderLines.empty() ? TLineList{"Depth: 0"} : source.HeaderLines;
  request.Body = source.Body;
  TakeContentType(request);
}

void Fill(TRequest& request, const TWalkSource& source) {
  request.Method = source.Method;
  if (!source.Depth.empty()) request.HeaderLines = {"Depth: " + source.Depth};
  request.Body = source.Body;
}

void Fill(TRequest& request, const TStoredRequest& stored) {
  request.Method = stored.Method;
  request.HeaderLines = stored.HeaderLines;
  request.Body = stored.Body;
  request.ContentType.clear();  // only a line of its own labels the body
  TakeContentType(request);
  request.Version = stored.Version;
}

}  // namespace

std::string DraftBody(const TRequestDraft& draft) {
  if (!draft.CrLf) return draft.Text;
  std::string body;
  body.reserve(draft.Text.size() + draft.Text.size() / 16);
  for (const char c : draft.Text) {
    // Each LF gets a CR, even one that already follows a CR: "a\r\n" would become "a\r\r\n". Text
    // must therefore end its lines with LF alone.
    if (c == '\n') body += '\r';
    body += c;
  }
  return body;
}

TRequest BuildRequest(const TRequestSource& source, TUrl url) {
  TRequest request;
  request.Url = std::move(url);
  std::visit([&request](const auto& from) { Fill(request, from); }, source);
  return request;
}

std::string MethodError(std::string_view method) {
  if (method.empty()) return "The method is empty.";
  for (const char c : method) {
    if (!IsTokenChar(c))
      return "The method \"" + std::string(method) + "\" holds " + ByteName(c) +
             "; a method is letters, digits and !#$%&'*+-.^_`|~ only.";
  }
  return {};
}

std::string HeaderLineError(std::string_view line) {
  const auto colon = line.find(':');
  // Without a colon this is the whole line, because substr clips npos; the next test refuses that
  // case before the name is used.
  const std::string_view name = line.substr(0, colon);
  if (colon == std::string_view::npos || name.empty())
    return "The header line \"" + std::string(line) + "\" has no name before a colon.";
  for (const char c : name) {
    if (!IsTokenChar(c)) return "The header name \"" + std::string(name) + "\" holds " + ByteName(c) + ".";
  }
  for (const char c : line.substr(colon + 1)) {
    if (!IsValueByte(c)) return "The value of the header \"" + std::string(name) + "\" holds " + ByteName(c) + ".";
  }
  return {};
}

std::string RequestError(const TRequest& request) {
  if (std::string why = MethodError(request.Method); !why.empty()) return why;
  for (const std::string& line : request.HeaderLines) {
    if (std::string why = HeaderLineError(line); !why.empty()) return why;
  }
  for (const char c : request.ContentType) {
    if (!IsValueByte(c)) return "The Content-Type holds " + ByteName(c) + ".";
  }
  if (request.Version != "1.0" && request.Version != "1.1") return "HTTP/" + request.Version + " is not spoken here.";
  return HeadLinesError(request.HeaderLines, request.Body.size(), request.Version);
}

}  // namespace halvorn

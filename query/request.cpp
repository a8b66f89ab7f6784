/*
 * Builds the common part of a request from its URL and checks, before sending, that its pieces can
 * stand in an HTTP head. The checks go byte by byte and return a sentence for the user, with an
 * empty string meaning no objection. RequestError runs them in a fixed order and stops at the
 * first objection, so the user sees one problem at a time.
 */
#include "query/request.h"

#include <cstdio>

#include "http/httpsend.h"

namespace halvorn {

namespace {

// RFC 9110 section 5.6.2: tchar.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string ByteName(char c) {
  // Where char is signed, 0xC3 would be negative and pass for a control byte; as unsigned it is
  // named "the byte 0xC3", while a line feed gives "the control byte 0x0A".
  const auto byte = static_cast<unsigned char>(c);
  if (byte == ' ') return "a blank";
  if (byte > 0x20 && byte < 0x7f) return std::string("\"") + c + "\"";
  char code[32];
  std::snprintf(code, sizeof code, "%s 0x%02X", byte < 0x20 || byte == 0x7f ? "the control byte" : "the byte",
                static_cast<unsigned>(byte));
  return code;
}

// Bytes from 0x80 up pass, so UTF-8 text is allowed; CR and LF do not, so a value cannot begin a
// further header line.
bool IsValueByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

}  // namespace

// Method stays empty here, and MethodError refuses it until the caller fills it in.
TRequest RequestFor(std::string_view urlText) {
  TRequest request;
  request.UrlText = std::string(urlText);
  request.Url = SplitUrl(urlText);
  return request;
}

void TakeContentType(TRequest& request) {
  TLineList kept;
  for (std::string& line : request.HeaderLines) {
    // The 13 below is the length of "Content-Type:". A line with nothing after the colon leaves
    // ContentType empty, which means no such line is sent.
    if (StartsWithNoCase(line, "Content-Type:"))
      request.ContentType = Trim(std::string_view(line).substr(13));
    else
      kept.push_back(std::move(line));
  }
  request.HeaderLines = std::move(kept);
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
  // Without a colon the position is npos and the name is the whole line, which the next test
  // refuses along with a line like ":x".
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
  // A type moved out by TakeContentType is no longer among the header lines, so its bytes are
  // checked here.
  for (const char c : request.ContentType) {
    if (!IsValueByte(c)) return "The Content-Type holds " + ByteName(c) + ".";
  }
  if (request.Version != "1.0" && request.Version != "1.1") return "HTTP/" + request.Version + " is not spoken here.";
  return {};
}

}  // namespace halvorn

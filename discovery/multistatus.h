#pragma once
// Reads a WebDAV multistatus body (RFC 4918 section 14.16) into responses
// and their properties. Element names are "namespace|local", as in
// "DAV:|href" or "urn:ietf:params:xml:ns:carddav|addressbook".
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorn {

inline constexpr std::string_view kDavNs = "DAV:";
inline constexpr std::string_view kCardDavNs = "urn:ietf:params:xml:ns:carddav";
inline constexpr std::string_view kCalDavNs = "urn:ietf:params:xml:ns:caldav";
inline constexpr std::string_view kCalendarServerNs = "http://calendarserver.org/ns/";

struct TPropfindElement {
  std::string Name;                                             // "namespace|local"
  std::vector<std::pair<std::string, std::string>> Attributes;  // local name, value
  std::string Attribute(std::string_view name) const;
};

struct TPropfindProperty {
  std::string Name;                        // "namespace|local"
  int Status = 200;                        // of the propstat that holds it
  std::string Text;                        // its text, trimmed; the text of every element within
  std::vector<std::string> Hrefs;          // every DAV:href within, in order
  std::vector<TPropfindElement> Elements;  // every element within, in document order
  bool Contains(std::string_view elementName) const;
};

struct TPropfindResponse {
  std::string Href;
  int Status = 0;  // the response's own status line, when it has one
  std::vector<TPropfindProperty> Properties;
  // The property of that name when the server gave it with a 2xx status.
  const TPropfindProperty* Found(std::string_view name) const;
};

// Why a body could not be read: it breaks the XML rules, or it is no text the
// reader takes (binary bytes, entity declarations, nesting or memory past the
// reader's bounds).
enum class TReadProblem { None, NotWellFormed, Unreadable };

struct TPropfindResult {
  std::vector<TPropfindResponse> Responses;
  TReadProblem Problem = TReadProblem::None;
  std::string Error;  // why the body could not be read, in words; empty when it could
};

// Elements nested deeper than this make a body unreadable: a multistatus
// needs about ten levels, and each open level costs the parser memory.
inline constexpr std::size_t kMaxXmlDepth = 64;
// The most the reader holds at once, the parser's memory and what it keeps,
// for a body of the given size: a small multiple of the body, since what it
// keeps is the body's text in another form.
std::size_t ReaderMemoryLimit(std::size_t bodySize);

TPropfindResult ReadMultistatus(std::string_view body);

// "namespace|local" for the names above.
std::string QName(std::string_view ns, std::string_view local);

}  // namespace halvorn

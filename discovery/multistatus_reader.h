#pragma once
// The one reader of WebDAV multistatus bodies (RFC 4918 section 14.16): it
// streams a 207 body through expat, a piece at a time, and hands over each
// response as soon as its end is read. Discover, the checks and the window's
// tree all read their 207 answers through it. Text is UTF-8 as read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

inline constexpr std::string_view kDavNs = "DAV:";
inline constexpr std::string_view kCardDavNs = "urn:ietf:params:xml:ns:carddav";
inline constexpr std::string_view kCalDavNs = "urn:ietf:params:xml:ns:caldav";
inline constexpr std::string_view kCalendarServerNs = "http://calendarserver.org/ns/";

// "namespace|local", as in "DAV:|href" or "urn:ietf:params:xml:ns:carddav|addressbook".
std::string QName(std::string_view ns, std::string_view local);
// The same name as people read it: "{DAV:}getetag", or the local name alone
// when it has no namespace.
std::string ClarkName(std::string_view qname);

struct TDavAttribute {
  std::string Namespace;  // empty for an attribute without a prefix
  std::string Name;       // local name
  std::string Value;
};

// An element within a property's value.
struct TDavElement {
  std::string Namespace;
  std::string Name;  // local name
  std::vector<TDavAttribute> Attributes;
  std::string Text;  // the text directly inside it, untrimmed, CDATA and references resolved
  bool Is(std::string_view ns, std::string_view local) const { return Namespace == ns && Name == local; }
  // The value of the attribute of that local name; empty when there is none.
  std::string Attribute(std::string_view local) const;
};

struct TDavProperty {
  std::string Namespace;
  std::string Name;  // local name
  // Its text, trimmed, when it holds no element; else the elements within
  // as compact XML with the server's prefixes ("<D:href>/a/</D:href>"),
  // text that is only whitespace left out.
  std::string Value;
  std::vector<TDavElement> Elements;  // every element within, in document order
  // Its text, trimmed: the value, or the text of every element within.
  std::string Text() const;
};

struct TDavPropstat {
  std::string Status;  // the status line as sent, trimmed ("HTTP/1.1 200 OK")
  std::vector<TDavProperty> Properties;
};

struct TDavResponse {
  std::vector<std::string> Hrefs;  // trimmed, as sent
  std::string Status;              // a response-wide status line, when the server gave one
  std::vector<TDavPropstat> Propstats;
};

// Why a body could not be read: it breaks the XML rules, or it is no text the
// reader takes (binary bytes, entity declarations, nesting or memory past the
// reader's bounds).
enum class TReadProblem { None, NotWellFormed, Unreadable };

struct TMultistatus {
  std::string Root;  // the root element, "namespace|local"; empty when none was read
  std::vector<TDavResponse> Responses;
  std::size_t HrefCount = 0;
  std::size_t FailedPropstats = 0;  // propstats whose status is not 2xx
  TReadProblem Problem = TReadProblem::None;
  std::string Error;     // why the body could not be read, in words; empty when it could
  bool Stopped = false;  // the taker ended the reading
  // Responses are read only within a DAV:multistatus root.
  bool IsMultistatus() const;
};

// Elements nested deeper than this make a body unreadable: a multistatus
// needs about ten levels, and each open level costs the parser memory.
inline constexpr std::size_t kMaxXmlDepth = 64;
// The most the reader holds at once, the parser's memory and what it hands
// over, for a body of the given size: a small multiple of the body, since
// what it hands over is the body's text in another form.
std::size_t ReaderMemoryLimit(std::size_t bodySize);

// Reads body, handing each response to take as soon as it is read (and the
// one still open when the reading ends early); the reading stops when take
// returns false. The result holds no responses, only the counts and why
// the reading ended.
TMultistatus StreamMultistatus(std::string_view body, const std::function<bool(TDavResponse&&)>& take);
// The same, keeping every response.
TMultistatus ReadMultistatusModel(std::string_view body);

// Bytes of the body, by place: the index keeps these instead of copies.
struct TByteSpan {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
  std::string_view Of(std::string_view body) const;
  bool Within(std::size_t bodySize) const { return Offset <= bodySize && Length <= bodySize - Offset; }
  bool operator==(const TByteSpan&) const = default;
};

// One response as a place in the body, for a view that shows a few of
// many: the text it shows is read from the body when it is shown.
struct TIndexedResponse {
  enum : std::uint8_t {
    kHrefAsSent = 1,    // the first href's bytes are its text (no reference, CDATA or markup)
    kStatusAsSent = 2,  // the same for the response-wide status line
    kAddressData = 4,   // it carries a CardDAV address-data property
    kCut = 8,           // the reading ended inside it
  };
  TByteSpan Whole;   // the response element, start tag to end tag
  TByteSpan Href;    // the first href's text, trimmed
  TByteSpan Status;  // the response-wide status line's text, trimmed
  // What a piece of the body needs before it to read alone: the prologue
  // with the root's start tag, then any start tag between root and
  // response. Shared by the responses that have the same.
  std::shared_ptr<const std::vector<TByteSpan>> Context;
  std::uint32_t Hrefs = 0;
  std::uint32_t Propstats = 0;
  std::uint32_t FailedPropstats = 0;
  std::uint8_t Flags = 0;
  bool Has(std::uint8_t flag) const { return (Flags & flag) != 0; }
};

// Reads body as StreamMultistatus does, within the same bounds, but hands
// each response over as its place in the body, copying no property.
TMultistatus StreamMultistatusIndex(std::string_view body, const std::function<bool(TIndexedResponse&&)>& take);
// The response at that place read whole, as StreamMultistatus reads it.
TDavResponse ReadIndexedResponse(std::string_view body, const TIndexedResponse& at);
// Its first href's text, its status line's: from the bytes when they are
// the text, else read whole.
std::string IndexedHref(std::string_view body, const TIndexedResponse& at);
std::string IndexedStatus(std::string_view body, const TIndexedResponse& at);

// The code of a status line ("HTTP/1.1 404 Not Found" -> 404); 0 when none.
int StatusCodeOf(std::string_view statusLine);

}  // namespace halvorn

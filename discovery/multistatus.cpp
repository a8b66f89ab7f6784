// The multistatus reader on expat, with namespace processing so that any
// prefix the server picks reads the same.
#include "discovery/multistatus.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "base/hex.h"
#include "base/text.h"

namespace halvorn {

namespace {

constexpr char kSeparator = '|';

struct TReader {
  TPropfindResult result;
  XML_Parser parser = nullptr;
  std::size_t depth = 0;  // open elements
  std::string text;       // text of the innermost element being read
  // Where we are: depth of the open response, propstat and property (0: none).
  std::size_t responseDepth = 0, propstatDepth = 0, propDepth = 0, propertyDepth = 0;
  std::size_t propstatFirst = 0;  // first property of the open propstat
  std::string propertyText;
  // What the parser and the result hold, against the limit.
  std::size_t held = 0, limit = 0;

  // Ends the reading with the reason; the first reason counts.
  void Refuse(std::string why) {
    if (result.Problem == TReadProblem::None) {
      result.Problem = TReadProblem::Unreadable;
      result.Error = std::move(why);
    }
    XML_StopParser(parser, XML_FALSE);
  }
  // Counts bytes the result keeps; false (and the reading ends) past the limit.
  bool Keep(std::size_t bytes) {
    held += bytes;
    if (held <= limit) return true;
    Refuse(TooLarge());
    return false;
  }
  std::string TooLarge() const {
    return "unreadable: reading it takes more than " + std::to_string(limit >> 20) + " MiB";
  }
};

// The parser's memory comes from here, so that it counts against the same
// limit as the result: each block carries its size in front.
thread_local TReader* tAllocating = nullptr;
constexpr std::size_t kBlockHead = alignof(std::max_align_t);

void* CountedMalloc(std::size_t size) {
  TReader* r = tAllocating;
  if (r != nullptr && r->held + size > r->limit) return nullptr;  // the parser then stops: out of memory
  auto* block = static_cast<unsigned char*>(::operator new(size + kBlockHead, std::nothrow));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  if (r != nullptr) r->held += size;
  return block + kBlockHead;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kBlockHead;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (tAllocating != nullptr) tAllocating->held -= std::min(size, tAllocating->held);
  ::operator delete(block);
}

void* CountedRealloc(void* p, std::size_t size) {
  if (p == nullptr) return CountedMalloc(size);
  std::size_t old = 0;
  std::memcpy(&old, static_cast<unsigned char*>(p) - kBlockHead, sizeof old);
  void* fresh = CountedMalloc(size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, p, std::min(old, size));
  CountedFree(p);
  return fresh;
}

// A control byte that XML 1.0 never allows: the body is binary, not a
// document with a typing error. UTF-16 (with its byte-order mark) holds
// zero bytes rightly.
std::optional<std::size_t> BinaryByteAt(std::string_view body) {
  if (body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF")) return std::nullopt;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
  }
  return std::nullopt;
}

bool Is(const std::string& name, std::string_view local) { return name == QName(kDavNs, local); }

int StatusCode(const std::string& line) {
  // "HTTP/1.1 404 Not Found"
  const std::string trimmed = Trim(line);
  const std::size_t space = trimmed.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(trimmed.c_str() + space + 1);
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<TReader*>(data);
  const std::size_t depth = ++r.depth;
  if (depth > kMaxXmlDepth) {
    r.Refuse("unreadable: elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels");
    return;
  }
  r.text.clear();
  const std::string n = name;
  if (r.propertyDepth != 0) {
    // Counted before it is built: an element may carry any number of attributes.
    std::size_t bytes = sizeof(TPropfindElement) + n.size();
    for (const XML_Char** a = attributes; *a != nullptr; a += 2)
      bytes += sizeof(std::pair<std::string, std::string>) + std::strlen(a[0]) + std::strlen(a[1]);
    if (!r.Keep(bytes)) return;
    TPropfindElement element{n, {}};
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      std::string key = a[0];
      if (const std::size_t bar = key.rfind(kSeparator); bar != std::string::npos) key.erase(0, bar + 1);
      element.Attributes.emplace_back(std::move(key), a[1]);
    }
    r.result.Responses.back().Properties.back().Elements.push_back(std::move(element));
  } else if (r.propDepth != 0 && depth == r.propDepth + 1) {
    if (!r.Keep(sizeof(TPropfindProperty) + n.size())) return;
    r.propertyDepth = depth;
    r.propertyText.clear();
    r.result.Responses.back().Properties.push_back({n, 200, {}, {}, {}});
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && Is(n, "prop")) {
    r.propDepth = depth;
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "propstat")) {
    r.propstatDepth = depth;
    r.propstatFirst = r.result.Responses.back().Properties.size();
  } else if (r.responseDepth == 0 && Is(n, "response")) {
    if (!r.Keep(sizeof(TPropfindResponse))) return;
    r.responseDepth = depth;
    r.result.Responses.emplace_back();
  }
}

void OnEnd(void* data, const XML_Char* name) {
  auto& r = *static_cast<TReader*>(data);
  const std::size_t depth = r.depth--;
  const std::string n = name;
  if (r.propertyDepth != 0) {
    TPropfindProperty& property = r.result.Responses.back().Properties.back();
    if (Is(n, "href") && depth > r.propertyDepth) {
      if (!r.Keep(sizeof(std::string) + r.text.size())) return;
      property.Hrefs.push_back(Trim(r.text));
    }
    r.propertyText += r.text;
    if (depth == r.propertyDepth) {
      if (!r.Keep(r.propertyText.size())) return;
      property.Text = Trim(r.propertyText);
      r.propertyDepth = 0;
    }
  } else if (depth == r.propDepth) {
    r.propDepth = 0;
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && Is(n, "status")) {
    const int status = StatusCode(r.text);
    auto& properties = r.result.Responses.back().Properties;
    for (std::size_t i = r.propstatFirst; i < properties.size(); ++i) properties[i].Status = status;
    r.propstatFirst = properties.size();
  } else if (depth == r.propstatDepth) {
    r.propstatDepth = 0;
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "href")) {
    if (!r.Keep(r.text.size())) return;
    r.result.Responses.back().Href = Trim(r.text);
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && Is(n, "status")) {
    r.result.Responses.back().Status = StatusCode(r.text);
  } else if (depth == r.responseDepth) {
    r.responseDepth = 0;
  }
  r.text.clear();
}

void OnText(void* data, const XML_Char* s, int length) {
  auto& r = *static_cast<TReader*>(data);
  r.text.append(s, static_cast<std::size_t>(length));
}

// An entity declaration is how a few bytes become gigabytes; no server
// needs one to say what a multistatus says.
void OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*,
              const XML_Char*) {
  static_cast<TReader*>(data)->Refuse("unreadable: it declares entities, which no multistatus needs");
}

}  // namespace

std::string QName(std::string_view ns, std::string_view local) {
  std::string name(ns);
  name += kSeparator;
  name += local;
  return name;
}

std::string TPropfindElement::Attribute(std::string_view name) const {
  for (const auto& [key, value] : Attributes)
    if (key == name) return value;
  return {};
}

bool TPropfindProperty::Contains(std::string_view elementName) const {
  for (const TPropfindElement& e : Elements)
    if (e.Name == elementName) return true;
  return false;
}

const TPropfindProperty* TPropfindResponse::Found(std::string_view name) const {
  for (const TPropfindProperty& p : Properties)
    if (p.Name == name && p.Status >= 200 && p.Status < 300) return &p;
  return nullptr;
}

std::size_t ReaderMemoryLimit(std::size_t bodySize) { return (std::size_t{1} << 20) + 8 * bodySize; }

TPropfindResult ReadMultistatus(std::string_view body) {
  TReader reader;
  if (const std::optional<std::size_t> at = BinaryByteAt(body)) {
    reader.result.Problem = TReadProblem::Unreadable;
    reader.result.Error = "unreadable: byte " + std::to_string(*at) + " is a control byte (" +
                          BytesToHex(body.substr(*at, 1), false) + "): binary data, not XML";
    return std::move(reader.result);
  }
  reader.limit = ReaderMemoryLimit(body.size());
  TReader* const outer = tAllocating;
  tAllocating = &reader;
  const XML_Memory_Handling_Suite memory{CountedMalloc, CountedRealloc, CountedFree};
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &memory, &kSeparator);
  if (parser == nullptr) {
    tAllocating = outer;
    reader.result.Problem = TReadProblem::Unreadable;
    reader.result.Error = reader.TooLarge();
    return std::move(reader.result);
  }
  reader.parser = parser;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetEntityDeclHandler(parser, OnEntity);
  // Fed in pieces, so that the parser never copies the whole body.
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t at = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    const std::size_t n = std::min(kPiece, body.size() - at);
    status = XML_Parse(parser, body.data() + at, static_cast<int>(n), at + n == body.size() ? XML_TRUE : XML_FALSE);
    at += n;
  } while (status == XML_STATUS_OK && at < body.size());
  if (status == XML_STATUS_ERROR && reader.result.Problem == TReadProblem::None) {
    const XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_NO_MEMORY) {
      reader.result.Problem = TReadProblem::Unreadable;
      reader.result.Error = reader.TooLarge();
    } else {
      reader.result.Problem = TReadProblem::NotWellFormed;
      reader.result.Error = std::string("not well-formed XML: ") + XML_ErrorString(code) + " at line " +
                            std::to_string(XML_GetCurrentLineNumber(parser));
    }
  }
  XML_ParserFree(parser);
  tAllocating = outer;
  return std::move(reader.result);
}

}  // namespace halvorn

// The multistatus reader on expat, with namespace processing so that any
// prefix the server picks reads the same, and the prefixes kept so that a
// property's value shows as the server wrote it.
#include "discovery/multistatus_reader.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "base/hex.h"
#include "base/text.h"

namespace halvorn {

namespace {

// Between the parts of a name as expat reports it: a byte no XML 1.0 text
// may hold, not even through a character reference, so no namespace name
// carries it.
constexpr char kSeparator = '\x01';

struct TName {
  std::string Namespace, Local, Prefix;
  std::string Qualified() const { return Prefix.empty() ? Local : Prefix + ":" + Local; }
};

// "uri SEP local SEP prefix", "uri SEP local" or "local".
TName SplitName(const XML_Char* name) {
  const std::string_view all = name;
  const std::size_t first = all.find(kSeparator);
  if (first == std::string_view::npos) return {{}, std::string(all), {}};
  const std::size_t second = all.find(kSeparator, first + 1);
  const std::string_view local =
      all.substr(first + 1, second == std::string_view::npos ? all.npos : second - first - 1);
  return {std::string(all.substr(0, first)), std::string(local),
          second == std::string_view::npos ? std::string() : std::string(all.substr(second + 1))};
}

bool IsDav(const TName& name, std::string_view local) { return name.Namespace == kDavNs && name.Local == local; }

bool OnlyXmlWhitespace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Escaped as the tree has always shown values: markup characters and the
// quote in text, and in attributes also the blanks a reader would normalise.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += attribute ? "&#13;" : "\r";
        break;
      default:
        out += c;
    }
  }
}

struct TReader {
  TMultistatus result;
  const std::function<bool(TDavResponse&&)>* take = nullptr;
  std::string_view body;
  XML_Parser parser = nullptr;
  bool ended = false;     // refused or stopped: the handlers do nothing more
  std::size_t depth = 0;  // open elements
  std::string run;        // text since the last markup
  bool runIsCdata = false;
  bool inMultistatus = false;
  TDavResponse response;
  // Where we are: depth of the open response, propstat, prop and property (0: none).
  std::size_t responseDepth = 0, propstatDepth = 0, propDepth = 0, propertyDepth = 0;
  // The href or status line being read, and where its element opened.
  std::string field;
  std::size_t fieldDepth = 0;
  // Within a property: the text directly inside it, the open elements'
  // qualified names and indexes, and whether a start tag waits for its end.
  std::string propertyText;
  std::vector<std::string> openNames;
  std::vector<std::size_t> openElements;
  bool tagOpen = false;
  // What the parser and the handed-over responses hold, against the limit.
  std::size_t held = 0, limit = 0;
  // The index form: where each open element's start tag is, the response
  // being indexed, and the context the last one had.
  const std::function<bool(TIndexedResponse&&)>* takeIndexed = nullptr;
  std::vector<TByteSpan> startTags;
  TIndexedResponse indexed;
  std::shared_ptr<const std::vector<TByteSpan>> context;
  bool propstatOk = false;  // the open propstat's status line says 2xx

  // Ends the reading with the reason; the first reason counts.
  void Refuse(std::string why) {
    if (result.Problem == TReadProblem::None) {
      result.Problem = TReadProblem::Unreadable;
      result.Error = std::move(why);
    }
    ended = true;
    XML_StopParser(parser, XML_FALSE);
  }
  // Counts bytes kept; false (and the reading ends) past the limit.
  bool Keep(std::size_t bytes) {
    held += bytes;
    if (held <= limit) return true;
    Refuse(TooLarge());
    return false;
  }
  // Counts what making room for `more` further items in a string or a list
  // allocates, and makes exactly that room: what is counted is what is held.
  template <typename T>
  bool Grow(T& list, std::size_t more, std::size_t itemSize) {
    const std::size_t need = list.size() + more;
    if (need <= list.capacity()) return true;
    const std::size_t room = std::max(need, 2 * list.capacity());
    if (!Keep((room - list.capacity()) * itemSize)) return false;
    list.reserve(room);
    return true;
  }
  bool Append(std::string& to, std::string_view text) {
    if (!Grow(to, text.size(), 1)) return false;
    to += text;
    return true;
  }
  std::string TooLarge() const {
    return "unreadable: reading it takes more than " + std::to_string(limit >> 20) + " MiB";
  }

  void StartField(std::size_t at) {
    fieldDepth = at;
    field.clear();
  }

  TDavProperty& Property() { return response.Propstats.back().Properties.back(); }
  bool InPropertyElement() const { return propertyDepth != 0 && depth > propertyDepth; }

  // Ends the start tag that waits, before content follows it.
  bool CloseTag() {
    if (!tagOpen) return true;
    tagOpen = false;
    return Append(Property().Value, ">");
  }

  // Gives the text read since the last markup to whatever is open.
  void FlushRun() {
    if (run.empty()) return;
    if (fieldDepth != 0) {
      if (!Append(field, run)) return;
    } else if (propertyDepth != 0 && depth == propertyDepth) {
      if (!Append(propertyText, run)) return;
    } else if (InPropertyElement()) {
      TDavProperty& property = Property();
      if (!Append(property.Elements[openElements.back()].Text, run)) return;
      if (runIsCdata || !OnlyXmlWhitespace(run)) {
        std::string escaped;
        AppendEscaped(escaped, run, false);
        if (!CloseTag() || !Append(property.Value, escaped)) return;
      }
    }
    run.clear();
  }

  void Hand() {
    result.HrefCount += response.Hrefs.size();
    for (const TDavPropstat& propstat : response.Propstats) {
      const int code = StatusCodeOf(propstat.Status);
      if (code < 200 || code > 299) ++result.FailedPropstats;
    }
    responseDepth = propstatDepth = propDepth = propertyDepth = fieldDepth = 0;
    if (!(*take)(std::move(response))) {
      result.Stopped = true;
      ended = true;
      if (parser != nullptr) XML_StopParser(parser, XML_FALSE);
    }
    response = TDavResponse();
  }

  void StartPropertyElement(const TName& n, const XML_Char** attributes) {
    // Counted before it is built: an element may carry any number of attributes.
    std::size_t bytes = sizeof(std::string) + 2 * (n.Namespace.size() + n.Local.size());
    std::size_t count = 0;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2, ++count)
      bytes += sizeof(TDavAttribute) + std::strlen(a[0]) + std::strlen(a[1]);
    TDavProperty& property = Property();
    if (!Keep(bytes) || !Grow(property.Elements, 1, sizeof(TDavElement)) || !CloseTag()) return;
    std::string tag = "<" + n.Qualified();
    TDavElement element{n.Namespace, n.Local, {}, {}};
    element.Attributes.reserve(count);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      TName key = SplitName(a[0]);
      tag += ' ';
      tag += key.Qualified();
      tag += "=\"";
      AppendEscaped(tag, a[1], true);
      tag += '"';
      element.Attributes.push_back({std::move(key.Namespace), std::move(key.Local), a[1]});
    }
    if (!Append(property.Value, tag)) return;
    tagOpen = true;
    openNames.push_back(n.Qualified());
    openElements.push_back(property.Elements.size());
    property.Elements.push_back(std::move(element));
  }

  void EndPropertyElement() {
    std::string& value = Property().Value;
    if (tagOpen) {
      tagOpen = false;
      if (!Append(value, "/>")) return;
    } else if (!Append(value, "</" + openNames.back() + ">")) {
      return;
    }
    openNames.pop_back();
    openElements.pop_back();
  }
};

// The parser's memory comes from here, so that it counts against the same
// limit as the responses: each block carries its size in front.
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
bool IsUtf16(std::string_view body) { return body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF"); }

std::optional<std::size_t> BinaryByteAt(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return i;
  }
  return std::nullopt;
}

// A start tag: one level deeper, or 0 when that passes the depth bound
// and the read is refused.
std::size_t Descend(TReader& r) {
  r.FlushRun();
  if (++r.depth <= kMaxXmlDepth) return r.depth;
  r.Refuse("unreadable: elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels");
  return 0;
}

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  const std::size_t depth = Descend(r);
  if (depth == 0) return;
  const TName n = SplitName(name);
  if (depth == 1) {
    r.result.Root = QName(n.Namespace, n.Local);
    r.inMultistatus = IsDav(n, "multistatus");
  }
  if (r.propertyDepth != 0) {
    r.StartPropertyElement(n, attributes);
  } else if (r.propDepth != 0 && depth == r.propDepth + 1) {
    auto& properties = r.response.Propstats.back().Properties;
    if (!r.Keep(n.Namespace.size() + n.Local.size()) || !r.Grow(properties, 1, sizeof(TDavProperty))) return;
    r.propertyDepth = depth;
    r.propertyText.clear();
    properties.push_back({n.Namespace, n.Local, {}, {}});
  } else if (r.fieldDepth != 0) {
    // An element inside an href or status line: its text counts, the element not.
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && IsDav(n, "prop")) {
    r.propDepth = depth;
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && IsDav(n, "status")) {
    r.StartField(depth);
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && IsDav(n, "propstat")) {
    if (!r.Grow(r.response.Propstats, 1, sizeof(TDavPropstat))) return;
    r.propstatDepth = depth;
    r.response.Propstats.emplace_back();
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && (IsDav(n, "href") || IsDav(n, "status"))) {
    r.StartField(depth);
  } else if (r.responseDepth == 0 && r.inMultistatus && IsDav(n, "response")) {
    if (!r.Keep(sizeof(TDavResponse))) return;
    r.responseDepth = depth;
  }
}

void OnEnd(void* data, const XML_Char* name) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  r.FlushRun();
  if (r.ended) return;
  const std::size_t depth = r.depth--;
  if (r.propertyDepth != 0 && depth > r.propertyDepth) {
    r.EndPropertyElement();
  } else if (depth == r.propertyDepth) {
    TDavProperty& property = r.Property();
    if (property.Elements.empty() && !r.Append(property.Value, Trim(r.propertyText))) return;
    r.propertyDepth = 0;
  } else if (depth == r.fieldDepth) {
    r.fieldDepth = 0;
    std::string text = Trim(r.field);
    const TName n = SplitName(name);
    if (!r.Keep(text.size())) return;
    if (r.propstatDepth != 0) {
      r.response.Propstats.back().Status = std::move(text);
    } else if (IsDav(n, "href")) {
      if (r.Grow(r.response.Hrefs, 1, sizeof(std::string))) r.response.Hrefs.push_back(std::move(text));
    } else {
      r.response.Status = std::move(text);
    }
  } else if (depth == r.propDepth) {
    r.propDepth = 0;
  } else if (depth == r.propstatDepth) {
    r.propstatDepth = 0;
  } else if (depth == r.responseDepth) {
    r.Hand();
  }
}

void OnText(void* data, const XML_Char* s, int length) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  r.run.append(s, static_cast<std::size_t>(length));
}

// A CDATA section, a comment and a processing instruction each end a run of
// text: whitespace on its own either side of one is left out of a value.
void OnCdataStart(void* data) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  r.FlushRun();
  r.runIsCdata = true;
}

void OnCdataEnd(void* data) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  r.FlushRun();
  r.runIsCdata = false;
}

void OnComment(void* data, const XML_Char*) {
  auto& r = *static_cast<TReader*>(data);
  if (!r.ended) r.FlushRun();
}

void OnInstruction(void* data, const XML_Char*, const XML_Char*) { OnComment(data, nullptr); }

// An entity declaration is how a few bytes become gigabytes; no server
// needs one to say what a multistatus says.
void OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*,
              const XML_Char*) {
  static_cast<TReader*>(data)->Refuse("unreadable: it declares entities, which no multistatus needs");
}

// The index form reads what the tree's rows show and where each response
// is; a property's value is left in the body.
TByteSpan SpanOf(XML_Parser parser) {
  return {static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser)),
          static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser))};
}

std::uint64_t EndOf(const TByteSpan& span) { return span.Offset + span.Length; }

void HandIndexed(TReader& r, std::size_t end, bool cut) {
  TIndexedResponse& at = r.indexed;
  at.Whole.Length = std::max<std::uint64_t>(end, at.Whole.Offset) - at.Whole.Offset;
  if (cut) at.Flags |= TIndexedResponse::kCut;
  if (r.propstatDepth != 0 && !r.propstatOk) ++at.FailedPropstats;
  r.result.HrefCount += at.Hrefs;
  r.result.FailedPropstats += at.FailedPropstats;
  r.responseDepth = r.propstatDepth = r.propDepth = r.fieldDepth = 0;
  if (!(*r.takeIndexed)(std::move(at))) {
    r.result.Stopped = true;
    r.ended = true;
    if (r.parser != nullptr) XML_StopParser(r.parser, XML_FALSE);
  }
  at = TIndexedResponse();
}

// The context of a response that opens now: the body up to the end of the
// root's start tag, then the start tags between.
bool ContextNow(TReader& r) {
  std::vector<TByteSpan> spans{{0, EndOf(r.startTags.front())}};
  spans.insert(spans.end(), r.startTags.begin() + 1, r.startTags.end() - 1);
  if (r.context == nullptr || *r.context != spans) {
    if (!r.Keep(sizeof(std::vector<TByteSpan>) + spans.size() * sizeof(TByteSpan))) return false;
    r.context = std::make_shared<const std::vector<TByteSpan>>(std::move(spans));
  }
  r.indexed.Context = r.context;
  return true;
}

void OnIndexStart(void* data, const XML_Char* name, const XML_Char**) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  const std::size_t depth = Descend(r);
  if (depth == 0) return;
  r.startTags.push_back(SpanOf(r.parser));
  if (depth == 1) {
    const TName n = SplitName(name);
    r.result.Root = QName(n.Namespace, n.Local);
    r.inMultistatus = IsDav(n, "multistatus");
    return;
  }
  if (r.fieldDepth != 0 || (r.propDepth != 0 && depth > r.propDepth + 1)) return;
  const TName n = SplitName(name);
  if (r.propDepth != 0) {
    if (n.Namespace == kCardDavNs && n.Local == "address-data") r.indexed.Flags |= TIndexedResponse::kAddressData;
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && IsDav(n, "prop")) {
    r.propDepth = depth;
  } else if (r.propstatDepth != 0 && depth == r.propstatDepth + 1 && IsDav(n, "status")) {
    r.StartField(depth);
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && IsDav(n, "propstat")) {
    r.propstatDepth = depth;
    r.propstatOk = false;
    ++r.indexed.Propstats;
  } else if (r.responseDepth != 0 && depth == r.responseDepth + 1 && (IsDav(n, "href") || IsDav(n, "status"))) {
    r.StartField(depth);
  } else if (r.responseDepth == 0 && r.inMultistatus && IsDav(n, "response")) {
    if (!r.Keep(sizeof(TIndexedResponse)) || !ContextNow(r)) return;
    r.responseDepth = depth;
    r.indexed.Whole.Offset = r.startTags.back().Offset;
  }
}

void OnIndexEnd(void* data, const XML_Char* name) {
  auto& r = *static_cast<TReader*>(data);
  if (r.ended) return;
  r.FlushRun();
  if (r.ended) return;
  const std::size_t depth = r.depth--;
  const TByteSpan start = r.startTags.back();
  r.startTags.pop_back();
  if (depth == r.fieldDepth) {
    r.fieldDepth = 0;
    const std::string text = Trim(r.field);
    // The bytes between the tags; they are the text when they read the same.
    const std::uint64_t from = EndOf(start);
    const auto to = std::max<std::uint64_t>(from, static_cast<std::uint64_t>(XML_GetCurrentByteIndex(r.parser)));
    TByteSpan span{from, to - from};
    const std::string_view raw = span.Of(r.body);
    const bool asSent = Trim(raw) == text;
    if (asSent) span = {from + (text.empty() ? 0 : raw.find(text)), text.size()};
    TIndexedResponse& at = r.indexed;
    if (r.propstatDepth != 0) {
      const int code = StatusCodeOf(text);
      r.propstatOk = code >= 200 && code <= 299;
    } else if (IsDav(SplitName(name), "href")) {
      if (at.Hrefs++ == 0) {
        at.Href = span;
        if (asSent) at.Flags |= TIndexedResponse::kHrefAsSent;
      }
    } else {
      at.Status = span;
      at.Flags = asSent ? (at.Flags | TIndexedResponse::kStatusAsSent) : (at.Flags & ~TIndexedResponse::kStatusAsSent);
    }
  } else if (depth == r.propDepth) {
    r.propDepth = 0;
  } else if (depth == r.propstatDepth) {
    r.propstatDepth = 0;
    if (!r.propstatOk) ++r.indexed.FailedPropstats;
  } else if (depth == r.responseDepth) {
    const TByteSpan end = SpanOf(r.parser);
    HandIndexed(r, std::max(EndOf(end), EndOf(start)), false);
  }
}

// Only an href's or a status line's text is read.
void OnIndexText(void* data, const XML_Char* s, int length) {
  auto& r = *static_cast<TReader*>(data);
  if (!r.ended && r.fieldDepth != 0) r.run.append(s, static_cast<std::size_t>(length));
}

struct THandlers {
  XML_StartElementHandler Start;
  XML_EndElementHandler End;
  XML_CharacterDataHandler Text;
};

void Read(TReader& reader, std::string_view body, const THandlers& handlers) {
  reader.limit = ReaderMemoryLimit(body.size());
  reader.body = body;
  TReader* const outer = tAllocating;
  tAllocating = &reader;
  const XML_Memory_Handling_Suite memory{CountedMalloc, CountedRealloc, CountedFree};
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &memory, &kSeparator);
  if (parser == nullptr) {
    tAllocating = outer;
    reader.result.Problem = TReadProblem::Unreadable;
    reader.result.Error = reader.TooLarge();
    return;
  }
  reader.parser = parser;
  XML_SetReturnNSTriplet(parser, XML_TRUE);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, handlers.Start, handlers.End);
  XML_SetCharacterDataHandler(parser, handlers.Text);
  XML_SetCdataSectionHandler(parser, OnCdataStart, OnCdataEnd);
  XML_SetCommentHandler(parser, OnComment);
  XML_SetProcessingInstructionHandler(parser, OnInstruction);
  XML_SetEntityDeclHandler(parser, OnEntity);
  // Fed in pieces, so that the parser never copies the whole body, and each
  // looked at for binary bytes just before it is read: the first responses
  // come before the rest of a large body is looked at.
  constexpr std::size_t kPiece = 64 * 1024;
  const bool utf16 = IsUtf16(body);
  std::size_t at = 0;
  std::size_t readTo = body.size();  // where the reading ended
  XML_Status status = XML_STATUS_OK;
  do {
    const std::size_t n = std::min(kPiece, body.size() - at);
    const std::string_view piece = body.substr(at, n);
    if (const std::optional<std::size_t> binary = utf16 ? std::nullopt : BinaryByteAt(piece)) {
      reader.result.Problem = TReadProblem::Unreadable;
      reader.result.Error = "unreadable: byte " + std::to_string(at + *binary) + " is a control byte (" +
                            BytesToHex(piece.substr(*binary, 1), false) + "): binary data, not XML";
      readTo = at;  // the piece that holds it is not read
      break;
    }
    status = XML_Parse(parser, piece.data(), static_cast<int>(n), at + n == body.size() ? XML_TRUE : XML_FALSE);
    at += n;
  } while (status == XML_STATUS_OK && at < body.size());
  if (status == XML_STATUS_ERROR && reader.result.Problem == TReadProblem::None && !reader.result.Stopped) {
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
  if (status != XML_STATUS_OK)
    readTo = std::min<std::size_t>(readTo,
                                   static_cast<std::size_t>(std::max<XML_Index>(0, XML_GetCurrentByteIndex(parser))));
  XML_ParserFree(parser);
  reader.parser = nullptr;
  tAllocating = outer;
  // What was read of a response the reading ended in is handed over too.
  if (reader.responseDepth != 0 && !reader.result.Stopped) {
    if (reader.takeIndexed != nullptr)
      HandIndexed(reader, readTo, true);
    else
      reader.Hand();
  }
}

}  // namespace

std::string QName(std::string_view ns, std::string_view local) {
  std::string name(ns);
  name += '|';
  name += local;
  return name;
}

std::string ClarkName(std::string_view qname) {
  // A local name holds no "|"; a namespace sent by a careless server may.
  const std::size_t bar = qname.rfind('|');
  if (bar == std::string_view::npos || bar == 0) return std::string(qname.substr(bar == 0 ? 1 : 0));
  return "{" + std::string(qname.substr(0, bar)) + "}" + std::string(qname.substr(bar + 1));
}

std::string TDavElement::Attribute(std::string_view local) const {
  for (const TDavAttribute& a : Attributes)
    if (a.Name == local) return a.Value;
  return {};
}

std::string TDavProperty::Text() const {
  if (Elements.empty()) return Value;
  std::string text;
  for (const TDavElement& e : Elements) text += e.Text;
  return Trim(text);
}

bool TMultistatus::IsMultistatus() const { return Root == QName(kDavNs, "multistatus"); }

std::size_t ReaderMemoryLimit(std::size_t bodySize) { return (std::size_t{1} << 20) + 8 * bodySize; }

int StatusCodeOf(std::string_view statusLine) {
  // "HTTP/1.1 404 Not Found"
  const std::string trimmed = Trim(statusLine);
  const std::size_t space = trimmed.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(trimmed.c_str() + space + 1);
}

TMultistatus StreamMultistatus(std::string_view body, const std::function<bool(TDavResponse&&)>& take) {
  TReader reader;
  reader.take = &take;
  Read(reader, body, {OnStart, OnEnd, OnText});
  return std::move(reader.result);
}

TMultistatus StreamMultistatusIndex(std::string_view body, const std::function<bool(TIndexedResponse&&)>& take) {
  TReader reader;
  reader.takeIndexed = &take;
  Read(reader, body, {OnIndexStart, OnIndexEnd, OnIndexText});
  return std::move(reader.result);
}

std::string_view TByteSpan::Of(std::string_view body) const {
  if (Offset >= body.size()) return {};
  return body.substr(Offset, std::min<std::uint64_t>(Length, body.size() - Offset));
}

TDavResponse ReadIndexedResponse(std::string_view body, const TIndexedResponse& at) {
  // The response alone after its context reads as it did in the body.
  std::string piece;
  if (at.Context != nullptr)
    for (const TByteSpan& span : *at.Context) piece += span.Of(body);
  piece += at.Whole.Of(body);
  TDavResponse read;
  StreamMultistatus(piece, [&read](TDavResponse&& response) {
    read = std::move(response);
    return false;
  });
  return read;
}

std::string IndexedHref(std::string_view body, const TIndexedResponse& at) {
  if (at.Hrefs == 0) return {};
  if (at.Has(TIndexedResponse::kHrefAsSent)) return std::string(at.Href.Of(body));
  TDavResponse read = ReadIndexedResponse(body, at);
  return read.Hrefs.empty() ? std::string() : std::move(read.Hrefs.front());
}

std::string IndexedStatus(std::string_view body, const TIndexedResponse& at) {
  if (at.Has(TIndexedResponse::kStatusAsSent)) return std::string(at.Status.Of(body));
  if (at.Status.Length == 0) return {};
  return ReadIndexedResponse(body, at).Status;
}

TMultistatus ReadMultistatusModel(std::string_view body) {
  std::vector<TDavResponse> responses;
  TMultistatus result = StreamMultistatus(body, [&responses](TDavResponse&& response) {
    responses.push_back(std::move(response));
    return true;
  });
  result.Responses = std::move(responses);
  return result;
}

}  // namespace halvorn

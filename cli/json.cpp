/*
 * Produces JSON by appending text, without building a tree first. Utf8SequenceAt is the common
 * ground: it decides what JsonString copies or replaces, and through IsValidUtf8 whether bytes go
 * out as text or as base64. TJsonBodyPieces turns a streamed body into array elements and holds
 * back at most three bytes between calls, so Finish has to follow the last Add. TJsonWriter keeps
 * track of commas but does not check nesting: callers pair each Begin with its End and follow each
 * Key with one value.
 */
#include "cli/json.h"

#include <cmath>
#include <cstdio>

namespace halvorn::cli {

namespace {

// Length of the well-formed UTF-8 sequence at pos, or 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  // Narrowing the second byte is enough to refuse the bad forms: E0 9F 80 fails because 9F is
  // below A0, and ED A0 80, a surrogate, because A0 is above 9F.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Has to come before the reads below, which would otherwise run past the end on a sequence that
  // is cut off.
  if (pos + length > s.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) {
      // U+FFFD stands in for one bad byte, and reading resumes at the next: C3 followed by "("
      // gives U+FFFD and then "(".
      out += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(pos, length));
      pos += length;
      continue;
    }
    const char c = bytes[pos++];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string TJsonBodyPieces::Element(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out = first_ ? "{" : ",{";
  first_ = false;
  // Decided for each piece by itself, so one body can mix text and base64 elements.
  if (IsValidUtf8(bytes)) {
    out += "\"text\":" + JsonString(bytes);
  } else {
    out += "\"base64\":\"" + Base64(bytes) + "\"";
  }
  return out + "}";
}

std::string TJsonBodyPieces::Add(std::string_view bytes) {
  std::string joined;
  if (!held_.empty()) {
    // bytes becomes a view of joined, which is why joined is declared outside this block and why
    // held_ can be reassigned further down.
    joined = std::move(held_) + std::string(bytes);
    held_.clear();
    bytes = joined;
  }
  // Hold back the start of a multi-byte character that the piece cuts off.
  std::size_t keep = bytes.size();
  // Example: "a" E2 82 ends in a continuation byte, then at back 2 comes E2, which starts 3 bytes.
  // So keep is 1, "a" goes out and E2 82 waits; if AC comes next, the whole character goes out as
  // text.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) keep = bytes.size() - back;
    break;
  }
  held_.assign(bytes.substr(keep));
  return Element(bytes.substr(0, keep));
}

std::string TJsonBodyPieces::Finish() {
  std::string rest = std::move(held_);
  held_.clear();
  // Bytes still held are an unfinished character, so they come out as base64: E2 82 gives "4oI=".
  // With nothing held the result is empty.
  return Element(rest);
}

void TJsonWriter::Separate() {
  // A value right after its key takes no comma. In an object with "a" and "b", Key("a") clears
  // first_, its value passes through here, and Key("b") then writes the comma.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) text_ += ',';
  first_ = false;
}

TJsonWriter& TJsonWriter::BeginObject() {
  Separate();
  text_ += '{';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  text_ += '}';
  // The enclosing container now holds at least the one just closed, so its next item needs a
  // comma; this is why no stack of levels is kept.
  first_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  Separate();
  text_ += '[';
  first_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  text_ += ']';
  first_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view key) {
  Separate();
  text_ += JsonString(key);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view value) {
  Separate();
  text_ += JsonString(value);
  return *this;
}

TJsonWriter& TJsonWriter::Number(double value) {
  // JSON has no NaN or infinity. The check comes before Separate because Null calls it too, and a
  // second call would add a stray comma.
  if (!std::isfinite(value)) return Null();
  Separate();
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  text_ += text;
  return *this;
}

TJsonWriter& TJsonWriter::Integer(long long value) {
  Separate();
  text_ += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  Separate();
  text_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  Separate();
  text_ += "null";
  return *this;
}

TJsonWriter& TJsonWriter::Bytes(std::string_view name, std::string_view bytes) {
  // Writes two fields so that a reader knows how to decode the first: the single byte FF under
  // "body" gives "body":"/w==" and "body_encoding":"base64".
  const bool text = IsValidUtf8(bytes);
  Key(name).String(text ? std::string(bytes) : Base64(bytes));
  return Key(std::string(name) + "_encoding").String(text ? "text" : "base64");
}

}  // namespace halvorn::cli

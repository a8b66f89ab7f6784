#include "format/json_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace halvorn {

namespace {

// Length of the well-formed UTF-8 sequence at pos, or 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t length = 0;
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
  if (pos + length > s.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Bytes [pos, result) are printable ASCII that stands in JSON as it is: the
// common case, taken eight bytes at a time where it can be.
std::size_t PlainRunEnd(std::string_view s, std::size_t pos) {
  const auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
  const char* const data = s.data();
  while (pos + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, data + pos, 8);
    // Any byte with the high bit, below 0x20, 0x7F, '"' or '\\' stops the fast path.
    const std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    if ((word & highs) || ((word - 0x2020202020202020ull) & highs) || has_zero(word ^ (ones * 0x7F)) ||
        has_zero(word ^ (ones * '"')) || has_zero(word ^ (ones * '\\')))
      break;
    pos += 8;
  }
  while (pos < s.size() && plain(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    while (pos + 8 <= bytes.size()) {  // ASCII eight bytes at a time
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= bytes.size()) break;
    const std::size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

namespace {

// The bytes escaped, without quotes. Escaping goes character by character,
// so two valid texts that meet at a character boundary may be escaped apart.
void AppendEscaped(std::string& out, std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const std::size_t end = PlainRunEnd(bytes, pos); end > pos) {
      out.append(bytes.substr(pos, end - pos));
      pos = end;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) {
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
      default: {  // the other controls, and DEL
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += escaped;
      }
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  AppendEscaped(out, bytes);
  out += '"';
}

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  AppendJsonString(out, bytes);
  return out;
}

void TJsonBodyPieces::AppendElement(std::string_view front, std::string_view rest) {
  if (front.empty() && rest.empty()) return;
  out_ += first_ ? "{" : ",{";
  first_ = false;
  if (IsValidUtf8(front) && IsValidUtf8(rest)) {
    out_ += "\"text\":\"";
    AppendEscaped(out_, front);
    AppendEscaped(out_, rest);
    out_ += '"';
  } else {
    out_ += "\"base64\":\"" + Base64(std::string(front).append(rest)) + "\"";
  }
  out_ += '}';
}

std::string_view TJsonBodyPieces::Add(std::string_view bytes) {
  out_.clear();  // the room stays for the next piece
  // A character held back from the last piece takes its continuation bytes
  // from the front of this one; the rest of the piece is not copied.
  std::string front = std::move(held_);
  held_.clear();
  if (!front.empty()) {
    const auto lead = static_cast<unsigned char>(front.front());
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t take = 0;
    while (front.size() + take < need && take < bytes.size() &&
           (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80)
      ++take;
    front.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (bytes.empty() && front.size() < need) {  // still cut: wait for more
      held_ = std::move(front);
      return out_;
    }
  }
  // Hold back the start of a multi-byte character that the piece cuts off.
  std::size_t keep = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) keep = bytes.size() - back;
    break;
  }
  AppendElement(front, bytes.substr(0, keep));
  held_.assign(bytes.substr(keep));
  return out_;
}

std::string_view TJsonBodyPieces::Finish() {
  out_.clear();
  const std::string rest = std::move(held_);
  held_.clear();
  AppendElement(rest, {});
  return out_;
}

void TJsonWriter::Separate() {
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
  AppendJsonString(text_, key);
  text_ += ':';
  afterKey_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view value) {
  Separate();
  AppendJsonString(text_, value);
  return *this;
}

TJsonWriter& TJsonWriter::Number(double value) {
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
  const bool text = IsValidUtf8(bytes);
  Key(name).String(text ? std::string(bytes) : Base64(bytes));
  return Key(std::string(name) + "_encoding").String(text ? "text" : "base64");
}

}  // namespace halvorn

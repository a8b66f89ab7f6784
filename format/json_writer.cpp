#include "format/json_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first byte at or after pos that JSON cannot carry as it is or that
// UTF-8 needs checked: a control, '"', '\\', DEL or any byte above ASCII.
// Sixteen bytes at a time with SSE2, else eight in a word.
std::size_t NextSpecial(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                del = _mm_set1_epi8(0x7F);
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // Signed: a byte above ASCII is negative, so below 0x20 too.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, quote)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del)));
    if (const int mask = _mm_movemask_epi8(special); mask != 0)
      return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  for (; pos + 8 <= size; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + pos, 8);
    if ((word & highs) || ((word - 0x2020202020202020ull) & highs) || hasZero(word ^ (ones * 0x7F)) ||
        hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\')))
      break;
  }
#endif
  for (; pos < size; ++pos) {
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return pos;
  }
  return size;
}

// The first byte at or after pos above ASCII.
std::size_t NextNonAscii(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    if (const int mask = _mm_movemask_epi8(v); mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  for (; pos + 8 <= size; pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + pos, 8);
    if (word & 0x8080808080808080ull) break;
  }
#endif
  while (pos < size && static_cast<unsigned char>(data[pos]) < 0x80) ++pos;
  return pos;
}

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {  // the other controls, and DEL
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, sizeof escaped);
    }
  }
}

// The bytes escaped, without quotes: runs that need nothing are found by
// NextSpecial and copied whole, so only the bytes that need it are looked
// at one by one. A byte that does not start well-formed UTF-8 becomes
// U+FFFD; or, when `stopAtInvalid`, ends the escape with false.
bool Escape(std::string& out, std::string_view bytes, bool stopAtInvalid) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t copied = 0;  // bytes before this are in out
  for (std::size_t pos = NextSpecial(data, 0, size); pos < size; pos = NextSpecial(data, pos, size)) {
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c >= 0x80) {
      if (const std::size_t length = Utf8SequenceAt(bytes, pos); length != 0) {
        pos += length;  // stays in the run
        continue;
      }
      if (stopAtInvalid) return false;
      out.append(data + copied, pos - copied);
      out += "\xEF\xBF\xBD";
    } else {
      out.append(data + copied, pos - copied);
      AppendControl(out, c);
    }
    copied = ++pos;
  }
  out.append(data + copied, size - copied);
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = NextNonAscii(bytes.data(), 0, bytes.size()); pos < bytes.size();
       pos = NextNonAscii(bytes.data(), pos, bytes.size())) {
    const std::size_t length = Utf8SequenceAt(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  Escape(out, bytes, false);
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
  // Escaped as text in one pass; the first byte that is not UTF-8 takes
  // that back and writes the element as base64.
  const std::size_t start = out_.size();
  out_ += "\"text\":\"";
  out_.reserve(out_.size() + front.size() + rest.size() + 2);
  if (Escape(out_, front, true) && Escape(out_, rest, true)) {
    out_ += '"';
  } else {
    out_.resize(start);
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
  Key(name);
  if (text)
    String(bytes);
  else
    String(Base64(bytes));
  return Key(std::string(name) + "_encoding").String(text ? "text" : "base64");
}

}  // namespace halvorn

/*
 * Folds ASCII case, trims, splits and joins lines, cuts at a delimiter and parses whole-text
 * numbers. The functions share no state. The case-blind search and prefix test fold both sides
 * through the same Upper, and line splitting is left to TLineIndex. SeparateLeft and SeparateRight
 * return views into the caller's bytes, so those must outlive the result; the other functions that
 * return text make copies.
 */
#include "base/text.h"

#include "base/line_index.h"

#include <charconv>

namespace halvorn {

namespace {
// Takes unsigned char because a signed char would make bytes from 0x80 up negative, and Trim would
// then strip UTF-8 bytes as blanks.
bool IsBlank(unsigned char c) { return c <= 0x20; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

std::int32_t PosNoCase(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  // Both sides are folded into copies of unchanged length, so an offset in the copy is also the
  // offset in text: "b" in "aB" is found at 1 and returned as 2.
  const std::size_t at = UpperCase(text).find(UpperCase(sub));
  return at == std::string::npos ? 0 : static_cast<std::int32_t>(at + 1);
}

TLineList TextToLines(std::string_view text) {
  const TLineIndex index(text);
  TLineList lines;
  lines.reserve(index.Count());
  for (std::size_t i = 0; i < index.Count(); ++i) lines.emplace_back(index.Line(text, i));
  return lines;
}

// Line ends are not restored as they were: "a\r\nb" split by TextToLines comes back as "a\nb\n".
std::string LinesToText(const TLineList& lines) {
  std::size_t size = 0;
  // Summed first, with one byte per LF, so that the appends below need no reallocation.
  for (const auto& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Keeps text[i] in range below; an empty prefix matches every text.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

std::string_view SeparateLeft(std::string_view text, std::string_view delim) {
  const auto at = text.find(delim);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// Only the first delim cuts: "a=b=c" at "=" gives "b=c" here and "a" from SeparateLeft.
std::string_view SeparateRight(std::string_view text, std::string_view delim) {
  const auto at = text.find(delim);
  return at == std::string_view::npos ? text : text.substr(at + delim.size());
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a leading '-' but no '+', so one '+' is dropped here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Without the second test "+-5" would lose its '+' and parse as -5.
  if (digits.empty() || (text.front() == '+' && digits.front() == '-')) return std::nullopt;
  std::int32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // ec catches no digits and overflow, such as 2147483648; the ptr test catches a tail, as in
  // "12x".
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseHex32(std::string_view text) {
  std::string_view digits = text;
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // No prefix is taken: "0x1F" stops at the 'x' after parsing 0, so the ptr test refuses it. A
  // sign is refused too, and a value above FFFFFFFF fails through ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace halvorn

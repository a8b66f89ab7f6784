#pragma once
// Byte-string helpers. Strings are 8-bit byte strings; case folding touches
// ASCII letters only, so UTF-8 passes through unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

using TLineList = std::vector<std::string>;

// a-z -> A-Z, every other byte kept.
std::string UpperCase(std::string_view text);
// A-Z -> a-z, every other byte kept.
std::string LowerCase(std::string_view text);
// Strips bytes 0x00..0x20 at both ends.
std::string Trim(std::string_view text);
// Breaks at CR LF, LF and CR; a final break adds no empty line.
TLineList TextToLines(std::string_view text);
// Every line followed by one LF.
std::string LinesToText(const TLineList& lines);

// Position (from 1) of the first occurrence of sub in text, ignoring ASCII
// case; 0 when there is none or sub is empty.
std::int32_t PosNoCase(std::string_view sub, std::string_view text);
// Case-insensitive (ASCII) prefix test.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The text before / after the first occurrence of delim; without one, both
// give the whole text.
std::string_view SeparateLeft(std::string_view text, std::string_view delim);
std::string_view SeparateRight(std::string_view text, std::string_view delim);
// Decimal 32-bit signed number, the whole text; nullopt when it is not one.
std::optional<std::int32_t> ParseInt32(std::string_view text);
// Hexadecimal 32-bit unsigned number, the whole text; nullopt when it is not one.
std::optional<std::uint32_t> ParseHex32(std::string_view text);

}  // namespace halvorn

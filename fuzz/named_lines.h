#pragma once
// What the content-line readers' fuzz targets hold every message to: a
// "line N: ..." text names a line the text has.
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn::fuzz {

inline std::size_t LineCount(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// Aborts unless the words name a line between 1 and lines.
inline void RequireNamedLine(const std::string& words, std::size_t lines) {
  const std::size_t line = words.starts_with("line ") ? std::strtoul(words.c_str() + 5, nullptr, 10) : 0;
  if (line == 0 || line > lines) std::abort();
}

inline void RequireNamedLines(const std::vector<std::string>& all, std::size_t lines) {
  for (const std::string& words : all) RequireNamedLine(words, lines);
}

}  // namespace halvorn::fuzz

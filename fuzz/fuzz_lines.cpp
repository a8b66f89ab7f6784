// Line splitting and URL splitting on arbitrary bytes; the split must keep
// every byte that is not a line break, and the line index must cover the text
// with lines and single line ends, nothing between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/line_index.h"
#include "base/text.h"
#include "http/httpsend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const halvorn::TLineList lines = halvorn::TextToLines(text);
  std::size_t kept = 0;
  for (const auto& line : lines) kept += line.size();
  std::size_t plain = 0;
  for (char c : text) plain += (c != '\r' && c != '\n');
  if (kept != plain) std::abort();

  const halvorn::TLineIndex index(text);
  if (index.Count() != lines.size() || index.TextSize() != size) std::abort();
  std::size_t at = 0;
  for (std::size_t i = 0; i < index.Count(); ++i) {
    if (index.Start(text, i) != at || index.Line(text, i) != lines[i] || index.LineOf(text, at) != i) std::abort();
    const std::size_t next = i + 1 < index.Count() ? index.Start(text, i + 1) : size;
    const std::string_view brk = text.substr(index.End(text, i), next - index.End(text, i));
    if (!(brk == "\r\n" || brk == "\r" || brk == "\n" || (brk.empty() && next == size))) std::abort();
    at = next;
  }
  if (at != size) std::abort();
  halvorn::ReadUrl(text, halvorn::kRequestUrl);
  return 0;
}

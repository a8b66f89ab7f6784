// Line splitting and URL splitting on arbitrary bytes; the split must keep
// every byte that is not a line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  halvorn::SplitUrl(text);
  return 0;
}

// Formatted Body's XML on arbitrary bytes: the streaming check and the
// layout never fail on any input, and a body the check calls well-formed is
// laid out with only the blanks between tags changed and a depth per line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/line_index.h"
#include "format/xml_check.h"
#include "format/xml_layout.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without the blank runs between a '>' and the next '<'.
std::string WithoutBlanksBetweenTags(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != '>') continue;
    std::size_t j = i + 1;
    while (j < text.size() && Blank(text[j])) ++j;
    if (j < text.size() && text[j] == '<') i = j - 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  bool cancelled = false;
  const std::optional<halvorn::TXmlFault> fault = halvorn::CheckXml(xml, nullptr, 0, 400, cancelled);
  if (cancelled) std::abort();
  std::string reason;
  const std::optional<halvorn::TLaidOut> laidOut = halvorn::LayOutXml(xml, nullptr, reason);
  if (fault) return 0;  // laid out or not, it must only not crash
  if (!laidOut) std::abort();
  if (WithoutBlanksBetweenTags(laidOut->Text) != WithoutBlanksBetweenTags(xml)) std::abort();
  if (laidOut->Depths.Count() != halvorn::TLineIndex(laidOut->Text).Count()) std::abort();
  return 0;
}

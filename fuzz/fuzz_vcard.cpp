// The vCard reader on arbitrary text: it never reads past the text, every
// error and warning names a line of the text, a text that reads gives cards
// of version 3.0 or 4.0 whose properties lie on its lines in order, and a
// card compared with itself is equal with nothing reordered or refolded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "davdata/vcard.h"

namespace {

// The line a "line N: ..." text names; 0 when it names none.
std::size_t NamedLine(const std::string& words) {
  if (!words.starts_with("line ")) return 0;
  return std::strtoul(words.c_str() + 5, nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  const halvorn::TVCardRead r = halvorn::ReadVCards(text);
  for (const std::string& w : r.Warnings) {
    const std::size_t line = NamedLine(w);
    if (line == 0 || line > lines) std::abort();
  }
  if (!r.Ok()) {
    const std::size_t line = NamedLine(r.Error);
    if (line == 0 || line > lines || !r.Cards.empty()) std::abort();
    return 0;
  }
  if (r.Cards.empty()) std::abort();
  std::size_t last = 0;
  for (const halvorn::TVCard& card : r.Cards) {
    if (card.Version != "3.0" && card.Version != "4.0") std::abort();
    if (card.BeginLine <= last || card.EndLine <= card.BeginLine || card.EndLine > lines) std::abort();
    for (const halvorn::TContentLine& p : card.Properties) {
      if (p.Line <= card.BeginLine || p.Line >= card.EndLine || p.Name.empty()) std::abort();
      if (text.find(p.Raw) == std::string_view::npos) std::abort();
    }
    last = card.EndLine;
    const halvorn::TPropertyCompare same = halvorn::CompareVCards(card, card);
    if (!same.EqualInProperties() || !same.Added.empty() || same.Reordered || same.Refolded) std::abort();
  }
  return 0;
}

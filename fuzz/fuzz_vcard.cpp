// The vCard reader on arbitrary text: it never reads past the text, every
// error and warning names a line of the text, a text that reads gives cards
// of version 3.0 or 4.0 whose properties lie on its lines in order, and a
// card compared with itself is equal with nothing reordered or refolded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "davdata/vcard.h"
#include "fuzz/named_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = halvorn::fuzz::LineCount(text);
  const halvorn::TVCardRead r = halvorn::ReadVCards(text);
  halvorn::fuzz::RequireNamedLines(r.Warnings, lines);
  if (!r.Ok()) {
    halvorn::fuzz::RequireNamedLine(r.Error, lines);
    if (!r.Cards.empty()) std::abort();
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

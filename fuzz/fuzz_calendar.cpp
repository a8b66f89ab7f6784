// The calendar reader on arbitrary text, libical behind it: it never reads
// past the text, its error and warnings name a line of the text, a text
// that reads gives components whose BEGIN lies on one of its lines, and an
// object compared with itself is equal with nothing reordered or refolded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "davdata/icalendar.h"
#include "fuzz/named_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = halvorn::fuzz::LineCount(text);
  const halvorn::TCalendarRead r = halvorn::ReadCalendar(text);
  halvorn::fuzz::RequireNamedLines(r.Warnings, lines);
  if (!r.Ok()) {
    halvorn::fuzz::RequireNamedLine(r.Error, lines);
    if (!r.Components.empty()) std::abort();
    return 0;
  }
  for (const halvorn::TCalendarComponent& c : r.Components)
    if (c.Kind.empty() || c.Line == 0 || c.Line > lines) std::abort();
  for (const halvorn::TContentLine& p : r.Properties)
    if (p.Name.empty() || text.find(p.Raw) == std::string_view::npos) std::abort();
  const halvorn::TPropertyCompare same = halvorn::CompareCalendars(r, r);
  if (!same.EqualInProperties() || !same.Added.empty() || same.Reordered || same.Refolded) std::abort();
  return 0;
}

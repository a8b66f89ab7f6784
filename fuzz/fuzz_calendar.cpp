// The calendar reader on arbitrary text, libical behind it: it never reads
// past the text, its error and warnings name a line of the text, a text
// that reads gives components whose BEGIN lies on one of its lines, and an
// object compared with itself is equal with nothing reordered or refolded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "davdata/icalendar.h"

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
  const halvorn::TCalendarRead r = halvorn::ReadCalendar(text);
  for (const std::string& w : r.Warnings) {
    const std::size_t line = NamedLine(w);
    if (line == 0 || line > lines) std::abort();
  }
  if (!r.Ok()) {
    const std::size_t line = NamedLine(r.Error);
    if (line == 0 || line > lines || !r.Components.empty()) std::abort();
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

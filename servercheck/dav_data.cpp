// Whether the data of an address book or a calendar reads, through the
// readers the write checks use too: vCard by our own, iCalendar values by
// libical. The words name the line a client would stop at.
#include "davdata/icalendar.h"
#include "davdata/vcard.h"
#include "servercheck/dav_groups.h"

namespace halvorn::checks {

std::string VCardProblem(std::string_view text) {
  const TVCardRead read = ReadVCards(text);
  if (!read.Ok()) return read.Error;
  // An address object resource is one card.
  if (read.Cards.size() != 1) return "it holds " + std::to_string(read.Cards.size()) + " vCards: expected one";
  return {};
}

std::string ICalendarProblem(std::string_view text) { return ReadCalendar(text).Error; }

std::string UidOf(std::string_view text) {
  if (Trim(text).starts_with("BEGIN:VCARD")) {
    const TVCardRead read = ReadVCards(text);
    if (read.Cards.empty()) return {};
    for (const TContentLine& p : read.Cards.front().Properties)
      if (p.Name == "UID") return p.Value;
    return {};
  }
  for (const TCalendarComponent& c : ReadCalendar(text).Components)
    if (c.Kind != "VTIMEZONE") return c.Uid;
  return {};
}

std::string FirstComponent(std::string_view text) {
  for (const TCalendarComponent& c : ReadCalendar(text).Components)
    if (c.Kind != "VTIMEZONE") return c.Kind;
  return {};
}

}  // namespace halvorn::checks

#pragma once
// The calendar objects a CalDAV server returns, and those the write checks
// put there. libical judges the values (dates, recurrence rules); our own
// content line reader gives the lines, since libical names no line. The
// test objects are dated long past and invite nobody, so no server mails an
// invitation or rings an alarm for them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "davdata/content_lines.h"
#include "davdata/property_compare.h"

namespace halvorn {

// A component directly inside VCALENDAR.
struct TCalendarComponent {
  std::string Kind;          // "VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY", "VTIMEZONE", ...
  std::string Uid;           // empty when it has none
  std::string RecurrenceId;  // empty when it has none
  std::size_t Line = 0;      // of its BEGIN
  bool HasRRule = false;
  bool HasOrganizer = false;
  bool HasAttendee = false;
  bool HasAlarm = false;  // a VALARM inside it
};

struct TCalendarRead {
  std::vector<TCalendarComponent> Components;  // in order; none on an error
  // Every property of every component, VCALENDAR's too, in order; each
  // one's Group names the component it is in ("VEVENT(uid)",
  // "VEVENT(uid)/VALARM#1"), which is what CompareCalendars pairs by.
  std::vector<TContentLine> Properties;
  std::string Error;                  // "line 7: ...", empty when the object parses
  std::vector<std::string> Warnings;  // "line 3: ...", what was read leniently
  bool Ok() const { return Error.empty(); }
  // Over all components: the UIDs (each once, in order) and what is in them.
  std::vector<std::string> Uids() const;
  bool HasRRule() const;
  bool HasOrganizer() const;
  bool HasAttendee() const;
  bool HasAlarm() const;
};

// Reads one calendar object (RFC 5545): a single VCALENDAR with VERSION 2.0
// and PRODID, each component closed by its own END, UID and DTSTAMP in
// VEVENT, VTODO, VJOURNAL and VFREEBUSY, and every value as libical reads
// it. The first error is given with its line; for one only libical finds,
// the line of the property it names, or else of its component's BEGIN.
TCalendarRead ReadCalendar(std::string_view text);

// As CompareVCards: components are paired by kind and UID (RECURRENCE-ID,
// TZID), so they may come back in any order.
TPropertyCompare CompareCalendars(const TCalendarRead& sent, const TCalendarRead& got);

enum class TTestObjectKind { Event, RecurringEvent, Todo };

struct TTestObject {
  std::string Text;  // a whole calendar object, lines ending in CR LF
  // UTC, as "20010305T090000Z": every instance lies in [Start, End), for
  // a time range that finds it; nothing of it lies outside.
  std::string Start;
  std::string End;
};

// A calendar object of one component with the given UID, dated 2001, with
// no ORGANIZER, ATTENDEE or VALARM. Bytes of the UID that would break its
// line are left out; ",", ";" and "\" are escaped.
TTestObject BuildTestCalendarObject(TTestObjectKind kind, std::string_view uid);

}  // namespace halvorn

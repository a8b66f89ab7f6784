// Calendar objects through our reader and libical: what they hold, the line
// of the first error (ours, or libical's placed on the property it names),
// the compare, and the objects the write checks put on servers.
#include "davdata/icalendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorn {
namespace {

std::string Calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

std::string Event(const std::string& uid, const std::string& more = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20010101T000000Z\r\nDTSTART:20010105T090000Z\r\n" + more +
         "END:VEVENT\r\n";
}

TEST(CalendarRead, ListsComponentsAndWhatIsInThem) {
  const TCalendarRead r = ReadCalendar(Calendar(
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Oslo\r\nBEGIN:STANDARD\r\nDTSTART:20001029T030000\r\nTZOFFSETFROM:+0200\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
      Event("e1", "RRULE:FREQ=WEEKLY;COUNT=2\r\nORGANIZER:mailto:a@example.org\r\n") +
      Event("e1", "RECURRENCE-ID:20010112T090000Z\r\nATTENDEE:mailto:b@example.org\r\n") +
      "BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:20010101T000000Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
      "TRIGGER:-PT5M\r\nDESCRIPTION:x\r\nEND:VALARM\r\nEND:VTODO\r\n"));
  ASSERT_TRUE(r.Ok()) << r.Error;
  // Four and not six: STANDARD and VALARM are nested in others and get no entry of their own.
  ASSERT_EQ(r.Components.size(), 4u);
  const std::vector<std::string> kinds{r.Components[0].Kind, r.Components[1].Kind, r.Components[2].Kind,
                                       r.Components[3].Kind};
  EXPECT_EQ(kinds, (std::vector<std::string>{"VTIMEZONE", "VEVENT", "VEVENT", "VTODO"}));
  EXPECT_EQ(r.Components[1].Line, 12u);
  EXPECT_EQ(r.Components[2].RecurrenceId, "20010112T090000Z");
  // Both events carry e1, which is listed once, and the time zone, having no UID, adds no empty
  // entry.
  EXPECT_EQ(r.Uids(), (std::vector<std::string>{"e1", "t1"}));
  struct TFlags {
    bool RRule, Organizer, Attendee, Alarm;
    bool operator==(const TFlags&) const = default;
  };
  std::vector<TFlags> flags;
  // Flags are gathered per component so that one set on the wrong component shows. The alarm is
  // nested in the to-do and counts for it, while the rule of the first event must not spill over
  // to the second, though they share a UID.
  for (const TCalendarComponent& c : r.Components)
    flags.push_back({c.HasRRule, c.HasOrganizer, c.HasAttendee, c.HasAlarm});
  EXPECT_EQ(flags, (std::vector<TFlags>{
                       {false, false, false, false},
                       {true, true, false, false},
                       {false, false, true, false},
                       {false, false, false, true},
                   }));
  // For the calendar as a whole, one component with the property is enough.
  EXPECT_TRUE(r.HasRRule() && r.HasOrganizer() && r.HasAttendee() && r.HasAlarm());
  // Each property names its component, nested ones by place.
  std::vector<std::string> groups;
  for (const TContentLine& p : r.Properties)
    if (p.Name == "DTSTART" || p.Name == "ACTION" || p.Name == "PRODID") groups.push_back(p.Group);
  // The calendar's own properties have an empty group. A time zone is named by its TZID and an
  // event by its UID, with the RECURRENCE-ID after ';' so that the series and its moved instance,
  // both e1, stay apart. Nested components are numbered instead.
  EXPECT_EQ(groups, (std::vector<std::string>{"", "VTIMEZONE(Europe/Oslo)/STANDARD#1", "VEVENT(e1)",
                                              "VEVENT(e1;20010112T090000Z)", "VTODO(t1)/VALARM#1"}));
}

TEST(CalendarRead, BrokenObjectsNameTheLineOfTheFirstError) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Error;
  };
  const TCase cases[] = {
      {"empty", "", "line 1: no text, no VCALENDAR"},
      {"a vCard", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nEND:VCARD\r\n", "line 1: BEGIN:VCARD outside a VCALENDAR"},
      {"a property first", "VERSION:2.0\r\n", "line 1: VERSION:2.0 before BEGIN:VCALENDAR"},
      {"no END", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n" + Event("e"),
       "line 8: the VCALENDAR begun on line 1 has no END"},
      {"crossed ENDs", Calendar("BEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:20010101T000000Z\r\nEND:VTODO\r\n"),
       "line 7: END:VTODO where the VEVENT begun on line 4 needs END:VEVENT"},
      {"a second VCALENDAR", Calendar(Event("e")) + Calendar(Event("f")),
       "line 10: BEGIN:VCALENDAR after the END:VCALENDAR"},
      {"a VCALENDAR inside", Calendar("BEGIN:VCALENDAR\r\n"), "line 4: a VCALENDAR inside the one begun on line 1"},
      {"no PRODID", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + Event("e") + "END:VCALENDAR\r\n",
       "line 8: the VCALENDAR begun on line 1 has no PRODID"},
      {"version 1.0", "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:x\r\n" + Event("e") + "END:VCALENDAR\r\n",
       "line 2: VERSION 1.0 is not 2.0"},
      {"an event without UID", Calendar("BEGIN:VEVENT\r\nDTSTAMP:20010101T000000Z\r\nEND:VEVENT\r\n"),
       "line 6: the VEVENT begun on line 4 has no UID"},
      {"a to-do without DTSTAMP", Calendar("BEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n"),
       "line 6: the VTODO begun on line 4 has no DTSTAMP"},
      {"a group", Calendar("X-A.B:x\r\n"), "line 4: '.' after the property name X-A, where ';' or ':' belongs"},
      {"a bad date, found by libical", Calendar(Event("e", "DTEND:2001BAD\r\n")),
       "line 8: Can't parse as DATE-TIME value in DTEND property. Removing entire property: 2001BAD"},
      {"a bad rule in a second event, found by libical",
       Calendar(Event("e") + Event("f", "SUMMARY:x\r\nRRULE:FREQ=SOMETIMES\r\n")),
       "line 14: Can't parse as RECUR value in RRULE property. Removing entire property: FREQ=SOMETIMES"},
      {"an unknown property name, found by libical", Calendar(Event("e", "FOO:x\r\n")),
       "line 8: Parse error in property name: FOO"},
      {"the X- property of the value libical quotes",
       Calendar(Event("e", "X-A;VALUE=DATE:20010101\r\nX-B;VALUE=DATE:no\r\n")),
       "line 9: Can't parse as DATE value in X property. Removing entire property: no"},
      {"a folded line in the count", Calendar("X-NOTE:a\r\n b\r\n" + Event("e", "DTEND:2001BAD\r\n")),
       "line 10: Can't parse as DATE-TIME value in DTEND property. Removing entire property: 2001BAD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCalendarRead r = ReadCalendar(c.Text);
    // The whole message is compared, so the libical cases also depend on the library's own
    // wording.
    EXPECT_EQ(r.Error, c.Error);
    // An error leaves no components at all, even where a good event came before the bad one.
    EXPECT_TRUE(r.Components.empty());
  }
}

// The builder is checked through the reader, so both must agree on what a valid object is before
// the dates and the absence of people and alarms mean anything.
TEST(CalendarBuild, TestObjectsAreLongPastAndInviteNobody) {
  struct TCase {
    TTestObjectKind Kind;
    const char* Component;
    bool Recurring;
  };
  for (const TCase& c :
       {TCase{TTestObjectKind::Event, "VEVENT", false}, TCase{TTestObjectKind::RecurringEvent, "VEVENT", true},
        TCase{TTestObjectKind::Todo, "VTODO", false}}) {
    SCOPED_TRACE(c.Component + std::string(c.Recurring ? " recurring" : ""));
    const TTestObject object = BuildTestCalendarObject(c.Kind, "halvorn-check-0a1b");
    const TCalendarRead r = ReadCalendar(object.Text);
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_TRUE(r.Warnings.empty());
    ASSERT_EQ(r.Components.size(), 1u);
    EXPECT_EQ(r.Components[0].Kind, c.Component);
    EXPECT_EQ(r.Uids(), std::vector<std::string>{"halvorn-check-0a1b"});
    EXPECT_EQ(r.HasRRule(), c.Recurring);
    EXPECT_FALSE(r.HasOrganizer() || r.HasAttendee() || r.HasAlarm());
    EXPECT_TRUE(object.Start.starts_with("2001"));
    // These are string comparisons. They follow time only because the values put the year first
    // and have fixed-width digits, so both sides must keep the same form.
    EXPECT_LT(object.Start, object.End);
    // Every date in it lies in the range given.
    for (const TContentLine& p : r.Properties)
      if (p.Name == "DTSTART" || p.Name == "DTEND" || p.Name == "DUE") {
        EXPECT_GE(p.Value, object.Start) << p.Name;
        EXPECT_LE(p.Value, object.End) << p.Name;
      }
  }
}

const std::string kSent = Calendar(Event("e1", "SUMMARY:Weekly\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n") +
                                   Event("e1", "RECURRENCE-ID:20010112T090000Z\r\nSUMMARY:Moved\r\n"));

// EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
// function that returns one. After a failed read the caller goes on with the failed result.
TCalendarRead Read(const std::string& text) {
  TCalendarRead r = ReadCalendar(text);
  EXPECT_TRUE(r.Ok()) << r.Error;
  return r;
}

TEST(CalendarCompare, ComponentsInAnotherOrderAndRefoldedAreEqual) {
  // Three orders change at once: PRODID before VERSION, the moved instance before its series, and
  // RRULE before SUMMARY. The fold in "Mo", "ved" must join to Moved.
  const TCalendarRead got = Read("BEGIN:VCALENDAR\r\nPRODID:-//Test//Test//EN\r\nVERSION:2.0\r\n" +
                                 Event("e1", "RECURRENCE-ID:20010112T090000Z\r\nSUMMARY:Mo\r\n ved\r\n") +
                                 Event("e1", "RRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Weekly\r\n") + "END:VCALENDAR\r\n");
  const TPropertyCompare c = CompareCalendars(Read(kSent), got);
  EXPECT_TRUE(c.EqualInProperties());
  EXPECT_TRUE(c.Lost.empty());
  EXPECT_TRUE(c.Changed.empty());
  EXPECT_TRUE(c.Added.empty());
  EXPECT_TRUE(c.Reordered);
  EXPECT_TRUE(c.Refolded);
}

TEST(CalendarCompare, LostAndChangedPropertiesNameTheirComponent) {
  std::string got = kSent;
  // The 15 characters are the whole line with its CR LF, so no blank line is left behind.
  got.replace(got.find("SUMMARY:Moved\r\n"), 15, "");
  got.replace(got.find("COUNT=3"), 7, "COUNT=4");
  const TPropertyCompare c = CompareCalendars(Read(kSent), Read(got));
  EXPECT_FALSE(c.EqualInProperties());
  EXPECT_EQ(c.Lost, std::vector<std::string>{"line 16: VEVENT(e1;20010112T090000Z).SUMMARY:Moved"});
  EXPECT_EQ(c.Changed, std::vector<std::string>{"line 9: VEVENT(e1).RRULE:FREQ=WEEKLY;COUNT=3 came back as "
                                                "VEVENT(e1).RRULE:FREQ=WEEKLY;COUNT=4 (line 9)"});
  // A UID changed is the whole component lost and another added.
  std::string other = kSent;
  // find() stops at the first UID, so just the series is renamed and the moved instance still
  // matches.
  other.replace(other.find("UID:e1"), 6, "UID:e2");
  const TPropertyCompare moved = CompareCalendars(Read(kSent), Read(other));
  // UID, DTSTAMP, DTSTART, SUMMARY and RRULE: the UID is part of the group, so none of the five
  // finds its partner, though four are unchanged.
  EXPECT_EQ(moved.Lost.size(), 5u);
  EXPECT_EQ(moved.Added.size(), 5u);
}

}  // namespace
}  // namespace halvorn

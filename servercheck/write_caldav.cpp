// The calendar writes: an event, a recurring event and a to-do PUT as new,
// a component the calendar does not take refused, the queries a client
// syncs a time range with, and the sync token and getctag moving with each
// write. Every object is dated in March 2001 and carries no ORGANIZER,
// ATTENDEE or VALARM, so that no server sends an invitation or rings.
#include <chrono>
#include <cstdio>

#include "davdata/icalendar.h"
#include "servercheck/dav_write.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// Used by position below: 1 to 3 are the three PUTs, 4 the refused component, 5 and 6 the time
// ranges, 7 the multiget, 8 and 9 the deletion and its sync, 10 the getctag. An id put in the
// middle shifts all those after it.
constexpr std::string_view kIds[] = {
    "caldav.write.collection",
    "caldav.write.put-event",
    "caldav.write.put-recurring",
    "caldav.write.put-todo",
    "caldav.write.unsupported-component",
    "caldav.write.query-in-range",
    "caldav.write.query-out-of-range",
    "caldav.write.multiget",
    "caldav.write.delete",
    "caldav.write.sync-collection",
    "caldav.write.getctag",
};

// One object of the run's: its name, its component and how it is built.
struct TObject {
  std::string_view Name;  // "event": the resource is halvorn-check-HEX-event.ics
  // Goes into verdict sentences as it stands, article included: "the PUT of an event" would be
  // built from it.
  std::string_view Words;
  std::string_view Component;
  // Not read when Journal is set; the journal entry below carries Event only to fill the field.
  TTestObjectKind Kind;
  bool Journal = false;  // a VJOURNAL, which the shared builders do not make
};

// These are told apart by address, not by value, and pointers to them are kept in the list of
// objects made. They must stay single objects with static lifetime.
constexpr TObject kEvent{"event", "an event", "VEVENT", TTestObjectKind::Event};
constexpr TObject kRecurring{"recurring", "a recurring event", "VEVENT", TTestObjectKind::RecurringEvent};
constexpr TObject kTodo{"todo", "a to-do", "VTODO", TTestObjectKind::Todo};
// Tried where the calendar does not take the component, in this order.
constexpr TObject kOthers[] = {
    {"journal", "a journal entry", "VJOURNAL", TTestObjectKind::Event, true},
    {"other-todo", "a to-do", "VTODO", TTestObjectKind::Todo},
    {"other-event", "an event", "VEVENT", TTestObjectKind::Event},
};

// Serves as both the UID property and the stem of the resource name, so any step can work out an
// object's URL again from the object and hex.
std::string Uid(const TObject& o, const std::string& hex) { return "halvorn-check-" + hex + "-" + std::string(o.Name); }

// Called again for the queries to get the times of an object already PUT, so the same object and
// hex must give the same Start and End each time.
TTestObject Built(const TObject& o, const std::string& hex) {
  if (!o.Journal) return BuildTestCalendarObject(o.Kind, Uid(o, hex));
  return {"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvorn//Server check//EN\r\nBEGIN:VJOURNAL\r\nUID:" +
              EscapeTextValue(Uid(o, hex)) +
              "\r\nDTSTAMP:20010101T000000Z\r\nDTSTART;VALUE=DATE:20010325\r\nSUMMARY:Halvorn check journal\r\n"
              "END:VJOURNAL\r\nEND:VCALENDAR\r\n",
          "20010325T000000Z", "20010326T000000Z"};
}

// A UTC stamp ("20010312T090000Z") moved by whole days.
std::string DaysLater(const std::string& stamp, int days) {
  using namespace std::chrono;
  // Reads the date at fixed places, four digits for the year and two each for month and day; the
  // stamp must have that form, since stoi and stoul throw on text that is not a number.
  const year_month_day from{year(std::stoi(stamp.substr(0, 4))), month(std::stoul(stamp.substr(4, 2))),
                            day(std::stoul(stamp.substr(6, 2)))};
  // Going through sys_days carries over month and year ends: "20010331T090000Z" plus 1 gives
  // "20010401T090000Z". A negative count moves back. The parameter hides the chrono type of the
  // same name, hence the full qualification.
  const year_month_day to{sys_days(from) + std::chrono::days(days)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(to.year()), static_cast<unsigned>(to.month()),
                static_cast<unsigned>(to.day()));
  // Everything from the "T" on is kept, so the time of day does not move.
  return text + stamp.substr(8);
}

// An empty set means the calendar declared no limit, which counts as taking every component.
bool Takes(const TDavScratch& s, std::string_view component) {
  return s.Components.empty() || std::ranges::find(s.Components, component) != s.Components.end();
}

// start and end go into the XML unescaped, so pass only plain UTC stamps. The time range includes
// its start and excludes its end, and the filter matches VEVENT alone: to-dos are never asked for.
std::string QueryBody(std::string_view start, std::string_view end) {
  return std::string(kXmlHead) + "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCalDavNs) +
         "\"><D:prop><D:getetag/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"><C:comp-filter "
         "name=\"VEVENT\"><C:time-range start=\"" +
         std::string(start) + "\" end=\"" + std::string(end) +
         "\"/></C:comp-filter></C:comp-filter></C:filter></C:calendar-query>\r\n";
}

// Whether the answer names the precondition element.
bool NamesPrecondition(const TFetch& f, std::string_view local) {
  // Searches for the local name alone, so the answer may bind any namespace prefix to it.
  return f.Answer.Body.find(std::string(local)) != std::string::npos;
}

// Grades the refusal: a success fails, as does any status but 403 or 409; a refusal that leaves
// out the precondition only warns, since the calendar was still kept to its components.
TVerdict UnsupportedVerdict(TCheckRun& run, const TFetch& put, std::string_view component) {
  constexpr const char* kRule = "RFC 4791 section 5.3.2.1";
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  const std::string came =
      "PUT of a " + std::string(component) + " the calendar does not list answers " + Code(put.Status());
  if (Success(put.Status())) return Fail(came + ": it took a component it says it does not support", kRule);
  if (put.Status() != 403 && put.Status() != 409) return Fail(came + ": expected 403 with the precondition", kRule);
  if (!NamesPrecondition(put, "supported-calendar-component"))
    return Warn(came + " without naming CALDAV:supported-calendar-component: clients cannot tell why", kRule);
  return Ok(came + " with CALDAV:supported-calendar-component", kRule);
}

}  // namespace

// Takes readings before the first write, PUTs the objects, queries them, and deletes the event
// last, as the queries and the multiget need it in place. Each id after the first is reported on
// every path once a scratch calendar is there.
void CalDavWriteChecks(TCheckRun& run, const TDavCollections& found) {
  const TDavScratch scratch = PrepareDavScratch(run, kCalendarKind, found, kIds);
  if (scratch.Url.empty() || run.Stopped()) return;
  const std::string& calendar = scratch.Url;
  // One value for the whole run: urlOf and Uid build the names anew each time and must arrive at
  // the same ones.
  const std::string hex = TCheckRun::RandomHex();
  const auto urlOf = [&](const TObject& o) { return calendar + Uid(o, hex) + std::string(kCalendarKind.Suffix); };

  // Starts with one reading and no writes. Each accepted PUT then adds one of each, so Writes[i]
  // lies between Ctags[i] and Ctags[i + 1]; always add them in pairs.
  TCounters counters{{ReadCtag(run, calendar)}, {}};
  // The state before any write. Its token is the starting point for the sync after the event's
  // PUT, so it has to be read before the loop.
  const TSync first = SyncCollection(run, calendar, "");

  // Each object PUT as new; made holds those the server took.
  std::vector<std::pair<const TObject*, const TFetch*>> made;
  TSync afterPut;
  std::string eventEtag;
  // Stays null when the calendar does not take VEVENT, and is set even when the PUT is refused, so
  // the later reports can show the refusal.
  const TFetch* eventPut = nullptr;
  // The event has to come first: the sync after its PUT then covers that one change, before the
  // other two objects exist.
  for (const auto& [object, id] :
       {std::pair{&kEvent, kIds[1]}, std::pair{&kRecurring, kIds[2]}, std::pair{&kTodo, kIds[3]}}) {
    const std::string url = urlOf(*object);
    if (!Takes(scratch, object->Component)) {
      run.Report(id, url, NotApplicable("the calendar does not take " + std::string(object->Component)), {});
      continue;
    }
    // The condition lets the PUT create but never overwrite: an existing resource of that name has
    // to answer 412.
    const TFetch& put = PutResource(run, scratch, kCalendarKind, url, Built(*object, hex).Text, {"If-None-Match: *"});
    // The extra GET is sent only when an accepted PUT returned no ETag; in every other case get is
    // null.
    const TFetch* get = AnswerEtag(put).empty() && Success(put.Status()) ? &run.Ask("GET", url) : nullptr;
    run.Report(id, url, PutNewVerdict(run, put, get, object->Words), {&put, get});
    if (object == &kEvent) {
      eventPut = &put;
      eventEtag = AnswerEtag(put);
    }
    // A refused PUT changes nothing, so it gets no counter reading and does not enter made.
    if (!Success(put.Status())) continue;
    made.emplace_back(object, &put);
    counters.Ctags.push_back(ReadCtag(run, calendar));
    counters.Writes.push_back("the PUT of " + std::string(object->Words));
    if (object == &kEvent) afterPut = SyncCollection(run, calendar, first.Token);
  }

  const TObject* other = nullptr;
  // Picks the first component the calendar leaves out. With VEVENT and VJOURNAL listed that is the
  // to-do; with no list at all Takes is always true and none is found.
  for (const TObject& o : kOthers)
    if (other == nullptr && !Takes(scratch, o.Component)) other = &o;
  if (other == nullptr) {
    run.Report(kIds[4], calendar,
               NotApplicable(scratch.Components.empty()
                                 ? "the calendar lists no supported-calendar-component-set: it takes every component"
                                 : "the calendar takes every component the check can send"),
               scratch.Fetches);
  } else {
    const std::string url = urlOf(*other);
    const TFetch& put = PutResource(run, scratch, kCalendarKind, url, Built(*other, hex).Text, {"If-None-Match: *"});
    run.Report(kIds[4], url, UnsupportedVerdict(run, put, other->Component), {&put});
  }

  const bool eventMade = eventPut != nullptr && Success(eventPut->Status());
  const bool recurringMade = std::ranges::any_of(made, [](const auto& m) { return m.first == &kRecurring; });
  if (!eventMade) {
    const TVerdict none = NotApplicable("the event was not made (caldav.write.put-event)");
    run.Report(kIds[5], calendar, none, {eventPut});
    run.Report(kIds[6], calendar, none, {eventPut});
  } else {
    constexpr const char* kRule = "RFC 4791 sections 7.8 and 9.9";
    // The event's own hour, and the hour of the recurring event's second
    // instance, which only its rule places there.
    const TTestObject event = Built(kEvent, hex), recurring = Built(kRecurring, hex);
    // The free function Report sends a REPORT request and returns what it listed; run.Report
    // records a verdict.
    const TListed in = Report(run, calendar, QueryBody(event.Start, event.End), "");
    const std::string second = DaysLater(recurring.Start, 1);
    // Start moves on a day and End moves back one, so this is the second instance's hour only as
    // long as End lies exactly a day after that instance ends.
    const TListed instance =
        recurringMade ? Report(run, calendar, QueryBody(second, DaysLater(recurring.End, -1)), "") : TListed{};
    // The plain event is judged first. If the recurring event was not made, instance is a default
    // TListed, and recurringMade keeps its empty list from counting as a failure.
    TVerdict v;
    if (in.Problem)
      v = *in.Problem;
    else if (!in.Lists(urlOf(kEvent)))
      v = Fail(
          "calendar-query from " + event.Start + " to " + event.End + " does not list the event then: clients miss it",
          kRule);
    else if (instance.Problem)
      v = *instance.Problem;
    else if (recurringMade && !instance.Lists(urlOf(kRecurring)))
      v = Fail("calendar-query from " + second +
                   " does not list the daily event whose second instance falls then: clients miss its instances",
               kRule);
    else
      v = Ok("calendar-query lists the event in its hour" +
                 std::string(recurringMade ? ", and the daily event in the hour of its second instance" : ""),
             kRule);
    run.Report(kIds[5], calendar, v, {in.Fetch, instance.Fetch});
    // Eleven years before the run's objects, so a server that ignores the time range gives itself
    // away by listing one. All objects made are looked for, and the first one found is named.
    const TListed out = Report(run, calendar, QueryBody("19900101T000000Z", "19900201T000000Z"), "");
    if (out.Problem)
      v = *out.Problem;
    else if (const auto listed = std::ranges::find_if(made, [&](const auto& m) { return out.Lists(urlOf(*m.first)); });
             listed != made.end())
      v = Fail(
          "calendar-query for January 1990 lists " + LastSegment(urlOf(*listed->first)) + ", which falls in March 2001",
          kRule);
    else
      v = Ok("calendar-query for January 1990 lists none of the run's events", kRule);
    run.Report(kIds[6], calendar, v, {out.Fetch});
  }

  // Tests made instead of eventMade: a calendar that takes only to-dos can still answer a
  // multiget.
  if (made.empty()) {
    run.Report(kIds[7], calendar, NotApplicable("no object was made (caldav.write.put-event)"), {eventPut});
  } else {
    constexpr const char* kRule = "RFC 4791 section 7.9";
    std::string hrefs;
    // The hrefs are paths without scheme and host, one for each object the server took.
    for (const auto& m : made) hrefs += "<D:href>" + PathOf(urlOf(*m.first)) + "</D:href>";
    const TListed got =
        Report(run, calendar,
               std::string(kXmlHead) + "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCalDavNs) +
                   "\"><D:prop><D:getetag/><C:calendar-data/></D:prop>" + hrefs + "</C:calendar-multiget>\r\n",
               QName(kCalDavNs, "calendar-data"));
    // Starts as a pass and is replaced by the first problem found; a problem with the whole answer
    // wins over any single object's.
    TVerdict v = Ok(
        "calendar-multiget gives each of the " + std::to_string(made.size()) + " objects made with its calendar-data",
        kRule);
    if (got.Problem) v = *got.Problem;
    for (const auto& m : made) {
      if (got.Problem) break;
      const std::string url = urlOf(*m.first);
      // Matched as resources, not as strings, because the server may spell an href differently
      // from the request.
      const auto data = std::ranges::find_if(got.Data, [&](const auto& d) { return SameResource(d.first, url); });
      if (!got.Lists(url)) {
        v = Fail("calendar-multiget does not give " + LastSegment(url) + ", which was made", kRule);
        break;
      }
      // Looking for the UID is enough to tell whose data it is; the text is not compared with what
      // was PUT, as a calendar server may rewrite it.
      if (data == got.Data.end() || data->second.find("UID:" + Uid(*m.first, hex)) == std::string::npos) {
        v = Fail("calendar-multiget gives " + LastSegment(url) + " without calendar-data holding its UID", kRule);
        break;
      }
    }
    run.Report(kIds[7], calendar, v, {got.Fetch});
  }

  const TVerdict noEvent = NotApplicable("the event was not made (caldav.write.put-event)");
  if (eventMade) {
    // Gets both earlier sync results along with the event's ETag and PUT, so the removal can be
    // held against the states before and after the event was made.
    DeleteAndSync(run, scratch, kIds[8], kIds[9], urlOf(kEvent), eventEtag, eventPut, first, afterPut, counters,
                  "the event");
  } else {
    run.Report(kIds[8], urlOf(kEvent), noEvent, {eventPut});
    run.Report(kIds[9], calendar, noEvent, {first.Fetch, eventPut});
  }
  // Gathered at the very end, so that the report shows every getctag reading held in counters, the
  // first one included.
  std::vector<const TFetch*> counted;
  for (const TCounter& c : counters.Ctags) counted.push_back(c.Fetch);
  run.Report(kIds[10], calendar, CtagVerdict(counters.Ctags, counters.Writes), counted);
}

}  // namespace halvorn::checks

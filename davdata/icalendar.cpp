// Two passes: our reader finds the structure with its lines; only a text
// that passes goes to libical (which then never sees a NUL or an unclosed
// component), and its errors are placed by the component they sit in,
// which both trees hold in the same document order.
#include "davdata/icalendar.h"

#include <libical/ical.h>

#include <map>
#include <memory>

#include "base/text.h"

namespace halvorn {

namespace {

std::string LineWords(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// One component of our own reading, in document order.
struct TNode {
  std::string Kind;
  std::size_t Line = 0;
  std::size_t Parent = 0;               // index of the enclosing node; the root has none
  std::vector<std::size_t> Properties;  // indexes into the read's Properties
  std::string Group;                    // its path, "VEVENT(uid)/VALARM#1"
};

const TContentLine* FirstOf(const std::vector<TContentLine>& all, const TNode& node, std::string_view name) {
  for (std::size_t i : node.Properties)
    if (all[i].Name == name) return &all[i];
  return nullptr;
}

// Why the component misses what it must hold, in words; empty when it does not.
std::string CheckRequired(const std::vector<TContentLine>& all, const TNode& node, std::size_t endLine) {
  std::vector<const char*> required;
  if (node.Kind == "VCALENDAR") required = {"VERSION", "PRODID"};
  if (node.Kind == "VEVENT" || node.Kind == "VTODO" || node.Kind == "VJOURNAL" || node.Kind == "VFREEBUSY")
    required = {"UID", "DTSTAMP"};
  if (node.Kind == "VTIMEZONE") required = {"TZID"};
  for (const char* name : required)
    if (FirstOf(all, node, name) == nullptr)
      return LineWords(endLine, "the " + node.Kind + " begun on line " + std::to_string(node.Line) + " has no " + name);
  if (node.Kind == "VCALENDAR") {
    const TContentLine* version = FirstOf(all, node, "VERSION");
    if (Trim(version->Value) != "2.0")
      return LineWords(version->Line, "VERSION " + Trim(version->Value).substr(0, 20) + " is not 2.0");
  }
  return {};
}

// The path part of a component among its siblings: by UID (and
// RECURRENCE-ID), by TZID, or else by its place among those of its kind.
std::string PathPart(const std::vector<TContentLine>& all, const TNode& node, std::size_t ordinal) {
  if (const TContentLine* uid = FirstOf(all, node, "UID")) {
    const TContentLine* recurrence = FirstOf(all, node, "RECURRENCE-ID");
    return node.Kind + "(" + uid->Value + (recurrence != nullptr ? ";" + recurrence->Value : std::string()) + ")";
  }
  if (const TContentLine* tzid = FirstOf(all, node, "TZID")) return node.Kind + "(" + tzid->Value + ")";
  return node.Kind + "#" + std::to_string(ordinal);
}

struct TComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using TComponentPtr = std::unique_ptr<icalcomponent, TComponentFree>;

// libical's components in document order (the root first), as ours.
void Flatten(icalcomponent* c, std::vector<icalcomponent*>& out) {
  out.push_back(c);
  for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k != nullptr;
       k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
    Flatten(k, out);
}

bool Has(icalcomponent* c, icalproperty_kind kind) { return icalcomponent_get_first_property(c, kind) != nullptr; }

// The line of the property an error of libical's is about, in the
// component it sits in: by the name it gives ("... in DTSTART property
// ...", "... property name: FOO"; "X" for any X- property), and among
// several of that name by the value it quotes at its end; 0 when it names
// none there.
std::size_t ErrorLine(const std::string& message, const std::vector<TContentLine>& all, const TNode& node) {
  std::string name;
  const std::size_t named = message.find("property name: ");
  const std::size_t in = message.find(" property");
  if (named != std::string::npos) {
    name = UpperCase(Trim(message.substr(named + 15)));
  } else if (in != std::string::npos) {
    const std::size_t begin = message.rfind(' ', in - 1);
    name = UpperCase(
        message.substr(begin == std::string::npos ? 0 : begin + 1, begin == std::string::npos ? in : in - begin - 1));
  }
  if (name.empty()) return 0;
  const std::size_t colon = message.rfind(": ");
  const std::string quoted = colon == std::string::npos ? std::string() : message.substr(colon + 2);
  std::size_t first = 0;
  for (std::size_t i : node.Properties) {
    const TContentLine& p = all[i];
    if (p.Name != name && !(name == "X" && p.Name.starts_with("X-"))) continue;
    if (first == 0) first = p.Line;
    if (!quoted.empty() && Trim(p.Value) == quoted) return p.Line;
  }
  return first;
}

bool AnyComponent(const std::vector<TCalendarComponent>& components, bool TCalendarComponent::*flag) {
  for (const TCalendarComponent& c : components)
    if (c.*flag) return true;
  return false;
}

}  // namespace

std::vector<std::string> TCalendarRead::Uids() const {
  std::vector<std::string> uids;
  for (const TCalendarComponent& c : Components) {
    if (c.Uid.empty()) continue;
    bool seen = false;
    for (const std::string& u : uids) seen = seen || u == c.Uid;
    if (!seen) uids.push_back(c.Uid);
  }
  return uids;
}

bool TCalendarRead::HasRRule() const { return AnyComponent(Components, &TCalendarComponent::HasRRule); }

bool TCalendarRead::HasOrganizer() const { return AnyComponent(Components, &TCalendarComponent::HasOrganizer); }

bool TCalendarRead::HasAttendee() const { return AnyComponent(Components, &TCalendarComponent::HasAttendee); }

bool TCalendarRead::HasAlarm() const { return AnyComponent(Components, &TCalendarComponent::HasAlarm); }

TCalendarRead ReadCalendar(std::string_view text) {
  TCalendarRead result;
  TContentLines lines = ReadContentLines(text, false);
  result.Warnings = std::move(lines.Warnings);
  auto fail = [&](std::string words) {
    result.Error = std::move(words);
    result.Components.clear();
    result.Properties.clear();
    return result;
  };
  if (!lines.Error.empty()) return fail(std::move(lines.Error));

  // The structure, with the lines.
  std::vector<TNode> nodes;
  std::vector<std::size_t> open;  // indexes of the nodes begun and not yet ended
  bool closed = false;            // the VCALENDAR has ended
  for (TContentLine& line : lines.Lines) {
    const std::string what = UpperCase(Trim(line.Value));
    if (closed) return fail(LineWords(line.Line, DescribeContentLine(line) + " after the END:VCALENDAR"));
    if (line.Name == "BEGIN") {
      if (open.empty() && what != "VCALENDAR")
        return fail(LineWords(line.Line, "BEGIN:" + Trim(line.Value) + " outside a VCALENDAR"));
      if (!open.empty() && what == "VCALENDAR")
        return fail(
            LineWords(line.Line, "a VCALENDAR inside the one begun on line " + std::to_string(nodes.front().Line)));
      TNode node;
      node.Kind = what;
      node.Line = line.Line;
      node.Parent = open.empty() ? 0 : open.back();
      nodes.push_back(std::move(node));
      open.push_back(nodes.size() - 1);
      continue;
    }
    if (open.empty())
      return fail(LineWords(line.Line, nodes.empty() && line.Name != "END"
                                           ? DescribeContentLine(line) + " before BEGIN:VCALENDAR"
                                           : "END:" + Trim(line.Value) + " without its BEGIN"));
    if (line.Name == "END") {
      TNode& node = nodes[open.back()];
      if (what != node.Kind)
        return fail(LineWords(line.Line, "END:" + Trim(line.Value) + " where the " + node.Kind + " begun on line " +
                                             std::to_string(node.Line) + " needs END:" + node.Kind));
      std::string missing = CheckRequired(result.Properties, node, line.Line);
      if (!missing.empty()) return fail(std::move(missing));
      open.pop_back();
      closed = open.empty();
      continue;
    }
    nodes[open.back()].Properties.push_back(result.Properties.size());
    result.Properties.push_back(std::move(line));
  }
  if (nodes.empty()) return fail(LineWords(1, text.empty() ? "no text, no VCALENDAR" : "no BEGIN:VCALENDAR"));
  if (!open.empty()) {
    const TNode& node = nodes[open.back()];
    return fail(LineWords(lines.Lines.back().Line,
                          "the " + node.Kind + " begun on line " + std::to_string(node.Line) + " has no END"));
  }

  // Each property's group: its component's path.
  std::map<std::pair<std::size_t, std::string>, std::size_t> seen;  // (parent, kind) -> how many so far
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    TNode& node = nodes[n];
    if (n > 0) {
      const std::size_t ordinal = ++seen[{node.Parent, node.Kind}];
      const std::string part = PathPart(result.Properties, node, ordinal);
      node.Group = node.Parent == 0 ? part : nodes[node.Parent].Group + "/" + part;
    }
    for (std::size_t i : node.Properties) result.Properties[i].Group = node.Group;
  }

  // The values, through libical.
  const std::string copy(text);  // libical wants the text NUL-terminated
  TComponentPtr root(icalparser_parse_string(copy.c_str()));
  if (root == nullptr) return fail(LineWords(nodes.front().Line, "libical could not read the VCALENDAR"));
  std::vector<icalcomponent*> theirs;
  Flatten(root.get(), theirs);
  for (std::size_t n = 0; n < theirs.size(); ++n) {
    icalproperty* error = icalcomponent_get_first_property(theirs[n], ICAL_XLICERROR_PROPERTY);
    if (error == nullptr) continue;
    const char* message = icalproperty_get_xlicerror(error);
    const std::string words = message != nullptr ? Trim(message) : std::string("libical found an error");
    std::size_t line = n < nodes.size() ? ErrorLine(words, result.Properties, nodes[n]) : 0;
    if (line == 0) line = n < nodes.size() ? nodes[n].Line : nodes.front().Line;
    return fail(LineWords(line, words));
  }
  if (theirs.size() != nodes.size())
    return fail(LineWords(nodes.front().Line, "libical read " + std::to_string(theirs.size()) +
                                                  " components where there are " + std::to_string(nodes.size())));

  for (std::size_t n = 1; n < nodes.size(); ++n) {
    if (nodes[n].Parent != 0) continue;
    icalcomponent* c = theirs[n];
    TCalendarComponent component;
    component.Kind = nodes[n].Kind;
    component.Line = nodes[n].Line;
    if (const char* uid = icalcomponent_get_uid(c)) component.Uid = uid;
    if (const TContentLine* recurrence = FirstOf(result.Properties, nodes[n], "RECURRENCE-ID"))
      component.RecurrenceId = Trim(recurrence->Value);
    component.HasRRule = Has(c, ICAL_RRULE_PROPERTY);
    component.HasOrganizer = Has(c, ICAL_ORGANIZER_PROPERTY);
    component.HasAttendee = Has(c, ICAL_ATTENDEE_PROPERTY);
    component.HasAlarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT) != nullptr;
    result.Components.push_back(std::move(component));
  }
  return result;
}

TPropertyCompare CompareCalendars(const TCalendarRead& sent, const TCalendarRead& got) {
  return CompareProperties(sent.Properties, got.Properties);
}

TTestObject BuildTestCalendarObject(TTestObjectKind kind, std::string_view uid) {
  struct TShape {
    const char* Component;
    const char* Start;  // of the range every instance lies in
    const char* End;
    const char* Lines;  // after UID and DTSTAMP
  };
  TShape shape{};
  switch (kind) {
    case TTestObjectKind::Event:
      shape = {"VEVENT", "20010305T090000Z", "20010305T100000Z",
               "DTSTART:20010305T090000Z\r\nDTEND:20010305T100000Z\r\nSUMMARY:Halvorn check event\r\n"};
      break;
    case TTestObjectKind::RecurringEvent:  // three daily instances, the 12th to the 14th
      shape = {"VEVENT", "20010312T090000Z", "20010314T100000Z",
               "DTSTART:20010312T090000Z\r\nDTEND:20010312T100000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
               "SUMMARY:Halvorn check recurring event\r\n"};
      break;
    case TTestObjectKind::Todo:
      shape = {"VTODO", "20010320T090000Z", "20010320T170000Z",
               "DTSTART:20010320T090000Z\r\nDUE:20010320T170000Z\r\nSTATUS:NEEDS-ACTION\r\n"
               "SUMMARY:Halvorn check to-do\r\n"};
      break;
  }
  const std::string component = shape.Component;
  return {"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvorn//Server check//EN\r\nBEGIN:" + component +
              "\r\nUID:" + EscapeTextValue(uid) + "\r\nDTSTAMP:20010101T000000Z\r\n" + shape.Lines +
              "END:" + component + "\r\nEND:VCALENDAR\r\n",
          shape.Start, shape.End};
}

}  // namespace halvorn

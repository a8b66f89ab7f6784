// Whether the data of an address book or a calendar reads: content lines
// unfolded, components begun and ended in order, the properties each kind
// must carry. The words name the line a client would stop at.
#include <vector>

#include "base/text.h"
#include "servercheck/dav_groups.h"

namespace halvorn::checks {

namespace {

struct TContentLine {
  std::size_t Number = 0;  // of its first physical line, from 1
  std::string Name;        // upper-cased, without a vCard group
  std::string Value;
  std::string Problem;  // why it is no content line; empty when it is one
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool NameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// RFC 6350 section 3.3 and RFC 5545 section 3.1: name *(";" param) ":" value,
// folded lines begun by a space or a tab. Both share the grammar.
std::vector<TContentLine> ContentLines(std::string_view text) {
  std::vector<TContentLine> lines;
  const TLineList physical = TextToLines(text);
  for (std::size_t i = 0; i < physical.size(); ++i) {
    const std::string& line = physical[i];
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      lines.back().Value += line.substr(1);
      continue;
    }
    if (Trim(line).empty() && i + 1 == physical.size()) continue;
    TContentLine& c = lines.emplace_back();
    c.Number = i + 1;
    std::size_t at = 0;
    while (at < line.size() && (NameChar(line[at]) || line[at] == '.')) ++at;
    std::string name = line.substr(0, at);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    if (name.empty() || at == line.size() || (line[at] != ':' && line[at] != ';')) {
      c.Problem =
          "line " + std::to_string(c.Number) + " " + Quoted(line.substr(0, 60)) + " is no content line (NAME:value)";
      continue;
    }
    c.Name = UpperCase(name);
    // The value starts at the first ":" outside a quoted parameter value.
    bool quoted = false;
    for (; at < line.size(); ++at) {
      if (line[at] == '"') quoted = !quoted;
      if (line[at] == ':' && !quoted) break;
    }
    if (at == line.size()) {
      c.Problem = "line " + std::to_string(c.Number) + " " + Quoted(line.substr(0, 60)) + " has no value after ':'";
      continue;
    }
    c.Value = line.substr(at + 1);
  }
  return lines;
}

std::string At(const TContentLine& c, const std::string& words) {
  return "line " + std::to_string(c.Number) + ": " + words;
}

// Why the lines are no object begun by BEGIN:name; empty when they are.
std::string OpeningProblem(const std::vector<TContentLine>& lines, std::string_view name) {
  if (lines.empty()) return "it is empty";
  for (const TContentLine& c : lines)
    if (!c.Problem.empty()) return c.Problem;
  if (lines.front().Name != "BEGIN" || UpperCase(Trim(lines.front().Value)) != name)
    return At(lines.front(), "expected BEGIN:" + std::string(name));
  return {};
}

}  // namespace

std::string VCardProblem(std::string_view text) {
  const std::vector<TContentLine> lines = ContentLines(text);
  if (std::string problem = OpeningProblem(lines, "VCARD"); !problem.empty()) return problem;
  if (lines.back().Name != "END" || UpperCase(Trim(lines.back().Value)) != "VCARD")
    return At(lines.back(), "expected END:VCARD last");
  std::string version;
  bool fn = false, n = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const TContentLine& c = lines[i];
    if (c.Name == "BEGIN" || c.Name == "END") return At(c, c.Name + ":" + c.Value + " inside a vCard");
    if (c.Name == "VERSION") version = Trim(c.Value);
    fn = fn || c.Name == "FN";
    n = n || c.Name == "N";
  }
  if (version.empty()) return "no VERSION: expected 3.0 or 4.0";
  if (version != "3.0" && version != "4.0") return "VERSION " + version + ": expected 3.0 or 4.0";
  if (version == "4.0" && lines[1].Name != "VERSION")
    return At(lines[1], "expected VERSION right after BEGIN:VCARD in vCard 4.0");
  if (!fn) return "no FN, which every vCard carries";
  if (version == "3.0" && !n) return "no N, which every vCard 3.0 carries";
  return {};
}

std::string ICalendarProblem(std::string_view text) {
  const std::vector<TContentLine> lines = ContentLines(text);
  if (std::string problem = OpeningProblem(lines, "VCALENDAR"); !problem.empty()) return problem;
  std::vector<std::string> open;
  struct TSeen {
    bool Uid = false, Dtstamp = false;
  };
  std::vector<TSeen> seen;
  bool version = false, prodid = false;
  std::size_t components = 0;
  for (const TContentLine& c : lines) {
    const std::string value = UpperCase(Trim(c.Value));
    if (c.Name == "BEGIN") {
      if (open.empty() && value != "VCALENDAR") return At(c, "BEGIN:" + value + " outside the VCALENDAR");
      if (!open.empty() && value == "VCALENDAR") return At(c, "a VCALENDAR inside another");
      if (open.size() == 1) ++components;
      open.push_back(value);
      seen.emplace_back();
      continue;
    }
    if (open.empty()) return At(c, c.Name + " after END:VCALENDAR");
    if (c.Name == "END") {
      if (value != open.back()) return At(c, "END:" + value + " closes BEGIN:" + open.back());
      const std::string& comp = open.back();
      if ((comp == "VEVENT" || comp == "VTODO" || comp == "VJOURNAL") && (!seen.back().Uid || !seen.back().Dtstamp))
        return At(c, comp + " without " + (seen.back().Uid ? "DTSTAMP" : "UID") + ", which it must carry");
      open.pop_back();
      seen.pop_back();
      continue;
    }
    seen.back().Uid = seen.back().Uid || c.Name == "UID";
    seen.back().Dtstamp = seen.back().Dtstamp || c.Name == "DTSTAMP";
    if (open.size() == 1) {
      version = version || (c.Name == "VERSION" && Trim(c.Value) == "2.0");
      prodid = prodid || c.Name == "PRODID";
    }
  }
  if (!open.empty()) return "BEGIN:" + open.back() + " is never ended";
  if (!version) return "no VERSION:2.0 in the VCALENDAR";
  if (!prodid) return "no PRODID in the VCALENDAR";
  if (components == 0) return "the VCALENDAR holds no component";
  return {};
}

std::string UidOf(std::string_view text) {
  for (const TContentLine& c : ContentLines(text))
    if (c.Name == "UID") return Trim(c.Value);
  return {};
}

std::string FirstComponent(std::string_view text) {
  for (const TContentLine& c : ContentLines(text)) {
    const std::string value = UpperCase(Trim(c.Value));
    if (c.Name == "BEGIN" && value != "VCALENDAR" && value != "VTIMEZONE") return value;
  }
  return {};
}

}  // namespace halvorn::checks

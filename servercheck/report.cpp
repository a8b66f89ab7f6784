/*
 * Renders a finished server check as console text, as JSON or as JUnit XML. CheckText is put
 * together from CheckLine, CheckSummary and ScratchLeftText, while CheckJson and CheckJUnit walk
 * the results themselves. The verdict counts come from CountVerdicts in each of the three forms,
 * so their totals agree. Check targets pass through MaskUrlPassword first and are escaped for the
 * output format after that. Nothing is kept between calls, and the result is only read.
 */
#include "servercheck/report.h"

#include <algorithm>
#include <map>
#include <vector>

#include "format/json_writer.h"
#include "format/report_pieces.h"
#include "http/credential_mask.h"
#include "servercheck/values.h"

namespace halvorn {

namespace {

// Only exactly 1 takes the singular: "0 warnings", "1 warning", "2 warnings".
std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Text an XML attribute or element may hold: the five specials escaped,
// control bytes XML forbids as "?", and bytes that are no UTF-8 as "?".
std::string XmlText(std::string_view text) {
  const bool utf8 = IsValidUtf8(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || (byte >= 0x80 && !utf8))
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

}  // namespace

std::string CheckLine(const TCheckResult& result) {
  std::string mark = VerdictMark(result.Verdict.Level);
  // Seven is the length of "FAILURE": shorter marks are padded so that the ids line up in a
  // column, and a longer one would be cut.
  mark.resize(7, ' ');
  return mark + " " + result.Id + " " + Shown(MaskUrlPassword(result.Target)) + ": " + Shown(result.Verdict.Line()) +
         "\n";
}

std::string CheckSummary(const TServerCheckResult& result) {
  const TCheckCounts c = CountVerdicts(result.Results);
  // The leading line break leaves a blank line after the check lines, each of which ends in its
  // own.
  std::string out = "\nSummary: " + Counted(c.Ok, "ok", "ok") + ", " + Counted(c.Warning, "warning", "warnings") +
                    ", " + Counted(c.Failure, "failure", "failures") + ", " + std::to_string(c.NotApplicable) +
                    " n/a\n";
  // The cause may also be the run's own failure, so a run that stopped before any check failed
  // does not claim that no check failed.
  const std::string cause = MostLikelyCause(result);
  out += cause.empty() ? "No check failed.\n" : "Most likely cause: " + Shown(MaskUrlPassword(cause)) + "\n";
  return out;
}

std::string CheckText(const TServerCheckResult& result) {
  std::string out;
  for (const TCheckResult& r : result.Results) out += CheckLine(r);
  out += CheckSummary(result);
  // ScratchLeftText has no line break of its own. The test keeps an empty line from being printed
  // when nothing was left.
  if (result.ScratchLeft) out += ScratchLeftText(result) + "\n";
  return out;
}

std::string ScratchLeftText(const TServerCheckResult& result) {
  if (!result.ScratchLeft) return {};
  return "the scratch collection " + MaskUrlPassword(result.ScratchUrl) + " was left behind: " + result.LeftBehind +
         "; delete it by hand";
}

std::string CheckJson(const TServerCheckResult& result) {
  TJsonWriter json;
  json.BeginObject()
      .Key("url")
      .String(MaskUrlPassword(result.Url))
      .Key("server")
      .String(result.Server)
      .Key("dav")
      .BeginArray();
  // The DAV header is written as an array, one string for each member, so that readers need not
  // split it.
  for (const std::string& c : ListMembers(result.Dav)) json.String(c);
  json.EndArray().Key("checks").BeginArray();
  // The verdict's words and rule stay separate fields here, where the text report joins them
  // through Line().
  for (const TCheckResult& r : result.Results) {
    json.BeginObject()
        .Key("id")
        .String(r.Id)
        .Key("group")
        .String(CheckGroup(r.Id))
        .Key("target")
        .String(MaskUrlPassword(r.Target))
        .Key("verdict")
        .String(VerdictLevelName(r.Verdict.Level))
        .Key("words")
        .String(r.Verdict.Text)
        .Key("rule")
        .String(r.Verdict.Rule)
        .Key("exchanges")
        .BeginArray();
    for (const TExchangeRecord& e : r.Exchanges) WriteExchange(json, e);
    json.EndArray().EndObject();
  }
  const TCheckCounts c = CountVerdicts(result.Results);
  const std::string cause = MostLikelyCause(result);
  json.EndArray()
      .Key("summary")
      .BeginObject()
      .Key("ok")
      .Integer(c.Ok)
      .Key("warning")
      .Integer(c.Warning)
      .Key("failure")
      .Integer(c.Failure)
      .Key("n/a")
      .Integer(c.NotApplicable)
      .Key("most_likely_cause");
  // The key is already written, so both branches must supply exactly one value; null tells "no
  // cause" apart from a text.
  if (cause.empty())
    json.Null();
  else
    json.String(MaskUrlPassword(cause));
  json.EndObject().Key("failure");
  // Supplies the value of the "failure" key opened just before, so nothing may be written between
  // the two.
  WriteFailure(json, result.Failure);
  // The scratch collection of --write, and what of it stayed.
  json.Key("scratch");
  // There are three states: null when no scratch collection was made, an object with left_behind
  // null when the cleanup removed everything, and one with the words when something stayed.
  if (result.ScratchUrl.empty()) {
    json.Null();
  } else {
    json.BeginObject().Key("url").String(MaskUrlPassword(result.ScratchUrl)).Key("left_behind");
    if (result.ScratchLeft)
      json.String(result.LeftBehind);
    else
      json.Null();
    json.EndObject();
  }
  json.EndObject();
  return json.Text() + "\n";
}

std::string CheckJUnit(const TServerCheckResult& result) {
  // The groups in the order their first result came.
  std::vector<std::string> order;
  // The map sorts by name, so the order of first appearance is kept in the vector beside it. The
  // pointers refer into result.Results, which must not change while they are in use.
  std::map<std::string, std::vector<const TCheckResult*>> groups;
  for (const TCheckResult& r : result.Results) {
    // CheckGroup drops the family for WebDAV ids, so it is put back here:
    // "webdav.props.allprop-depth1" gives "webdav.props", and "carddav.props.getctag" stays
    // "carddav.props".
    const std::string group = (CheckFamily(r.Id) == "webdav" ? "webdav." : "") + CheckGroup(r.Id);
    // This test must come before groups[group], which creates the entry; the other way round no
    // group would ever enter the order.
    if (!groups.contains(group)) order.push_back(group);
    groups[group].push_back(&r);
  }
  // Warnings enter neither attribute: five results with one failure, one warning and two n/a give
  // tests 5, failures 1, skipped 2.
  const TCheckCounts all = CountVerdicts(result.Results);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"halvorn --check-server " +
                    XmlText(MaskUrlPassword(result.Url)) + "\" tests=\"" + std::to_string(result.Results.size()) +
                    "\" failures=\"" + std::to_string(all.Failure) + "\" skipped=\"" +
                    std::to_string(all.NotApplicable) + "\">\n";
  for (const std::string& group : order) {
    const std::vector<const TCheckResult*>& members = groups[group];
    const auto count = [&members](TVerdictLevel level) {
      return std::to_string(
          std::ranges::count_if(members, [&](const TCheckResult* r) { return r->Verdict.Level == level; }));
    };
    out += "  <testsuite name=\"" + XmlText(group) + "\" tests=\"" + std::to_string(members.size()) + "\" failures=\"" +
           count(TVerdictLevel::Failure) + "\" errors=\"0\" skipped=\"" + count(TVerdictLevel::NotApplicable) + "\">\n";
    for (const TCheckResult* member : members) {
      const TCheckResult& r = *member;
      // The target is part of the name because one check run on two resources gives two results,
      // which would otherwise share a name.
      out += "    <testcase classname=\"" + XmlText(group) + "\" name=\"" +
             XmlText(r.Id + " " + MaskUrlPassword(r.Target)) + "\"";
      // Masking comes before escaping, since escaping would alter the characters of a URL that the
      // mask has to recognise.
      const std::string words = XmlText(MaskUrlPassword(r.Verdict.Line()));
      switch (r.Verdict.Level) {
        case TVerdictLevel::Ok:
          out += "/>\n";
          break;
        case TVerdictLevel::Warning:
          // A warning is written as a passed test case with its words as output, so it does not
          // count as a failure in CI.
          out += ">\n      <system-out>WARNING: " + words + "</system-out>\n    </testcase>\n";
          break;
        case TVerdictLevel::Failure:
          // The words go into the message attribute and the rule into the element's text, both
          // escaped.
          out += ">\n      <failure message=\"" + words + "\">" + XmlText(r.Verdict.Rule) +
                 "</failure>\n    </testcase>\n";
          break;
        case TVerdictLevel::NotApplicable:
          out += ">\n      <skipped message=\"" + words + "\"/>\n    </testcase>\n";
          break;
      }
    }
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

}  // namespace halvorn

/*
 * Renders a discovery result for people and for programs. Both functions go through the steps in
 * order, then the collections, then the cause, and only read the result. The text side passes the
 * result's own strings through Shown, while the JSON side hands them over raw and leaves the
 * quoting to the writer. Step questions and the URLs written here go through MaskUrlPassword on
 * both sides.
 */
#include "cli/discover_report.h"

#include <cstdio>

#include "cli/report.h"
#include "format/json_writer.h"

namespace halvorn::cli {

namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

std::string SizeText(const std::string& size) { return size.empty() ? "no limit given" : size + " bytes"; }

}  // namespace

std::string DiscoveryText(const TDiscoveryResult& result) {
  std::string out = "Steps:\n";
  for (std::size_t i = 0; i < result.Steps.size(); ++i) {
    const TDiscoveryStep& step = result.Steps[i];
    // The password is masked in the question as it came, before Shown can change any of its
    // characters.
    out += std::to_string(i + 1) + ". " + Shown(MaskUrlPassword(step.Question)) + "\n   answer: " + Shown(step.Answer) +
           "\n";
    for (const TVerdict& v : step.Verdicts) out += "   " + VerdictMark(v.Level) + ": " + Shown(v.Line()) + "\n";
  }
  // No collections gives "Found 0 collections.", one gives "Found 1 collection:" and two give
  // "Found 2 collections:".
  out += "\nFound " + std::to_string(result.Collections.size()) +
         (result.Collections.size() == 1 ? " collection" : " collections") +
         (result.Collections.empty() ? ".\n" : ":\n");
  for (const TDiscoveredCollection& c : result.Collections) {
    out += "- " + CollectionKindName(c.Kind) + " " + Shown(MaskUrlPassword(c.Url)) + "\n";
    out += "  name: " + (c.DisplayName.empty() ? std::string("(none)") : Shown(c.DisplayName)) + "\n";
    if (!c.Description.empty()) out += "  description: " + Shown(c.Description) + "\n";
    // The leading std::string makes the first + join strings, as two character pointers cannot be
    // added. A token "t1" without a ctag gives "sync: sync-collection, token t1".
    out += std::string("  sync: ") + (c.SyncCollection ? "sync-collection" : "no sync-collection report") +
           (c.SyncToken.empty() ? "" : ", token " + Shown(c.SyncToken)) +
           (c.CTag.empty() ? "" : ", ctag " + Shown(c.CTag)) + "\n";
    out += "  size limit: " + Shown(SizeText(c.MaxResourceSize)) + "\n";
    // Any kind but AddressBook gets the "components" label, in step with DiscoveryJson, which
    // calls it "calendar".
    if (!c.DataTypes.empty())
      out += std::string(c.Kind == TCollectionKind::AddressBook ? "  address data: " : "  components: ") +
             Shown(Join(c.DataTypes)) + "\n";
  }
  if (!result.Cause.empty()) out += "\nMost likely cause: " + Shown(result.Cause) + "\n";
  return out;
}

std::string DiscoveryJson(const std::string& url, const TDiscoveryResult& result) {
  TJsonWriter json;
  json.BeginObject().Key("url").String(MaskUrlPassword(url)).Key("steps").BeginArray();
  for (const TDiscoveryStep& step : result.Steps) {
    // This chain ends inside the open "verdicts" array, and the calls after each loop close what
    // was opened here. A new field of the step has to go before that array or after its end.
    json.BeginObject()
        .Key("question")
        .String(MaskUrlPassword(step.Question))
        .Key("url")
        .String(MaskUrlPassword(step.Url))
        .Key("answer")
        .String(step.Answer)
        .Key("status")
        .Integer(step.StatusCode)
        .Key("level")
        .String(VerdictLevelName(step.Level()))
        .Key("milliseconds")
        .Number(step.Milliseconds)
        .Key("verdicts")
        .BeginArray();
    for (const TVerdict& v : step.Verdicts)
      json.BeginObject()
          .Key("level")
          .String(VerdictLevelName(v.Level))
          .Key("text")
          .String(v.Text)
          .Key("rule")
          .String(v.Rule)
          .Key("fix")
          .String(v.Fix)
          .EndObject();
    json.EndArray().Key("exchanges").BeginArray();
    for (const TExchangeRecord& e : step.Exchanges) WriteExchange(json, e);
    json.EndArray().EndObject();
  }
  json.EndArray().Key("collections").BeginArray();
  for (const TDiscoveredCollection& c : result.Collections) {
    json.BeginObject()
        .Key("kind")
        .String(c.Kind == TCollectionKind::AddressBook ? "addressbook" : "calendar")
        .Key("url")
        .String(MaskUrlPassword(c.Url))
        .Key("displayname")
        .String(c.DisplayName)
        .Key("description")
        .String(c.Description)
        .Key("sync_collection")
        .Bool(c.SyncCollection)
        .Key("sync_token")
        .String(c.SyncToken)
        .Key("ctag")
        .String(c.CTag)
        .Key("max_resource_size")
        .String(c.MaxResourceSize)
        .Key("data_types")
        .BeginArray();
    for (const std::string& t : c.DataTypes) json.String(t);
    json.EndArray().Key("dav").String(c.Dav).Key("allow").String(c.Allow).EndObject();
  }
  json.EndArray().Key("failure");
  // Cancelling is kept apart from failures: a cancelled walk gives "failure" null and "cancelled"
  // true, a time-out gives its text and false, and a walk that did not fail gives null and false.
  const bool cancelled = result.Failure == TFailureKind::Cancelled;
  if (!result.Failure.Failed() || cancelled)
    json.Null();
  else
    json.String(result.Failure.Text);
  json.Key("cancelled").Bool(cancelled).Key("cause");
  // An empty cause becomes null, unlike empty strings of a collection, which are written as "".
  if (result.Cause.empty())
    json.Null();
  else
    json.String(result.Cause);
  json.EndObject();
  return json.Text() + "\n";
}

}  // namespace halvorn::cli

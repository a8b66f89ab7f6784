// The address books' and calendars' read checks against Radicale and
// Xandikos: the walk finds each collection the test servers were given,
// every check runs on it with safe methods only, and what each server
// does not do is named here with why.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "servercheck/server_check.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

struct TKnownVerdict {
  const char* Id;
  TVerdictLevel Level;
  const char* Words;   // in the verdict's text
  const char* Target;  // ends the result's target; "" for any
};

struct TDavRun {
  TServerCheckResult Result;
  std::map<std::string, int> Methods;  // of every request sent, the walk's among them
};

TDavRun CheckDav(const std::string& url, const TRequestCredentials& credentials,
                 std::vector<std::string> groups = {"discover", "carddav", "caldav"}) {
  TDavRun run;
  TServerCheckRequest request;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Options.Timeout = 60000;  // Radicale reads 300 cards, slowly on a busy machine
  request.Groups = std::move(groups);
  request.Credentials = credentials;  // the words name the user
  request.Sender = [&run, credentials](TRequest r, const TQueryOptions& o) {
    ++run.Methods[r.Method];
    return RunRequest(std::move(r), credentials, o);
  };
  run.Result = RunServerCheck(request);
  return run;
}

// Every dav result is ok or one of the known verdicts; each known verdict
// comes at least once; each collection given gets every check of its kind.
void ExpectDavVerdicts(const TDavRun& run, const std::vector<TKnownVerdict>& known,
                       const std::map<std::string, std::string>& collections) {
  const TServerCheckResult& r = run.Result;
  EXPECT_FALSE(r.Failure.Failed()) << r.Failure.Text;
  std::set<std::string> seen;
  std::map<std::string, std::set<std::string>> checked;  // target -> ids
  for (const TCheckResult& c : r.Results) {
    checked[c.Target].insert(c.Id);
    if (c.Verdict.Level == TVerdictLevel::Ok) continue;
    // These runs read only; the writes run in dav_check_write_test.cpp.
    if (c.Verdict.Text == "needs --write") continue;
    bool expected = false;
    for (const TKnownVerdict& k : known) {
      if (c.Id == k.Id && c.Verdict.Level == k.Level && c.Verdict.Text.find(k.Words) != std::string::npos &&
          c.Target.ends_with(k.Target)) {
        expected = true;
        seen.insert(std::string(k.Id) + " " + k.Target);
      }
    }
    EXPECT_TRUE(expected) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
  }
  for (const TKnownVerdict& k : known)
    EXPECT_TRUE(seen.contains(std::string(k.Id) + " " + k.Target))
        << k.Id << " " << k.Target << " no longer " << k.Words;
  for (const auto& [url, family] : collections) {
    for (const TCheckInfo& info : CheckCatalogue()) {
      const std::string group = CheckGroup(info.Id);
      // The writes are about collections of their own, not those found.
      if (CheckFamily(info.Id) != family || group == "caldav.scheduling" || group == "caldav.delegation" ||
          group.ends_with(".write"))
        continue;
      EXPECT_TRUE(checked[url].contains(std::string(info.Id))) << info.Id << " on " << url;
    }
  }
  for (const auto& [method, n] : run.Methods)
    EXPECT_TRUE(method == "OPTIONS" || method == "PROPFIND" || method == "REPORT") << method << " went out " << n;
}

using enum TVerdictLevel;

// What Radicale does not do, for every collection of it.
const TKnownVerdict kRadicaleAlways[] = {
    // The test server speaks plain http with Basic.
    {"discover.well-known", Warning, "Basic over plain http", ""},
    {"discover.principal", Warning, "Basic over plain http", ""},
    {"discover.home-set", Warning, "Basic over plain http", ""},
    // Radicale gives no max-resource-size, no calendar-timezone, no scheduling and no delegation.
    {"carddav.props.max-resource-size", NotApplicable, "not given", ""},
    {"caldav.props.max-resource-size", NotApplicable, "not given", ""},
    {"caldav.props.calendar-timezone", NotApplicable, "not given", ""},
    {"caldav.scheduling.schedule-inbox-url", NotApplicable, "names no calendar-auto-schedule", ""},
    {"caldav.scheduling.schedule-outbox-url", NotApplicable, "names no calendar-auto-schedule", ""},
    {"caldav.scheduling.calendar-user-address-set", NotApplicable, "names no calendar-auto-schedule", ""},
    {"caldav.delegation.calendar-proxy", NotApplicable, "offers no calendar-proxy-read-for", ""},
};

TEST_F(RadicaleTest, EveryCollectionPassesTheReadChecksButWhatIsNamed) {
  const TDavRun run = CheckDav(Url("/"), {true, Env("card_user"), Env("card_password")});
  std::vector<TKnownVerdict> known(std::begin(kRadicaleAlways), std::end(kRadicaleAlways));
  const std::string readonly = "/" + Env("card_user") + "/" + Env("radicale_readonly") + "/";
  const std::string tasks = "/" + Env("card_user") + "/" + Env("radicale_tasks") + "/";
  // The rights file lets the user only read this calendar, and Radicale's Allow offers PUT all the same.
  known.push_back({"caldav.access.current-user-privilege-set", Warning,
                   "read-only for carduser: clients cannot upload changes (privileges read); yet OPTIONS' Allow "
                   "offers PUT",
                   readonly.c_str()});
  // A calendar for to-dos alone.
  known.push_back({"caldav.props.supported-calendar-component-set", Warning, "takes only VTODO", tasks.c_str()});
  ExpectDavVerdicts(
      run, known,
      {{BookUrl(), "carddav"}, {CalendarUrl(), "caldav"}, {TasksUrl(), "caldav"}, {ReadOnlyUrl(), "caldav"}});
  // The data is read up to the bound, the rest counted.
  const std::size_t cards = std::stoul(Env("card_count"));
  bool counted = false;
  for (const TCheckResult& c : run.Result.Results)
    if (c.Id == "carddav.data.vcard" && c.Target == BookUrl())
      counted = c.Verdict.Text == "200 of the 200 cards read as vCard; " + std::to_string(cards - 200) +
                                      " left out, at most 200 are read";
  EXPECT_TRUE(counted);
}

TEST_F(RadicaleTest, AnAddressBookGivenDirectlyIsCheckedAlone) {
  const TDavRun run = CheckDav(BookUrl(), {true, Env("card_user"), Env("card_password")}, {});
  std::set<std::string> families;
  for (const TCheckResult& c : run.Result.Results) {
    families.insert(CheckFamily(c.Id));
    if (CheckFamily(c.Id) == "carddav") {
      EXPECT_EQ(c.Target, BookUrl()) << c.Id;
      if (c.Id != "carddav.props.max-resource-size" && c.Verdict.Text != "needs --write")
        EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
    }
  }
  EXPECT_EQ(families, (std::set<std::string>{"webdav", "discover", "carddav"}));
}

TEST_F(XandikosDavTest, EveryCollectionPassesTheReadChecksButWhatIsNamed) {
  const TDavRun run = CheckDav(Url("/"), {});
  ExpectDavVerdicts(
      run,
      {
          // Xandikos's tokens are bare hashes, not the URIs RFC 6578 asks for.
          {"carddav.props.sync-token", Failure, "is no URI", ""},
          {"caldav.props.sync-token", Failure, "is no URI", ""},
          // It names its vCard type in an element of its own.
          {"carddav.props.supported-address-data", Warning, "CARDDAV:content-type", ""},
          // Its addressbook-query fails inside the server on a UID filter.
          {"carddav.reports.addressbook-query", Failure, "answers 500, though supported-report-set names it", ""},
          {"carddav.props.max-resource-size", NotApplicable, "not given", ""},
          {"caldav.props.max-resource-size", NotApplicable, "not given", ""},
          {"caldav.props.calendar-timezone", NotApplicable, "not given", ""},
          {"caldav.scheduling.schedule-inbox-url", NotApplicable, "names no calendar-auto-schedule", ""},
          {"caldav.scheduling.schedule-outbox-url", NotApplicable, "names no calendar-auto-schedule", ""},
          {"caldav.scheduling.calendar-user-address-set", NotApplicable, "names no calendar-auto-schedule", ""},
      },
      {{BookUrl(), "carddav"}, {CalendarUrl(), "caldav"}});
  // Xandikos offers delegation, for no one.
  bool delegation = false;
  for (const TCheckResult& c : run.Result.Results)
    delegation = delegation || (c.Id == "caldav.delegation.calendar-proxy" && c.Verdict.Level == Ok);
  EXPECT_TRUE(delegation);
}

}  // namespace
}  // namespace halvorn::integration

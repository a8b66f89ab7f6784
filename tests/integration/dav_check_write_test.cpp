// The address book and calendar writes against Radicale and Xandikos: each
// gives the verdicts it is known for, and the home sets hold the same
// hrefs, bodies and dead properties after a run as before it, however the
// run ends (its end, a cancel in either group, an answer lost on the way),
// with nothing of the run's left.
#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "format/history_store.h"
#include "http/url.h"
#include "net/cancel.h"
#include "query/query_session.h"
#include "servercheck/server_check.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

constexpr std::size_t kMostEntries = 2000;

struct TDavServer {
  std::string Name;
  std::string Url;  // where the check starts: the principal or home set
  std::vector<std::string> Homes;
  std::vector<std::string> Named;  // an address book and a calendar of the user's
  TRequestCredentials Credentials;
  // The checks that do not pass there, and their verdicts.
  std::map<std::string, TVerdictLevel> Known;
};

// The write checks' own user on Radicale and their own Xandikos, so that
// what a run makes for a moment is never in what the read tests list.
std::vector<TDavServer> Servers() {
  const TServerEnv& env = TServerEnv::Get();
  std::vector<TDavServer> servers;
  if (env.Value("radicale") == "ok") {
    const std::string base = "http://127.0.0.1:" + env.Value("radicale_port") + "/" + env.Value("write_user") + "/";
    // Radicale takes a VJOURNAL into a calendar made for VEVENT and VTODO.
    servers.push_back({"radicale",
                       base,
                       {base},
                       {base + env.Value("card_book") + "/", base + env.Value("radicale_calendar") + "/"},
                       {true, env.Value("write_user"), env.Value("write_password")},
                       {{"caldav.write.unsupported-component", TVerdictLevel::Failure}}});
  }
  if (env.Value("xandikos_write") == "ok") {
    const std::string base = "http://127.0.0.1:" + env.Value("xandikos_write_port") + "/user/";
    // Xandikos answers addressbook-query with 500, leaves the instances of a
    // recurring event out of a time range, and lists every component for
    // the calendar whatever MKCALENDAR asked.
    servers.push_back({"xandikos",
                       base,
                       {base + "contacts/", base + "calendars/"},
                       {base + "contacts/addressbook/", base + "calendars/calendar/"},
                       {},
                       {{"carddav.write.query-match", TVerdictLevel::Failure},
                        {"carddav.write.query-no-match", TVerdictLevel::Failure},
                        {"caldav.write.query-in-range", TVerdictLevel::Failure},
                        {"caldav.write.unsupported-component", TVerdictLevel::NotApplicable}}});
  }
  return servers;
}

// The properties that count a collection's changes, left out of the
// comparison for collections.
bool ChangeCounter(const std::string& name) {
  return name == "http://calendarserver.org/ns/|getctag" || name == "DAV:|sync-token" || name == "DAV:|getetag" ||
         name == "DAV:|getlastmodified";
}

// Every resource below the home sets by its decoded path: a collection's
// properties but its change counters, a resource's body's SHA-256 and its
// properties.
std::map<std::string, std::string> Snapshot(const TDavServer& server) {
  TQuerySession session;
  const auto send = [&](const std::string& method, const std::string& url, TLineList lines, std::string body) {
    return session.Run(
        BuildRequest(TStoredRequest{method, std::move(lines), std::move(body), "1.1"}, ReadUrl(url, kRequestUrl)),
        server.Credentials, {});
  };
  std::map<std::string, std::string> tree;
  std::vector<std::string> collections = server.Homes;
  for (std::size_t next = 0; next < collections.size() && tree.size() < kMostEntries; ++next) {
    const std::string url = collections[next];
    const TQueryResult listing = send("PROPFIND", url, {"Depth: 1", "Content-Type: application/xml"},
                                      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
    EXPECT_EQ(listing.StatusCode, 207u) << url;
    for (const TPropfindResponse& r : ReadMultistatus(listing.Body).Responses) {
      std::string member = ResolveHref(url, r.Href);
      if (r.Status == 404) continue;
      const TPropfindProperty* type = r.Found("DAV:|resourcetype");
      const bool collection = type != nullptr && type->Contains("DAV:|collection");
      std::string value;
      for (const TPropfindProperty& p : r.Properties)
        if (!collection || !ChangeCounter(p.Name)) value += p.Name + "=" + p.Text + "\n";
      std::string path = PercentDecoded(PathOf(member));
      if (collection && !path.ends_with('/')) path += '/';
      if (SameResource(member, url)) {
        tree[path] = value;
        continue;
      }
      if (collection) {
        collections.push_back(member.ends_with('/') ? member : member + "/");
        continue;  // listed as itself at its own turn
      }
      const TQueryResult get = send("GET", member, {}, {});
      EXPECT_EQ(get.StatusCode, 200u) << member;
      tree[path] = value + "sha256=" + Sha256Hex(get.Body);
    }
  }
  EXPECT_LT(tree.size(), kMostEntries);
  return tree;
}

void ExpectNothingOfTheRuns(const std::map<std::string, std::string>& tree) {
  for (const auto& [path, value] : tree) EXPECT_EQ(path.find("halvorn-check-"), std::string::npos) << path;
}

TServerCheckRequest WriteRequest(const TDavServer& server) {
  TServerCheckRequest request;
  request.Url = ReadUrl(server.Url, kRequestUrl);
  request.Credentials = server.Credentials;
  request.Options.Timeout = 10000;
  request.Groups = {"carddav.write", "caldav.write"};
  request.Write = true;
  return request;
}

// The known verdicts, and the home sets read the same after the run.
void ExpectVerdictsAndHomeSets() {
  for (const TDavServer& server : Servers()) {
    SCOPED_TRACE(server.Name);
    const std::map<std::string, std::string> before = Snapshot(server);
    ASSERT_GT(before.size(), server.Homes.size());
    ExpectNothingOfTheRuns(before);

    const TServerCheckResult r = RunServerCheck(WriteRequest(server));
    EXPECT_FALSE(r.Failure.Failed()) << r.Failure.Text;
    std::set<std::string> ran;
    for (const TCheckResult& c : r.Results) {
      ran.insert(c.Id);
      const auto known = server.Known.find(c.Id);
      const TVerdictLevel expected = known == server.Known.end() ? TVerdictLevel::Ok : known->second;
      EXPECT_EQ(c.Verdict.Level, expected) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
    }
    for (const TCheckInfo& info : CheckCatalogue())
      if (CheckGroup(info.Id).ends_with(".write")) EXPECT_TRUE(ran.contains(std::string(info.Id))) << info.Id;
    EXPECT_TRUE(r.MadeLeft.empty());
    const std::map<std::string, std::string> after = Snapshot(server);
    EXPECT_EQ(after, before);
  }
}

// Cancelled in each group, or an answer lost: the same.
void ExpectEveryWayOutKeepsThem() {
  const struct {
    const char* Name;
    const char* CancelAt;  // the first result with this prefix raises the cancel
    const char* LoseAt;    // the answer to the first request with this text is lost
  } ways[] = {
      {"cancel in the address book", "carddav.write.put-vcard3", ""},
      {"cancel in the calendar", "caldav.write.put-recurring", ""},
      {"a lost answer", "", "PUT"},
  };
  for (const TDavServer& server : Servers()) {
    const std::map<std::string, std::string> before = Snapshot(server);
    for (const auto& way : ways) {
      SCOPED_TRACE(server.Name + ": " + way.Name);
      TServerCheckRequest request = WriteRequest(server);
      TCancelSignal cancel;
      request.Options.Cancel = &cancel;
      request.OnResult = [&](const TCheckResult& c) {
        if (*way.CancelAt != '\0' && c.Id.starts_with(way.CancelAt)) cancel.Raise();
      };
      auto session = std::make_shared<TQuerySession>();
      bool lost = false;
      request.Sender = [&, session](TRequest r, const TQueryOptions& o) {
        const bool lose = !lost && *way.LoseAt != '\0' && r.Method == way.LoseAt;
        TQueryResult answer = session->Run(std::move(r), server.Credentials, o);
        if (!lose) return answer;
        // It reached the server; its answer never came back.
        lost = true;
        TQueryResult none;
        none.Failure = {TFailureKind::ConnectionClosed, "the connection closed"};
        return none;
      };
      const TServerCheckResult r = RunServerCheck(request);
      if (*way.CancelAt != '\0') EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
      if (*way.LoseAt != '\0') EXPECT_TRUE(lost);
      // The address book was made before the way out, and is gone after it.
      const auto made =
          std::ranges::find_if(r.Results, [](const TCheckResult& c) { return c.Id == "carddav.write.collection"; });
      ASSERT_NE(made, r.Results.end());
      EXPECT_EQ(made->Verdict.Level, TVerdictLevel::Ok) << made->Verdict.Line();
      EXPECT_TRUE(r.MadeLeft.empty());
      const std::map<std::string, std::string> after = Snapshot(server);
      EXPECT_EQ(after, before);
      ExpectNothingOfTheRuns(after);
    }
  }
}

// In the user's own collections, only the run's resources come and go.
void ExpectNamedCollectionsKeepTheirs() {
  for (const TDavServer& server : Servers()) {
    SCOPED_TRACE(server.Name);
    const std::map<std::string, std::string> before = Snapshot(server);
    TServerCheckRequest request = WriteRequest(server);
    request.ScratchIn = server.Named;
    // As a server that makes no collection for the user would answer.
    auto session = std::make_shared<TQuerySession>();
    std::vector<std::string> writes;
    request.Sender = [&, session](TRequest r, const TQueryOptions& o) {
      if (r.Method == "MKCOL" || r.Method == "MKCALENDAR") {
        TQueryResult refused;
        refused.Answered = true;
        refused.StatusCode = 403;
        refused.HeaderLines = {"HTTP/1.1 403 Forbidden", "Content-Length: 0"};
        return refused;
      }
      if (r.Method == "PUT" || r.Method == "DELETE") writes.push_back(r.Method + " " + r.Url.Target);
      return session->Run(std::move(r), server.Credentials, o);
    };
    const TServerCheckResult r = RunServerCheck(request);
    int ok = 0;
    for (const TCheckResult& c : r.Results) {
      if (c.Id.ends_with(".collection")) {
        EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Warning) << c.Verdict.Line();
        continue;
      }
      ok += c.Verdict.Level == TVerdictLevel::Ok;
      const auto known = server.Known.find(c.Id);
      if (c.Verdict.Level == TVerdictLevel::Failure)
        EXPECT_TRUE(known != server.Known.end()) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
    }
    EXPECT_GT(ok, 12);
    for (const std::string& w : writes)
      EXPECT_NE(w.find("/halvorn-check-"), std::string::npos) << w;  // the run's own names only
    EXPECT_TRUE(r.MadeLeft.empty());
    EXPECT_EQ(Snapshot(server), before);
  }
}

// One test, since the parts share the writer's home sets: run side by side,
// each would see what another made for a moment.
TEST(DavCheckWrite, RunsKeepTheHomeSetsAsTheyWereWhateverTheWayOut) {
  RequireServer("radicale");
  RequireServer("xandikos_write");
  {
    SCOPED_TRACE("a whole run");
    ExpectVerdictsAndHomeSets();
  }
  {
    SCOPED_TRACE("the ways out");
    ExpectEveryWayOutKeepsThem();
  }
  {
    SCOPED_TRACE("collections the user names");
    ExpectNamedCollectionsKeepTheirs();
  }
}

}  // namespace
}  // namespace halvorn::integration

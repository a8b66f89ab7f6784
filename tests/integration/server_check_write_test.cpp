// The write checks against the writable shares of Apache, lighttpd and
// nginx: they pass, or give the verdict each server's known deviation
// earns, and the whole tree (names, bodies' SHA-256, dead properties,
// locks) is the same after a run as before it: after a run cancelled in
// each write group, and after one whose LOCK answer was lost on the way,
// too, with no scratch collection and no lock left.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/href.h"
#include "http/url.h"
#include "net/cancel.h"
#include "query/query.h"
#include "servercheck/server_check.h"
#include "tests/integration/answer_relay.h"
#include "tests/integration/servers.h"
#include "tests/integration/tree_snapshot.h"

namespace halvorn::integration {
namespace {

// A dead property the known tree is given before a run, where the server
// takes PROPPATCH, so that the snapshot holds one to lose.
constexpr const char* kHeldProperty =
    "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:H=\"urn:x-halvorn:snapshot\"><D:set><D:prop>"
    "<H:held>a dead property the run must leave as it is</H:held></D:prop></D:set></D:propertyupdate>";

// The write checks a share does not pass, with the verdict it gets; every
// other write check is ok. docs/server-check.md says why for each.
using TDeviations = std::map<std::string, TVerdictLevel>;

const TDeviations kLighttpd = {
    // COPY and MOVE of a collection (but for Depth: 0) answer 200 for 201.
    {"webdav.copy.collection", TVerdictLevel::Warning},
    {"webdav.copy.depth-infinity", TVerdictLevel::Warning},
    {"webdav.copy.move-collection", TVerdictLevel::Warning},
    // A PROPPATCH answers 204 and keeps the first property of its set only,
    // drops a value's elements, and sets the dead one beside DAV:getetag.
    {"webdav.proppatch.set", TVerdictLevel::Failure},
    {"webdav.proppatch.null-namespace", TVerdictLevel::Warning},
    {"webdav.proppatch.markup", TVerdictLevel::Failure},
    {"webdav.proppatch.non-bmp", TVerdictLevel::Warning},
    {"webdav.proppatch.replace", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.remove", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.atomic", TVerdictLevel::Failure},
};

const TDeviations kNginx = {
    // 500 where a parent is missing, 405 without Allow, 204 for a new
    // target, and Depth: 0 copies the members.
    {"webdav.basic.put-no-parent", TVerdictLevel::Failure},
    {"webdav.basic.unknown-method", TVerdictLevel::Failure},
    {"webdav.copy.resource", TVerdictLevel::Warning},
    {"webdav.copy.missing-parent", TVerdictLevel::Failure},
    {"webdav.copy.depth-zero", TVerdictLevel::Failure},
    {"webdav.copy.move-resource", TVerdictLevel::Warning},
    // No PROPPATCH at all.
    {"webdav.copy.dead-properties", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.set", TVerdictLevel::Failure},
    {"webdav.proppatch.null-namespace", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.markup", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.non-bmp", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.replace", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.remove", TVerdictLevel::NotApplicable},
    {"webdav.proppatch.atomic", TVerdictLevel::NotApplicable},
};

bool WriteCheck(const std::string& id) {
  const std::string group = CheckGroup(id);
  return group == "basic" || group == "copy" || group == "proppatch";
}

// The writable shares of the servers that were started: name and URL.
std::vector<std::pair<std::string, std::string>> WritableShares() {
  const TServerEnv& env = TServerEnv::Get();
  std::vector<std::pair<std::string, std::string>> shares = {
      {"apache", "http://127.0.0.1:" + env.Value("apache_http_port") + "/dav-rw/"}};
  if (env.Value("lighttpd_webdav") == "ok")
    shares.emplace_back("lighttpd", "http://127.0.0.1:" + env.Value("lighttpd_port") + "/dav-rw/");
  return shares;
}

// The groups whose checks write: the catalogue says "(with --write" in what they send.
std::vector<std::string> WriteGroups() {
  std::vector<std::string> groups;
  for (const TCheckInfo& c : CheckCatalogue())
    // The address book and calendar writes have shares of their own (dav_check_write_test.cpp).
    if (c.Id.starts_with("webdav.") && c.Sends.starts_with("(with --write") &&
        std::ranges::find(groups, CheckGroup(c.Id)) == groups.end())
      groups.push_back(CheckGroup(c.Id));
  return groups;
}

// The run cancelled from its first result, on the running thread, as a
// Cancel button pressed then would.
TServerCheckResult CancelledAtTheFirstResult(TServerCheckRequest request) {
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  int reported = 0;
  request.OnResult = [&](const TCheckResult&) {
    ++reported;
    cancel.Raise();
  };
  TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(reported, 1);
  return r;
}

TEST(ServerCheckWrite, RunsLeaveTheWritableSharesAsTheyWere) {
  RequireServer("apache");
  const TServerEnv& env = TServerEnv::Get();
  struct TShare {
    std::string Name, Url;
    const TDeviations* Deviations;
  };
  const TDeviations none;
  std::vector<TShare> shares = {{"apache", "http://127.0.0.1:" + env.Value("apache_http_port") + "/dav-rw/", &none}};
  if (env.Value("lighttpd_webdav") == "ok")
    shares.push_back({"lighttpd", "http://127.0.0.1:" + env.Value("lighttpd_port") + "/dav-rw/", &kLighttpd});
  if (env.Value("nginx") == "ok")
    shares.push_back({"nginx", "http://127.0.0.1:" + env.Value("nginx_port") + "/share/", &kNginx});
  for (const auto& [name, url, deviations] : shares) {
    SCOPED_TRACE(name);
    const bool proppatch = name != "nginx";
    for (const char* held : {"file.txt", "sub/"})
      if (proppatch)
        EXPECT_EQ(
            ShareRequest("PROPPATCH", url + held, {"Content-Type: application/xml"}, kHeldProperty).StatusCode / 100,
            2u);
    const std::map<std::string, std::string> before = Snapshot(url);
    ASSERT_FALSE(before.empty());
    if (proppatch) EXPECT_TRUE(before.contains(PercentDecoded(PathOf(url)) + "file.txt urn:x-halvorn:snapshot|held"));
    ExpectNoScratchAndNoLock(before);

    TServerCheckRequest request;
    request.Url = ReadUrl(url, kRequestUrl);
    request.Options.Timeout = 10000;
    request.Write = true;
    const TServerCheckResult whole = RunServerCheck(request);
    EXPECT_FALSE(whole.Failure.Failed()) << whole.Failure.Text;
    std::set<std::string> written;
    for (const TCheckResult& c : whole.Results) {
      if (!WriteCheck(c.Id)) continue;
      written.insert(c.Id);
      const auto deviation = deviations->find(c.Id);
      EXPECT_EQ(c.Verdict.Level, deviation == deviations->end() ? TVerdictLevel::Ok : deviation->second)
          << c.Id << ": " << c.Verdict.Line();
    }
    for (const TCheckInfo& check : CheckCatalogue())
      if (WriteCheck(std::string(check.Id))) EXPECT_TRUE(written.contains(std::string(check.Id))) << check.Id;
    EXPECT_TRUE(whole.ScratchUrl.starts_with(url + "halvorn-check-")) << whole.ScratchUrl;
    EXPECT_FALSE(whole.ScratchLeft);
    EXPECT_EQ(Snapshot(url), before);

    // Cancelled after the first write check: the scratch collection holds
    // the collection just made, and goes all the same.
    request.Groups = {"basic"};
    const TServerCheckResult cancelled = CancelledAtTheFirstResult(request);
    EXPECT_EQ(cancelled.Failure.Kind, TFailureKind::Cancelled);
    EXPECT_FALSE(cancelled.ScratchUrl.empty());
    EXPECT_FALSE(cancelled.ScratchLeft);
    const std::map<std::string, std::string> after = Snapshot(url);
    EXPECT_EQ(after, before);
    ExpectNoScratchAndNoLock(after);
  }
}

// A verdict a share gives beside ok, and why that is what the server does.
struct TKnownWriteVerdict {
  const char* Share;
  const char* Id;
  TVerdictLevel Level;
  const char* Words;
};

TEST(ServerCheckWrite, LockAndConditionalVerdictsFollowEachServer) {
  RequireServer("apache");
  const TServerEnv& env = TServerEnv::Get();
  std::vector<std::pair<std::string, std::string>> shares = WritableShares();
  if (env.Value("nginx") == "ok")
    shares.emplace_back("nginx", "http://127.0.0.1:" + env.Value("nginx_port") + "/share/");
  const TKnownWriteVerdict known[] = {
      // mod_dav_fs makes a lock-null resource and answers 200 for it.
      {"apache", "webdav.locks.unmapped", TVerdictLevel::Warning, "answers 200"},
      // Apache weakens the ETag of a file changed within the last second.
      {"apache", "webdav.conditional.if-match-current", TVerdictLevel::NotApplicable, "weak"},
      {"lighttpd", "webdav.locks.proppatch-with-token", TVerdictLevel::Warning, "answers 204"},
      // No dav_ext_lock_zone: OPTIONS names class 1 only.
      {"nginx", "webdav.locks.", TVerdictLevel::NotApplicable, "the DAV classes 1, not class 2"},
      {"nginx", "webdav.conditional.if-none-match-existing", TVerdictLevel::Failure, "answers 204: expected 412"},
  };
  for (const auto& [name, url] : shares) {
    SCOPED_TRACE(name);
    TServerCheckRequest request;
    request.Url = ReadUrl(url, kRequestUrl);
    request.Options.Timeout = 10000;
    request.Write = true;
    request.Groups = {"locks", "conditional"};
    const TServerCheckResult r = RunServerCheck(request);
    EXPECT_FALSE(r.Failure.Failed()) << r.Failure.Text;
    EXPECT_FALSE(r.ScratchLeft) << r.LeftBehind;
    std::set<std::string> seen;
    for (const TCheckResult& c : r.Results) {
      if (c.Verdict.Level == TVerdictLevel::Ok) continue;
      // nginx's ETag is made of the second and the size: whether it changes
      // with a body of the same length depends on the second ticking.
      if (name == "nginx" && (c.Id == "webdav.conditional.etag-changes" || c.Id == "webdav.conditional.if-match-stale"))
        continue;
      const auto k = std::ranges::find_if(known, [&](const TKnownWriteVerdict& v) {
        return v.Share == name && c.Id.starts_with(v.Id) && c.Verdict.Level == v.Level &&
               c.Verdict.Text.find(v.Words) != std::string::npos;
      });
      EXPECT_NE(k, std::end(known)) << c.Id << ": " << c.Verdict.Line();
      if (k != std::end(known)) seen.insert(k->Id);
    }
    for (const TKnownWriteVerdict& k : known)
      if (k.Share == name) EXPECT_TRUE(seen.contains(k.Id)) << k.Id << " no longer " << k.Words;
  }
}

// Cancelled when the first result of each write group arrives: whatever
// that group made, locks included, goes with the scratch collection.
TEST(ServerCheckWrite, ACancelInEachWriteGroupLeavesNothing) {
  RequireServer("apache");
  for (const auto& [name, url] : WritableShares()) {
    const std::map<std::string, std::string> before = Snapshot(url);
    ExpectNoScratchAndNoLock(before);
    for (const std::string& group : WriteGroups()) {
      SCOPED_TRACE(name + " " + group);
      TServerCheckRequest request;
      request.Url = ReadUrl(url, kRequestUrl);
      request.Options.Timeout = 10000;
      request.Write = true;
      request.Groups = {group};
      const TServerCheckResult r = CancelledAtTheFirstResult(request);
      EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
      EXPECT_FALSE(r.ScratchUrl.empty());
      EXPECT_FALSE(r.ScratchLeft) << r.LeftBehind;
      EXPECT_EQ(Snapshot(url), before);
    }
  }
}

TEST(ServerCheckWrite, ALockAnswerLostOnTheWayLeavesNoLock) {
  RequireServer("apache");
  for (const auto& [name, url] : WritableShares()) {
    const std::map<std::string, std::string> before = Snapshot(url);
    ExpectNoScratchAndNoLock(before);
    for (const bool stall : {false, true}) {
      SCOPED_TRACE(name + (stall ? ": the answer kept back" : ": the connection closed"));
      const TUrl real = ReadUrl(url, kRequestUrl);
      TAnswerRelay relay(real.Port, stall ? TRelayFault::StallFirstLockAnswer : TRelayFault::LoseFirstLockAnswer);
      TServerCheckRequest request;
      request.Url = ReadUrl("http://127.0.0.1:" + relay.Port() + real.Target, kRequestUrl);
      request.Options.Timeout = stall ? 2000 : 10000;
      request.Write = true;
      request.Groups = {"locks"};
      const TServerCheckResult r = RunServerCheck(request);
      EXPECT_TRUE(relay.Lost());
      ASSERT_FALSE(r.Results.empty());
      EXPECT_EQ(r.Results.front().Id, "webdav.locks.exclusive");
      EXPECT_EQ(r.Results.front().Verdict.Level, TVerdictLevel::Failure) << r.Results.front().Verdict.Line();
      EXPECT_FALSE(r.ScratchLeft) << r.LeftBehind;
      EXPECT_EQ(Snapshot(url), before);
    }
  }
}

}  // namespace
}  // namespace halvorn::integration

// The write checks against the writable shares of Apache, lighttpd and
// nginx: they pass, or give the verdict each server's known deviation
// earns, and the whole tree (names and bodies' SHA-256) is the same after a
// run as before it, after a run cancelled in the middle too, with no scratch
// collection left.
#include <deque>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "format/history_store.h"
#include "http/url.h"
#include "net/cancel.h"
#include "query/query.h"
#include "servercheck/server_check.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

constexpr std::size_t kMostEntries = 500;

TQueryResult Send(const std::string& method, const std::string& url, TLineList lines = {}, std::string body = {}) {
  return RunRequest(
      BuildRequest(TStoredRequest{method, std::move(lines), std::move(body), "1.1"}, ReadUrl(url, kRequestUrl)), {});
}

// The live properties of Apache's own namespace ("executable"); every other
// property outside DAV: is a dead one.
constexpr std::string_view kApacheLiveNs = "http://apache.org/dav/props/|";
// A dead property the known tree is given before a run, where the server
// takes PROPPATCH, so that the snapshot holds one to lose.
constexpr const char* kHeldProperty =
    "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:H=\"urn:x-halvorn:snapshot\"><D:set><D:prop>"
    "<H:held>a dead property the run must leave as it is</H:held></D:prop></D:set></D:propertyupdate>";

// Every resource below root by its decoded path (a final "/" for a
// collection), with "collection" or its body's SHA-256, and each dead
// property as "path name" with its text. Files another test of the shares
// writes ("written-...") are left out: they come and go.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  std::deque<std::string> collections{root};
  while (!collections.empty() && tree.size() < kMostEntries) {
    const std::string url = collections.front();
    collections.pop_front();
    const TQueryResult listing = Send("PROPFIND", url, {"Depth: 1", "Content-Type: application/xml"},
                                      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>");
    EXPECT_EQ(listing.StatusCode, 207u) << url;
    for (const TPropfindResponse& r : ReadMultistatus(listing.Body).Responses) {
      const std::string member = ResolveHref(url, r.Href);
      std::string path = PercentDecoded(PathOf(member));
      if (path.ends_with('/')) path.pop_back();
      if (path.substr(path.rfind('/') + 1).starts_with("written-")) continue;
      const TPropfindProperty* type = r.Found("DAV:|resourcetype");
      const bool collection = type != nullptr && type->Contains("DAV:|collection");
      for (const TPropfindProperty& p : r.Properties)
        if (p.Status >= 200 && p.Status < 300 && !p.Name.starts_with("DAV:|") && !p.Name.starts_with(kApacheLiveNs))
          tree[path + (collection ? "/ " : " ") + p.Name] = p.Text;
      if (SameResource(member, url)) continue;
      if (collection) {
        tree[path + "/"] = "collection";
        collections.push_back(member.ends_with('/') ? member : member + "/");
      } else {
        const TQueryResult get = Send("GET", member);
        EXPECT_EQ(get.StatusCode, 200u) << member;
        tree[path] = Sha256Hex(get.Body);
      }
    }
  }
  EXPECT_LT(tree.size(), kMostEntries);
  return tree;
}

void ExpectNoScratch(const std::map<std::string, std::string>& tree) {
  for (const auto& [path, value] : tree) EXPECT_EQ(path.find("halvorn-check-"), std::string::npos) << path;
}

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
        EXPECT_EQ(Send("PROPPATCH", url + held, {"Content-Type: application/xml"}, kHeldProperty).StatusCode / 100, 2u);
    const std::map<std::string, std::string> before = Snapshot(url);
    ASSERT_FALSE(before.empty());
    if (proppatch) EXPECT_TRUE(before.contains(PercentDecoded(PathOf(url)) + "file.txt urn:x-halvorn:snapshot|held"));
    ExpectNoScratch(before);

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
    TCancelSignal cancel;
    request.Options.Cancel = &cancel;
    request.Groups = {"basic"};
    int reported = 0;
    request.OnResult = [&](const TCheckResult&) {
      ++reported;
      cancel.Raise();
    };
    const TServerCheckResult cancelled = RunServerCheck(request);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(cancelled.Failure.Kind, TFailureKind::Cancelled);
    EXPECT_FALSE(cancelled.ScratchUrl.empty());
    EXPECT_FALSE(cancelled.ScratchLeft);
    const std::map<std::string, std::string> after = Snapshot(url);
    EXPECT_EQ(after, before);
    ExpectNoScratch(after);
  }
}

}  // namespace
}  // namespace halvorn::integration

// The read-only battery against real WebDAV servers: Apache httpd's mod_dav
// passes it; nginx and lighttpd break a few rules, each named here with why. And a run
// through a recording relay in front of Apache: only safe methods go out,
// and every check of the battery runs.
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "servercheck/server_check.h"
#include "tests/fixtures/webdav_server.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TServerCheckResult CheckServer(const std::string& url, TCheckSender sender = {}, const std::string& caFile = {}) {
  TServerCheckRequest request;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Options.Timeout = 10000;
  request.Options.CAFile = caFile;
  request.Sender = std::move(sender);
  return RunServerCheck(request);
}

// A check that a server does not pass, and why that is what it does.
struct TKnownVerdict {
  const char* Id;
  TVerdictLevel Level;
  const char* Words;  // in the verdict's text
};

// Every result is ok, n/a where a collection gives no getcontentlength, or
// one of the known verdicts; each known verdict comes at least once.
void ExpectVerdicts(const TServerCheckResult& r, const std::vector<TKnownVerdict>& known) {
  EXPECT_FALSE(r.Failure.Failed()) << r.Failure.Text;
  std::set<std::string> ran;
  std::set<std::string> seen;
  for (const TCheckResult& c : r.Results) {
    ran.insert(c.Id);
    if (c.Verdict.Level == TVerdictLevel::Ok) continue;
    if (c.Verdict.Level == TVerdictLevel::NotApplicable && c.Target.ends_with("/") &&
        (c.Id == "webdav.live.getcontentlength" || c.Id == "webdav.live.getetag"))
      continue;
    // These runs read only; the write checks run in server_check_write_test.cpp.
    if (c.Verdict.Text == "needs --write") continue;
    bool expected = false;
    for (const TKnownVerdict& k : known) {
      if (c.Id == k.Id && c.Verdict.Level == k.Level && c.Verdict.Text.find(k.Words) != std::string::npos) {
        expected = true;
        seen.insert(k.Id);
      }
    }
    EXPECT_TRUE(expected) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
  }
  for (const TKnownVerdict& k : known) EXPECT_TRUE(seen.contains(k.Id)) << k.Id << " no longer " << k.Words;
  // Plain WebDAV servers: the address books' and calendars' checks have nothing to run on.
  for (const TCheckInfo& info : CheckCatalogue())
    EXPECT_EQ(ran.contains(std::string(info.Id)), CheckFamily(info.Id) == "webdav") << info.Id;
}

// mod_dav_fs, dav_ext and mod_webdav offer no report: their Allow leaves REPORT out.
constexpr TKnownVerdict kNoReport = {"webdav.report.unsupported", TVerdictLevel::NotApplicable,
                                     "does not offer REPORT"};

TEST_F(ApacheTest, ReadOnlyBatteryPasses) {
  const TServerCheckResult r = CheckServer(HttpUrl("/dav/"));
  EXPECT_EQ(r.Dav, "1,2");
  EXPECT_NE(r.Server.find("Apache"), std::string::npos) << r.Server;
  // Apache even gives its collections a getetag, and creationdate everywhere.
  ExpectVerdicts(r, {kNoReport});
}

// Where the server keeps connections, the run rides them: most exchanges go
// over one opened before them, over http and over https alike.
TEST_F(ApacheTest, ARunKeepsItsConnectionWhereTheServerDoes) {
  const std::pair<std::string, std::string> urls[] = {
      {"http://127.0.0.1:" + Env("apache_keepalive_port") + "/dav/", ""},
      {"https://127.0.0.1:" + Env("apache_verified_port") + "/dav/", Env("apache_test_ca")}};
  for (const auto& [url, ca] : urls) {
    SCOPED_TRACE(url);
    const TServerCheckResult r = CheckServer(url, {}, ca);
    ExpectVerdicts(r, {kNoReport});
    std::size_t reused = 0, all = 0;
    for (const TCheckResult& c : r.Results)
      for (const TExchangeRecord& e : c.Exchanges) {
        ++all;
        reused += e.ReusedConnection ? 1 : 0;
        EXPECT_NE(e.RequestHead.find(" HTTP/1.1\r\n"), std::string::npos) << e.RequestHead;
      }
    EXPECT_GT(reused * 2, all) << reused << " of " << all;
  }
}

TEST_F(ApacheTest, OverHttpsEveryExchangeRidesTls) {
  const TServerCheckResult r =
      CheckServer("https://127.0.0.1:" + Env("apache_verified_port") + "/dav/", {}, Env("apache_test_ca"));
  ExpectVerdicts(r, {kNoReport});
  for (const TCheckResult& c : r.Results)
    for (const TExchangeRecord& e : c.Exchanges) EXPECT_TRUE(e.Tls && e.ServerVerified) << c.Id << " " << e.Url;
}

TEST_F(ApacheTest, RelayInFrontSeesOnlySafeMethodsAndEveryCheckRuns) {
  testing::TRecordingRelay relay(Env("apache_http_port"));
  int sent = 0;
  const TServerCheckResult r =
      CheckServer("http://127.0.0.1:" + relay.Port() + "/dav/", [&sent](TRequest request, const TQueryOptions& o) {
        ++sent;
        return RunRequest(std::move(request), {}, o);
      });
  ExpectVerdicts(r, {kNoReport});
  const std::vector<std::string> lines = relay.RequestLines();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(sent));
  std::map<std::string, int> methods;
  for (const std::string& line : lines) ++methods[line.substr(0, line.find(' '))];
  for (const auto& [method, n] : methods)
    EXPECT_TRUE(method == "OPTIONS" || method == "GET" || method == "HEAD" || method == "PROPFIND" ||
                method == "REPORT")
        << method << " went out " << n << " times";
  EXPECT_GT(methods["PROPFIND"], 0);
  EXPECT_GT(methods["HEAD"], 0);
  EXPECT_GT(methods["GET"], 0);
}

TEST_F(NginxTest, ReadOnlyBatteryFindsWhatNginxLacks) {
  // sub/, where no other test writes while this one reads.
  const TServerCheckResult r = CheckServer(Url("/share/sub/"));
  EXPECT_EQ(r.Dav, "1");
  using enum TVerdictLevel;
  ExpectVerdicts(r, {
                        // nginx refuses a request target that is not a path.
                        {"webdav.options.server-wide", Warning, "OPTIONS * answers 400"},
                        // dav_ext leaves out what it does not have instead of naming it with 404.
                        {"webdav.props.named-depth0", Failure, "leaves out getetag"},
                        {"webdav.props.named-depth1", Failure, "leaves out getetag"},
                        // dav_ext gives no getetag, while GET gives an ETag.
                        {"webdav.live.getetag", Failure, "yet GET gives ETag"},
                        // nginx refuses Depth: infinity with its own 403 page.
                        {"webdav.props.depth-infinity", Warning, "without DAV:propfind-finite-depth"},
                        kNoReport,
                        // dav_ext gives no creationdate (it is optional).
                        {"webdav.live.creationdate", NotApplicable, "no creationdate"},
                    });
}

TEST_F(LighttpdTest, ReadOnlyBatteryFindsWhatLighttpdLacks) {
  RequireServer("lighttpd_webdav");
  const TServerCheckResult r = CheckServer(Url("/dav-rw/sub/"));
  EXPECT_EQ(r.Dav, "1,2,3");
  using enum TVerdictLevel;
  ExpectVerdicts(r, {
                        // mod_webdav leaves out a getcontenttype it has no type for (raw.bin)
                        // instead of naming it with 404.
                        {"webdav.props.named-depth1", Failure, "leaves out getcontenttype"},
                        kNoReport,
                        {"webdav.live.creationdate", NotApplicable, "no creationdate"},
                    });
}

}  // namespace
}  // namespace halvorn::integration

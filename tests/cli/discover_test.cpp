// halvorn --discover against the integration run's servers: the exit status
// says whether a collection was found, and the output names what was found.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

using halvorn::testing::RunCli;
using halvorn::testing::TCliRun;

// Ends in a slash, so the tests append collection paths without one.
std::string XandikosUrl() { return "http://127.0.0.1:" + TServerEnv::Get().Value("xandikos_port") + "/"; }

TEST(CliDiscover, FoundCollectionsGiveStatusZeroAndAreListed) {
  RequireServer("xandikos");
  const TCliRun run = RunCli({"--discover", XandikosUrl()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The listed addresses are expected in full, with scheme, host and port, not as bare paths.
  EXPECT_NE(run.Out.find("- address book " + XandikosUrl() + "user/contacts/addressbook/"), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("- calendar " + XandikosUrl() + "user/calendars/calendar/"), std::string::npos);
  EXPECT_NE(run.Out.find("ok: DAV header names 'calendar-access' (RFC 4791 section 5.1)"), std::string::npos);

  const TCliRun json = RunCli({"--discover", XandikosUrl(), "--json"});
  EXPECT_EQ(json.Status, 0);
  EXPECT_TRUE(json.Out.starts_with("{\"url\":"));
  // The first line break found must be the last byte, which proves both that there is one and that
  // no other comes before it.
  EXPECT_EQ(json.Out.find("\n"), json.Out.size() - 1);  // one document, one line
  EXPECT_NE(json.Out.find("\"kind\":\"calendar\""), std::string::npos);
  EXPECT_NE(json.Out.find("\"rule\":\"RFC 6352 section 6.1\""), std::string::npos);
}

// The server answers, but the walk ends without a collection. That is status 1, apart from the 4
// for a server that cannot be reached, and the report still goes to standard output.
TEST(CliDiscover, AWalkThatFindsNothingGivesStatusOne) {
  RequireServer("apache");
  const TCliRun run = RunCli({"--discover", "http://127.0.0.1:" + TServerEnv::Get().Value("apache_http_port") + "/"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Found 0 collections."), std::string::npos);
  EXPECT_NE(run.Out.find("FAILURE: /.well-known/carddav answers 404"), std::string::npos) << run.Out;
}

TEST(CliDiscover, UsageUrlAndConnectionFailuresKeepTheirStatuses) {
  // The URL itself is well formed in both of these runs; status 2 comes from the options, a bad
  // DNS server address here and --query joined with --discover below.
  EXPECT_EQ(RunCli({"--discover", "http://127.0.0.1:1/", "--dns-server", "not-an-address"}).Status, 2);
  EXPECT_EQ(RunCli({"--discover", "http://127.0.0.1:1/", "--query", "options"}).Status, 2);
  // A scheme that cannot be used counts as a URL error, 3, not as a usage error.
  EXPECT_EQ(RunCli({"--discover", "ftp://127.0.0.1/"}).Status, 3);
  const TCliRun refused = RunCli({"--discover", "http://127.0.0.1:" + halvorn::testing::ClosedPort() + "/"});
  EXPECT_EQ(refused.Status, 4);
  EXPECT_NE(refused.Err.find("halvorn: "), std::string::npos);
}

}  // namespace
}  // namespace halvorn::integration

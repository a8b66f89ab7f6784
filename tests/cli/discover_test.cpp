// halvorn --discover against the integration run's servers: the exit status
// says whether a collection was found, and the output names what was found.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/tls_server.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

using halvorn::testing::RunCli;
using halvorn::testing::TCliRun;

// The closing slash lets a test append a relative path and get the full URL the report should
// show.
std::string XandikosUrl() { return "http://127.0.0.1:" + TServerEnv::Get().Value("xandikos_port") + "/"; }

// The same server is walked twice, once for the text report and once for JSON, so both forms are
// checked against the same collections.
TEST(CliDiscover, FoundCollectionsGiveStatusZeroAndAreListed) {
  RequireServer("xandikos");
  const TCliRun run = RunCli({"--discover", XandikosUrl()});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("- address book " + XandikosUrl() + "user/contacts/addressbook/"), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("- calendar " + XandikosUrl() + "user/calendars/calendar/"), std::string::npos);
  EXPECT_NE(run.Out.find("ok: DAV header names 'calendar-access' (RFC 4791 section 5.1)"), std::string::npos);

  const TCliRun json = RunCli({"--discover", XandikosUrl(), "--json"});
  EXPECT_EQ(json.Status, 0);
  EXPECT_TRUE(json.Out.starts_with("{\"url\":"));
  EXPECT_EQ(json.Out.find("\n"), json.Out.size() - 1);  // one document, one line
  EXPECT_NE(json.Out.find("\"kind\":\"calendar\""), std::string::npos);
  EXPECT_NE(json.Out.find("\"rule\":\"RFC 6352 section 6.1\""), std::string::npos);
}

// Status 1 belongs to a walk that ran and found no collection; a server that cannot be reached
// gives 4 instead, as the last test here checks.
TEST(CliDiscover, AWalkThatFindsNothingGivesStatusOne) {
  RequireServer("apache");
  const TCliRun run = RunCli({"--discover", "http://127.0.0.1:" + TServerEnv::Get().Value("apache_http_port") + "/"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("Found 0 collections."), std::string::npos);
  EXPECT_NE(run.Out.find("FAILURE: /.well-known/carddav answers 404"), std::string::npos) << run.Out;
  // The last line: the first failure, with what to change.
  const std::string last = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
  // The search for the line's start begins at size - 2 to pass over the newline that ends the
  // output. With "a\nb\n", size 4, it starts at index 2, finds the newline at 1 and yields "b\n".
  EXPECT_TRUE(last.starts_with("Most likely cause: /.well-known/carddav answers 404: ")) << last;
  EXPECT_NE(last.find("; to mend it, make the well-known URI answer PROPFIND, or redirect (301)"), std::string::npos)
      << last;
}

// The credentials go out on several retries to a server whose self-signed certificate does not
// verify, yet the error stream must carry the warning once, not once per retry.
TEST(CliDiscover, CredentialsToAnUnverifiedServerGiveOneWarningLine) {
  const std::string challenge =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
  const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const halvorn::testing::TestCert leaf = halvorn::testing::MakeCert({});  // self-signed
  halvorn::testing::TlsServerOptions options = halvorn::testing::ServerWith({&leaf});
  options.read_request = true;
  // The certificate step, then each PROPFIND's challenge and its retry.
  options.responses = {"", challenge, missing, challenge, missing, challenge, missing};
  // One connection for each scripted response: the certificate step and three pairs of challenge
  // and retry, 1 + 3 * 2 = 7.
  options.connections = options.responses.size();
  halvorn::testing::TlsServer server(options);
  const TCliRun run = RunCli({"--discover", server.Url("127.0.0.1", "/"), "--user", "user:secret"});
  server.Wait();
  std::size_t warnings = 0;
  // Each search resumes one byte after the last hit, so every warning is counted and the loop ends
  // when none is left.
  for (std::size_t at = run.Err.find("halvorn: warning: "); at != std::string::npos;
       at = run.Err.find("halvorn: warning: ", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << run.Err;
  EXPECT_NE(run.Err.find("halvorn: warning: Credentials went to 127.0.0.1:" + server.Port() +
                         ", whose certificate did not verify"),
            std::string::npos)
      << run.Err;
  // The report on standard output carries the warning as well, in its own capital form, apart from
  // the line on the error stream.
  EXPECT_NE(run.Out.find("WARNING: Credentials went to 127.0.0.1:"), std::string::npos) << run.Out;
}

// Bad option values or combinations give 2, a URL scheme that is not accepted gives 3, and a
// refused connection gives 4. The first two cases name a port where a connection would likely fail
// too, so a status of 2 shows that the usage error takes precedence.
TEST(CliDiscover, UsageUrlAndConnectionFailuresKeepTheirStatuses) {
  EXPECT_EQ(RunCli({"--discover", "http://127.0.0.1:1/", "--dns-server", "not-an-address"}).Status, 2);
  EXPECT_EQ(RunCli({"--discover", "http://127.0.0.1:1/", "--query", "options"}).Status, 2);
  EXPECT_EQ(RunCli({"--discover", "ftp://127.0.0.1/"}).Status, 3);
  const TCliRun refused = RunCli({"--discover", "http://127.0.0.1:" + halvorn::testing::ClosedPort() + "/"});
  EXPECT_EQ(refused.Status, 4);
  EXPECT_NE(refused.Err.find("halvorn: "), std::string::npos);
}

}  // namespace
}  // namespace halvorn::integration

// --proxy and --noproxy: the query goes through the proxy given, its
// credentials masked in -v and --json; --noproxy and an empty --proxy go
// direct; a URL without a scheme is read as http.
#include <string>

#include <gtest/gtest.h>

#include "http/auth.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/relay_proxy.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

const std::string kAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(CliProxy, GoesThroughTheProxyWithItsCredentialsMasked) {
  RelayProxy proxy(std::string("pu:pass:word"));
  ScriptedServer origin({Script().Receive().Send(kAnswer)});
  const std::string proxyUrl = "http://pu:pass%3Aword@127.0.0.1:" + proxy.Port();
  const TCliRun run = RunCli({"--proxy", proxyUrl, "-v", "--json", "127.0.0.1:" + origin.Port() + "/x"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  proxy.Wait();
  EXPECT_TRUE(proxy.Head().starts_with("HEAD http://127.0.0.1:" + origin.Port() + "/x HTTP/1.0\r\n")) << proxy.Head();
  const std::string secret = BasicCredentials("pu", "pass:word");
  EXPECT_NE(proxy.Head().find(secret), std::string::npos);
  for (const std::string* text : {&run.Out, &run.Err}) {
    EXPECT_EQ(text->find(secret), std::string::npos) << *text;
    EXPECT_EQ(text->find("pass"), std::string::npos) << *text;
  }
  EXPECT_NE(run.Err.find("Proxy-Authorization: Basic ****"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(", via the proxy 127.0.0.1:" + proxy.Port() + " (from --proxy)"), std::string::npos)
      << run.Err;
  EXPECT_NE(run.Out.find("\"proxy\":{\"address\":\"127.0.0.1:" + proxy.Port() + "\""), std::string::npos) << run.Out;
}

TEST(CliProxy, NoproxyAndAnEmptyProxyGoDirect) {
  ScriptedServer origin({Script().Receive().Send(kAnswer), Script().Receive().Send(kAnswer)});
  const std::string closedProxy = "127.0.0.1:" + ClosedPort();
  const TCliRun listed = RunCli({"--proxy", closedProxy, "--noproxy", "localhost,127.0.0.0/8", origin.Url("/a")});
  EXPECT_EQ(listed.Status, 0) << listed.Err;
  const TCliRun none = RunCli({"--proxy", "", origin.Url("/b")});
  EXPECT_EQ(none.Status, 0) << none.Err;
  const TCliRun refused = RunCli({"--proxy", closedProxy, "http://example.invalid/"});
  EXPECT_EQ(refused.Status, 4);
  EXPECT_NE(refused.Err.find("Connection refused by the proxy " + closedProxy), std::string::npos) << refused.Err;
}

// --discover takes --proxy like a query: its steps go to the proxy, not to
// the server named.
TEST(CliProxy, DiscoverGoesThroughTheProxy) {
  const std::string closedProxy = "127.0.0.1:" + ClosedPort();
  const std::string server = "http://127.0.0.1:" + ClosedPort() + "/";
  const TCliRun run = RunCli({"--proxy", closedProxy, "--discover", server});
  EXPECT_NE(run.Status, 0);
  EXPECT_NE((run.Out + run.Err).find("Connection refused by the proxy " + closedProxy), std::string::npos)
      << run.Out << run.Err;
}

}  // namespace
}  // namespace halvorn::testing

// The command line keeps passwords to itself: out of the process list in
// every argument form, read whole from standard input or refused, taken
// from a URL's user information without sending it on the request line, and
// refused before anything is sent when they would break the request head.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "http/auth.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;

const std::string k401Basic =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
const std::string k200 = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

Script Answer(const std::string& response) { return Script().Receive().Send(response).Close(); }

std::string BasicLine(const std::string& user, const std::string& password) {
  return "\r\nAuthorization: Basic " + BasicCredentials(user, password) + "\r\n";
}

TEST(CliSecrets, EveryArgumentFormOfThePasswordIsWiped) {
  const std::vector<std::vector<std::string>> cases = {
      {"-vualice:Secr3t", "http://h/"},
      {"-u", "alice:Secr3t", "http://h/"},
      {"-vu", "alice:Secr3t", "http://h/"},
      {"--user=alice:Secr3t", "http://h/"},
      {"--us=alice:Secr3t", "http://h/"},
      {"--user", "alice:Secr3t", "http://h/"},
      {"http://alice:Secr3t@h/", "-v"},
      {"--cert", "https://alice:Secr3t@h/"},
      {"alice:Secr3t@h/"},
      {"--discover", "http://alice:Secr3t@h/"},
      {"--discover=alice:Secr3t@h"},
      {"--proxy", "http://bob:Secr3t@p:3128", "http://h/"},
      {"--proxy=bob:Secr3t@p", "http://h/"},
  };
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), "halvorn");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    const cli::TParseResult parsed = cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(parsed.Error, "");
    cli::HidePasswordArgument(static_cast<int>(argv.size()), argv.data(), parsed.Options.User.value_or(""));
    for (const char* arg : argv) EXPECT_EQ(std::string(arg).find("Secr3t"), std::string::npos) << arg;
  }
}

// The built program, seen from outside while its exchange waits.
TEST(CliSecrets, ProcessListNeverShowsTheClusteredPassword) {
  if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  ScriptedServer server({Script().Receive().Pause(1500ms).Send(k200).Close()});
  TChild child({"-vualice:Secr3t", server.Url("/")}, "");
  for (int round = 0; round < 200 && server.Received().empty(); ++round) usleep(20000);
  ASSERT_FALSE(server.Received().empty());
  std::ifstream in("/proc/" + std::to_string(child.Pid()) + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("-vualice:"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("Secr3t"), std::string::npos) << cmdline;
  EXPECT_EQ(child.Finish().Status, 0);
}

// The same for the URLs of --discover and --proxy, while the exchange is
// under way (the server stands for the proxy too).
TEST(CliSecrets, ProcessListNeverShowsADiscoverOrProxyPassword) {
  if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // what stays of the argument
  };
  ScriptedServer server({Script().Receive().AwaitClientClose(10000ms), Script().Receive().AwaitClientClose(10000ms)});
  const std::string at = "@127.0.0.1:" + server.Port();
  const std::vector<Case> cases = {
      {{"--discover", "http://alice:Secr3t" + at + "/"}, "http://alice:******" + at + "/"},
      {{"--proxy", "http://bob:Secr3t" + at, "http://192.0.2.1/"}, "http://bob:******" + at},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args = {"--timeout", "60"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TChild child(args, "");
    for (int round = 0; round < 200 && server.Received(i).empty(); ++round) usleep(20000);
    ASSERT_FALSE(server.Received(i).empty());
    std::ifstream in("/proc/" + std::to_string(child.Pid()) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(cmdline.find(c.shown + '\0'), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("Secr3t"), std::string::npos) << cmdline;
    kill(child.Pid(), SIGINT);
    EXPECT_EQ(child.Finish().Status, 6);
  }
  server.Wait();
}

TEST(CliSecrets, PasswordFromStandardInputIsReadWholeOrRefused) {
  const std::string long5000(5000, 'p');
  ScriptedServer server({Answer(k401Basic), Answer(k200)});
  const TCliRun whole = RunCli({"-u", "alice", "--password-stdin", server.Url("/")}, long5000 + "\n");
  server.Wait();
  EXPECT_EQ(whole.Status, 0) << whole.Err;
  EXPECT_NE(server.Received(1).find(BasicLine("alice", long5000)), std::string::npos);

  ScriptedServer untouched({Answer(k401Basic)});
  const TCliRun refused =
      RunCli({"-u", "alice", "--password-stdin", untouched.Url("/")}, std::string(70000, 'p') + "\n");
  untouched.Knock();
  untouched.Wait();
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("longer than 64 KiB"), std::string::npos) << refused.Err;
  EXPECT_EQ(untouched.Received(0), "");
}

TEST(CliSecrets, UserInformationOfTheUrlServesAsCredentials) {
  ScriptedServer server({Answer(k401Basic), Answer(k200)});
  const std::string url = "http://alice:s%33cret@127.0.0.1:" + server.Port() + "/dav/";
  const TCliRun run = RunCli({"--json", url});
  server.Wait();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(server.Received(0).rfind("HEAD /dav/ HTTP/1.0\r\n", 0), 0u) << server.Received(0);
  EXPECT_EQ(server.Received(0).find("alice"), std::string::npos);
  EXPECT_NE(server.Received(1).find(BasicLine("alice", "s3cret")), std::string::npos);
  EXPECT_EQ(JsonQuery(run.Out, "d[\"url\"]"), "http://alice:****@127.0.0.1:" + server.Port() + "/dav/");
  EXPECT_EQ(run.Out.find("s%33cret"), std::string::npos);
  // Basic over http: said in one line on standard error.
  EXPECT_EQ(run.Err,
            "halvorn: warning: The password went to 127.0.0.1:" + server.Port() + " in clear text (Basic over http)\n");
}

TEST(CliSecrets, ControlBytesInCredentialsAreRefusedBeforeSending) {
  ScriptedServer server({Answer(k401Basic)});
  const std::vector<std::vector<std::string>> cases = {
      {"-u", "alice\r\nX-Injected: yes:pw", server.Url("/")},
      {"-u", "alice:p\tw", server.Url("/")},
      {"http://alice:p%0Aw@127.0.0.1:" + server.Port() + "/"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("control character"), std::string::npos) << run.Err;
  }
  server.Knock();
  server.Wait();
  EXPECT_EQ(server.Received(0), "");
}

}  // namespace
}  // namespace halvorn::testing

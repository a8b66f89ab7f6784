// What the command line says when the retry decides the outcome, when the
// status cannot be read, and when the deadline or an early answer ends the
// sending of a large body.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;

Script Answer(std::string bytes) { return std::move(Script().Receive().Send(std::move(bytes)).Close()); }

const std::string kChallenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";

// The retry's outcome is the result in every output form: both heads, the
// second body, the refusal or the failure on stderr and in --json.
TEST(CliOutcome, TheRetryDecides) {
  struct Case {
    const char* name;
    std::string second;
    int status;
    std::string err;
    std::string kind;
  } cases[] = {
      {"refused", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 19\r\n\r\nIncorrect username.", 0,
       "halvorn: Credentials for anna were refused\n", "credentials-refused"},
      {"broken off", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 4,
       "halvorn: The server closed the connection before the answer was complete\n", "connection-closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool json : {false, true}) {
      ScriptedServer server({Answer(kChallenge), Answer(c.second)});
      std::vector<std::string> args{"-q", "options", "-u", "anna:pw", server.Url("/")};
      if (json) args.insert(args.begin(), "--json");
      const TCliRun run = RunCli(args);
      EXPECT_EQ(run.Status, c.status);
      // A warning that the password went in clear may stand before it.
      EXPECT_TRUE(run.Err.ends_with(c.err)) << run.Err;
      if (json) {
        EXPECT_EQ(JsonQuery(run.Out, "d[\"failure\"][\"kind\"], len(d[\"exchanges\"]), d[\"headers\"][0]"),
                  c.kind + " 2 HTTP/1.1 401 Unauthorized");
      } else {
        const std::string second = c.second.substr(0, c.second.find("\r\n\r\n"));
        EXPECT_TRUE(run.Out.starts_with("HTTP/1.1 401 Unauthorized\n")) << run.Out;
        EXPECT_NE(run.Out.find("\n\n" + second.substr(0, second.find("\r\n")) + "\n"), std::string::npos) << run.Out;
        const std::string body = c.second.substr(c.second.find("\r\n\r\n") + 4);
        // The body goes out as it arrives: what came of a broken one is shown.
        EXPECT_TRUE(run.Out.ends_with("\n\n" + body)) << run.Out;
      }
    }
  }
}

TEST(CliOutcome, AnUnreadableStatusIsNull) {
  ScriptedServer server({Answer("HTTP/1.1 -1 Odd\r\nContent-Length: 2\r\n\r\nok")});
  const TCliRun run = RunCli({"--json", "-q", "options", server.Url("/")});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(JsonQuery(run.Out, "d[\"answered\"], d[\"status\"], \"\".join(p[\"text\"] for p in d[\"body\"])"),
            "True None ok");
}

TEST(CliOutcome, DepthInfinityIsSentInTheRfcSpelling) {
  ScriptedServer server({Answer("HTTP/1.1 207 Multi-Status\r\nContent-Length: 0\r\n\r\n")});
  const TCliRun run = RunCli({"-q", "allprop-infinity", server.Url("/")});
  server.Wait();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(server.Received().find("\r\nDepth: infinity\r\n"), std::string::npos) << server.Received();
}

// A server that never reads a large upload: the deadline ends the run.
TEST(CliOutcome, TheTimeoutBoundsTheSending) {
  const std::string path = ::testing::TempDir() + "/halvorn-upload.bin";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 32; ++i) out << block;
  }
  ScriptedServer server({Script().Pause(4000ms)});
  const auto start = std::chrono::steady_clock::now();
  const TCliRun run = RunCli({"--timeout", "0.5", "-X", "PUT", "--data", "@" + path, server.Url("/")});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(run.Status, 4);
  EXPECT_EQ(run.Err, "halvorn: No answer within 0.5 s\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace halvorn::testing

// The answer goes out as it arrives: the head and the first bytes of a body
// are on standard output while the server still holds the rest back, a
// failed write ends the run with its own status, and a retry that counts is
// written once its head is known.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/run.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 30\r\n\r\n";

TEST(CliStreaming, BodyAppearsBeforeItIsComplete) {
  if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // on standard output before the rest of the body comes
  };
  const std::vector<Case> cases = {
      {{}, "HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 30\n\nfirst \xC3"},
      {{"--body"}, "first \xC3"},
      // The cut character waits for its second byte.
      {{"--json"},
       R"("headers":["HTTP/1.1 200 OK","Content-Type: text/plain","Content-Length: 30",""],"body":[{"text":"first "})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "plain" : c.args.front());
    ScriptedServer server(
        {std::move(Script().Receive().Send(std::string(kHead) + "first \xC3").AwaitClientClose(10000ms))});
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", "60", "-X", "GET", server.Url("/")});
    TChild child(args, "");
    const std::string early = child.ReadOutUntil(c.expected);
    EXPECT_NE(early.find(c.expected), std::string::npos) << early;
    kill(child.Pid(), SIGINT);
    const TCliRun run = child.Finish();
    EXPECT_EQ(run.Status, 6) << run.Err;
    server.Wait();
  }
}

// Every way of printing, into a device that is always full.
TEST(CliStreaming, WriteErrorIsAFailureOfItsOwn) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--json"}, {"--headers"}, {"--body"}, {"--version"}, {"--help"},
  };
  for (const auto& extra : cases) {
    SCOPED_TRACE(extra.empty() ? "plain" : extra.front());
    ScriptedServer server({std::move(Script().Receive().Send(std::string(kHead) + std::string(30, 'x')))});
    std::vector<std::string> args = {"halvorn"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-X", "GET", server.Url("/")});
    if (!extra.empty() && (extra.front() == "--version" || extra.front() == "--help")) args.resize(2);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    const int status = RunCliOn(args, {.Out = full, .Err = err});
    std::fclose(full);
    std::string said(200, '\0');
    std::rewind(err);
    said.resize(std::fread(said.data(), 1, said.size(), err));
    std::fclose(err);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(said, "halvorn: cannot write the output: No space left on device\n");
    if (args.size() > 2)
      server.Wait();
    else
      server.Knock();
  }
}

// Ctrl+C while the server sends faster than the output is read: the run
// ends at once, cancelled, with part of the body written, whether its reader
// reads (the reads of the answer never wait) or never does (the writes
// wait for ever).
TEST(CliStreaming, InterruptEndsAStreamFasterThanItsReader) {
  if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  constexpr std::size_t kPiece = 1u << 20, kPieces = 256;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPiece * kPieces) + "\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool reads;  // the reader takes the output as it comes
  };
  const std::vector<Case> cases = {
      {"reader that reads", {"--body"}, true},
      {"reader that never reads", {"--body"}, false},
      {"reader that never reads, JSON", {"--json"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({std::move(Script().Receive().Send(head).SendRepeated(std::string(kPiece, 'x'), kPieces))});
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", "60", "-X", "GET", server.Url("/")});
    TChild child(args, "");
    if (c.reads) {
      ASSERT_NE(child.ReadOutUntil("xxxx").find("xxxx"), std::string::npos);
    } else {
      // The pipe is about full: the writes from now on wait for the reader.
      for (int round = 0; round < 500 && child.OutPending() < 32768; ++round) usleep(10000);
      ASSERT_GE(child.OutPending(), 32768u);
    }
    kill(child.Pid(), SIGINT);
    EXPECT_TRUE(c.reads || child.ExitsUnread(10000)) << "still waiting for its reader";
    const TCliRun run = child.Finish();
    EXPECT_EQ(run.Status, 6) << run.Err;
    EXPECT_NE(run.Err.find("halvorn: Cancelled"), std::string::npos) << run.Err;
    EXPECT_LT(run.Out.size(), kPiece * kPieces);
    server.Wait();
  }
}

std::string Challenge() {
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 4\r\n\r\nfirs";
}

TEST(CliStreaming, RetryOutcomeAsWritten) {
  struct Case {
    const char* name;
    std::string retryAnswer;
    int status;
    std::string out;
  };
  const std::string firstHead = "HTTP/1.1 401 Unauthorized\nWWW-Authenticate: Basic realm=\"r\"\nContent-Length: 4\n\n";
  const std::vector<Case> cases = {
      {"accepted", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0,
       firstHead + "HTTP/1.1 200 OK\nContent-Length: 2\n\nok"},
      // Refused again: the retry's answer is the outcome, both heads and its body.
      {"refused again", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 5\r\n\r\nagain", 0,
       firstHead + "HTTP/1.1 401 Unauthorized\nContent-Length: 5\n\nagain"},
      // The retry's head is out when its body breaks off: its failure ends the run.
      {"broken retry", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart", 4,
       firstHead + "HTTP/1.1 200 OK\nContent-Length: 9\n\npart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(
        {std::move(Script().Receive().Send(Challenge())), std::move(Script().Receive().Send(c.retryAnswer))});
    const TCliRun run = RunCli({"-u", "anna:pw", "-X", "GET", server.Url("/")});
    EXPECT_EQ(run.Status, c.status) << run.Err;
    EXPECT_EQ(run.Out, c.out);
    if (c.status == 4) EXPECT_NE(run.Err.find("halvorn: "), std::string::npos);
    server.Wait();
  }
}

}  // namespace
}  // namespace halvorn::testing

// What the command line shows of an answer's head as it came: a head cut
// short, CRs and folds kept in the raw head, and the byte counts of a body
// that the close ends.
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;

const std::string kClosed = "halvorn: The server closed the connection before the answer was complete\n";

// The status line and the header lines that came are shown, in the output
// and in --json, with the failure in words and exit 4; the verbose trace
// shows no empty line that never arrived.
TEST(CliAnswerHead, AHeadCutShortShowsWhatCame) {
  struct Case {
    const char* name;
    std::string answer;
    std::string out;
    std::string headers;  // --json's, as Python prints the list
  } cases[] = {
      {"after the status line", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\n", "['HTTP/1.1 200 OK']"},
      {"after one field", "HTTP/1.1 200 OK\r\nServer: x\r\n", "HTTP/1.1 200 OK\nServer: x\n",
       "['HTTP/1.1 200 OK', 'Server: x']"},
      {"mid-field", "HTTP/1.1 200 OK\r\nServer: x\r\nDa", "HTTP/1.1 200 OK\nServer: x\nDa\n",
       "['HTTP/1.1 200 OK', 'Server: x', 'Da']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScriptedServer server({std::move(Script().Receive().Send(c.answer).Close())});
      const TCliRun run = RunCli({"-v", "-X", "GET", server.Url("/")});
      EXPECT_EQ(run.Status, 4);
      EXPECT_EQ(run.Out, c.out);
      EXPECT_TRUE(run.Err.ends_with(kClosed)) << run.Err;
      EXPECT_EQ(run.Err.find("\n<\n"), std::string::npos) << run.Err;
    }
    ScriptedServer server({std::move(Script().Receive().Send(c.answer).Close())});
    const TCliRun run = RunCli({"--json", "-X", "GET", server.Url("/")});
    EXPECT_EQ(run.Status, 4);
    EXPECT_EQ(
        JsonQuery(run.Out, "d[\"status\"], d[\"text\"], d[\"headers\"], d[\"failure\"][\"kind\"], d[\"answered\"]"),
        "200 OK " + c.headers + " connection-closed False");
  }
}

// The lines as read join a fold and keep a bare CR inside its line; -v and
// --json's raw head keep every line as it came.
TEST(CliAnswerHead, TheRawHeadKeepsTheBytesAsReceived) {
  const std::string answer = "HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 2\r\nTabs: a/\t\r\n\tonly\r\n\r\nhello";
  {
    ScriptedServer server({std::move(Script().Receive().Send(answer).Close())});
    const TCliRun run = RunCli({"-v", "-X", "GET", server.Url("/")});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "HTTP/1.1 200 OK\nX-A: 1\rContent-Length: 2\nTabs: a/ only\n\nhello");
    EXPECT_NE(run.Err.find("< HTTP/1.1 200 OK\n< X-A: 1\rContent-Length: 2\n< Tabs: a/\t\n< \tonly\n<\n"),
              std::string::npos)
        << run.Err;
  }
  ScriptedServer server({std::move(Script().Receive().Send(answer).Close())});
  const TCliRun run = RunCli({"--json", "-X", "GET", server.Url("/")});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(
      JsonQuery(run.Out,
                "d[\"headers\"] == [\"HTTP/1.1 200 OK\", \"X-A: 1\\rContent-Length: 2\", \"Tabs: a/ only\", \"\"],"
                "d[\"exchanges\"][0][\"response_head\"] == [\"HTTP/1.1 200 OK\", \"X-A: 1\\rContent-Length: 2\","
                " \"Tabs: a/\\t\", \"\\tonly\", \"\"]"),
      "True True");
}

// A body that the close ends counts the bytes that came, no more and no less.
TEST(CliAnswerHead, ABodyThatTheCloseEndsCountsWhatCame) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    std::string out;
    std::string counts;
  } cases[] = {
      {"without a status line", "ok", 0, "ok", "received 2 bytes, body 2 bytes"},
      {"nothing at all", "", 4, "", "received 0 bytes, body 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.Receive();
    if (!c.answer.empty()) script.Send(c.answer);
    ScriptedServer server({std::move(script.Close())});
    const TCliRun run = RunCli({"-v", "--body", "-X", "GET", server.Url("/")});
    EXPECT_EQ(run.Status, c.status) << run.Err;
    EXPECT_EQ(run.Out, c.out);
    EXPECT_NE(run.Err.find(c.counts), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace halvorn::testing

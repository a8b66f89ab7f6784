// The built program as a user runs it: no display needed with arguments,
// and Ctrl+C ends a waiting exchange with the "cancelled" status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn::testing {
namespace {

using namespace std::chrono_literals;

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  }
};

TEST_F(CliProgram, RunsWithoutADisplay) {
  {
    TChild child({"--version"}, "");
    const TCliRun run = child.Finish();
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out.rfind("halvorn ", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("\nCA bundle: "), std::string::npos);
  }
  {
    TChild child({"-h"}, "");
    const TCliRun run = child.Finish();
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out.rfind("Usage: halvorn [OPTION]... URL\n", 0), 0u) << run.Out;
  }
  {
    TChild child({"--query", "nothing", "http://127.0.0.1/"}, "");
    const TCliRun run = child.Finish();
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "halvorn: unknown query name 'nothing'\nTry 'halvorn --help' for more information.\n");
  }
}

TEST_F(CliProgram, InterruptCancels) {
  ScriptedServer server({std::move(Script().Receive().AwaitClientClose(10000ms))});
  TChild child({"--timeout", "60", server.Url("/")}, "");
  // Interrupt only once the request has arrived: the exchange is under way.
  for (int round = 0; round < 200 && server.Received().empty(); ++round) usleep(50000);
  ASSERT_FALSE(server.Received().empty());
  kill(child.Pid(), SIGINT);
  const TCliRun run = child.Finish();
  EXPECT_EQ(run.Status, 6) << run.Err;
  EXPECT_NE(run.Err.find("halvorn: Cancelled"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "");
  server.Wait();
  EXPECT_TRUE(server.Finished());  // the server saw the connection close
}

}  // namespace
}  // namespace halvorn::testing

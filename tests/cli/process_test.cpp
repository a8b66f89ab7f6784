// The built program as a user runs it: no display and no Qt with arguments,
// the window program without them, and Ctrl+C ends a waiting exchange with
// the "cancelled" status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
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

std::string MappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str();
}

// A query under way has loaded all it will load, and none of it is Qt.
TEST_F(CliProgram, QueryLoadsNoQt) {
  ScriptedServer server({std::move(Script().Receive().AwaitClientClose(10000ms))});
  TChild query({"--timeout", "60", server.Url("/")}, "");
  for (int round = 0; round < 200 && server.Received().empty(); ++round) usleep(50000);
  ASSERT_FALSE(server.Received().empty());
  const std::string maps = MappedFiles(query.Pid());
  EXPECT_NE(maps.find("libssl"), std::string::npos) << maps;  // the maps were read
  EXPECT_EQ(maps.find("libQt"), std::string::npos) << maps;
  kill(query.Pid(), SIGINT);
  EXPECT_EQ(query.Finish().Status, 6);
  server.Wait();
}

// Without arguments the command becomes the window program, which needs a
// platform: the one the child is given cannot exist, and Qt says so.
TEST_F(CliProgram, WithoutArgumentsStartsTheWindow) {
  TChild child({}, "");
  const TCliRun run = child.Finish();
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("\"no-such-platform\""), std::string::npos) << run.Err;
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

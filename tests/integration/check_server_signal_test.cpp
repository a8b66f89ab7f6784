// halvorn --check-server --write ended by SIGINT, SIGTERM or SIGHUP while a
// lock of the run is held, on Apache and lighttpd: the program cancels,
// releases the lock, removes its scratch collection and exits with the
// "cancelled" status; the share's tree is as it was. The run goes through a
// relay that holds each answer back a little, so that the signal comes
// while it is under way.
#include <signal.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "http/url.h"
#include "tests/cli/cli_run.h"
#include "tests/integration/answer_relay.h"
#include "tests/integration/servers.h"
#include "tests/integration/tree_snapshot.h"

namespace halvorn::integration {
namespace {

using halvorn::testing::ProgramPath;
using halvorn::testing::TChild;
using halvorn::testing::TCliRun;

TEST(CliCheckServerSignals, EachSignalCleansUpAndLeavesTheTreeAsItWas) {
  RequireServer("apache");
  if (ProgramPath().empty()) GTEST_SKIP() << "the program is built only with the window";
  const TServerEnv& env = TServerEnv::Get();
  std::vector<std::string> shares = {"http://127.0.0.1:" + env.Value("apache_http_port") + "/dav-rw/"};
  if (env.Value("lighttpd_webdav") == "ok")
    shares.push_back("http://127.0.0.1:" + env.Value("lighttpd_port") + "/dav-rw/");
  for (const std::string& url : shares) {
    const std::map<std::string, std::string> before = Snapshot(url);
    ExpectNoScratchAndNoLock(before);
    const TUrl real = ReadUrl(url, kRequestUrl);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(url + " " + strsignal(signal));
      TAnswerRelay relay(real.Port, TRelayFault::None, 100);
      const std::string through = "http://127.0.0.1:" + relay.Port() + real.Target;
      TChild child({"--check-server", through, "--write", "--only", "locks", "--timeout", "10"}, "");
      // The exclusive lock is taken; a dozen checks on it are still to come.
      const std::string out = child.ReadOutUntil("webdav.locks.conflict ", 30);
      ASSERT_NE(out.find("ok      webdav.locks.exclusive "), std::string::npos) << out;
      kill(child.Pid(), signal);
      const TCliRun run = child.Finish(60);
      EXPECT_EQ(run.Status, 6) << run.Out << run.Err;
      EXPECT_NE(run.Err.find("halvorn: Cancelled"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Out.find("webdav.locks.unmapped"), std::string::npos) << "the run ended before the signal";
      EXPECT_EQ(run.Out.find("left behind"), std::string::npos) << run.Out;
      EXPECT_EQ(Snapshot(url), before);
    }
  }
}

}  // namespace
}  // namespace halvorn::integration

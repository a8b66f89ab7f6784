// halvorn --check-server against the Apache share behind Digest: the
// password from --password-stdin answers every check's challenge, and
// without it the first failure names the missing credentials.
#include <gtest/gtest.h>

#include "tests/cli/cli_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

using halvorn::testing::RunCli;
using halvorn::testing::TCliRun;

TEST(CliCheckServerIntegration, DigestCredentialsAnswerEveryCheck) {
  RequireServer("apache");
  const TServerEnv& env = TServerEnv::Get();
  const std::string url = "http://127.0.0.1:" + env.Value("apache_http_port") + "/private/";
  const TCliRun run = RunCli({"--check-server", url, "--user", env.Value("digest_user"), "--password-stdin"},
                             env.Value("digest_password") + "\n");
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("ok      webdav.get.if-none-match " + url + "secret.txt: "), std::string::npos) << run.Out;
  EXPECT_TRUE(run.Out.ends_with("No check failed.\n"));
  EXPECT_EQ(run.Out.find(env.Value("digest_password")), std::string::npos);

  const TCliRun none = RunCli({"--check-server", url, "--only", "props"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Out.find("\nMost likely cause: webdav.props.allprop-depth0 on " + url + ": PROPFIND Depth: 0 " + url +
                          ": the server asks for credentials and none were given"),
            std::string::npos)
      << none.Out;
}

}  // namespace
}  // namespace halvorn::integration

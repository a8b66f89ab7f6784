// Modern Digest through RunQuery against lighttpd: /md5/ offers MD5,
// /sha256/ SHA-256, /both/ SHA-256 and MD5 on two lines.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TEST_F(LighttpdTest, DigestWithEachAlgorithm) {
  const TCredentials right{Env("lighttpd_user"), Env("lighttpd_password")};
  const TCredentials wrong{right.Username, "light"};
  for (const std::string area : {"md5", "sha256", "both"}) {
    SCOPED_TRACE(area);
    const std::string url = Url("/" + area + "/secret.txt");
    // HEAD: lighttpd refuses a GET with a body, which the custom query sends.
    const TQueryOutcome in = Query(url, 0, &right);
    EXPECT_EQ(in.StatusCode, 200u);
    EXPECT_EQ(in.StatusLines(), 2u);                         // the challenge, then the answer that counted
    EXPECT_EQ(in.HeaderValue("Content-Type"), "text/html");  // the 401's page first
    EXPECT_NE(std::find(in.HeaderLines.begin(), in.HeaderLines.end(), "Content-Type: text/plain"),
              in.HeaderLines.end());  // then the file's

    const TQueryOutcome out = Query(url, 0, &wrong);
    EXPECT_EQ(out.StatusCode, 401u);
    EXPECT_EQ(out.StatusLines(), 1u);
    EXPECT_EQ(out.HeaderCount("WWW-Authenticate"), area == "both" ? 2u : 1u);
  }
}

}  // namespace
}  // namespace halvorn::integration

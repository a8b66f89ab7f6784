// Basic and Digest authentication through RunQuery against Apache httpd:
// /private/ is Digest-protected (the password holds a blank), /basic/ is
// Basic-protected. This Apache offers only the MD5 algorithm for Digest.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

std::string EnvValue(const std::string& key) { return TServerEnv::Get().Value(key); }

TCredentials DigestUser() { return {EnvValue("digest_user"), EnvValue("digest_password")}; }
TCredentials BasicUser() { return {EnvValue("basic_user"), EnvValue("basic_password")}; }

struct TAuthCase {
  const char* Name;
  std::string Path;
  std::uint16_t QueryIndex;
  std::optional<TCredentials> Credentials;  // none: authentication off
  std::uint32_t Code;
  std::size_t Exchanges;  // status lines among the returned header lines
  std::string BodyHolds;
};

TEST_F(ApacheTest, AuthenticationOutcomes) {
  const TCredentials digest = DigestUser();
  const TCredentials basic = BasicUser();
  const std::vector<TAuthCase> cases = {
      {"digest answered", "/private/secret.txt", 0, digest, 200, 2, ""},
      {"digest answered for a listing", "/private/", 3, digest, 207, 2, "<D:href>/private/secret.txt</D:href>"},
      {"digest URI with a query part", "/private/secret.txt?view=1&x=2", 0, digest, 200, 2, ""},
      {"digest answered for a custom GET", "/private/secret.txt", 10, digest, 200, 2, "digest secret"},
      // The retry is refused too: the first 401 comes back, page and all.
      {"digest wrong password", "/private/secret.txt", 10, TCredentials{digest.Username, "open"}, 401, 1,
       "<title>401 Unauthorized</title>"},
      {"digest password without its blank", "/private/", 2, TCredentials{digest.Username, "opensesame"}, 401, 1, ""},
      {"digest unknown user", "/private/", 2, TCredentials{"nobody", digest.Password}, 401, 1, ""},
      {"digest folder, authentication off", "/private/secret.txt", 0, std::nullopt, 401, 1, ""},
      // Over http Basic goes out only as the answer to a challenge.
      {"basic answered", "/basic/note.txt", 10, basic, 200, 2, "basic note"},
      {"basic listing", "/basic/", 3, basic, 207, 2, "<D:href>/basic/note.txt</D:href>"},
      {"basic wrong password", "/basic/note.txt", 0, TCredentials{basic.Username, "basic"}, 401, 1, ""},
      {"basic folder, authentication off", "/basic/note.txt", 0, std::nullopt, 401, 1, ""},
  };
  const TLineList get = {"GET", "Accept: */*"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TQueryOutcome out = Query(HttpUrl(c.Path), c.QueryIndex, c.Credentials ? &*c.Credentials : nullptr,
                                    c.QueryIndex == 10 ? &get : nullptr);
    EXPECT_EQ(out.StatusCode, c.Code);
    EXPECT_EQ(out.StatusLines(), c.Exchanges);
    if (c.Code == 401) {
      EXPECT_EQ(out.StatusText, "Unauthorized");
      EXPECT_EQ(out.HeaderCount("WWW-Authenticate"), 1u);
    }
    if (!c.BodyHolds.empty()) {
      EXPECT_NE(out.Body().find(c.BodyHolds), std::string::npos) << out.Body();
    }
  }
}

TEST_F(ApacheTest, DigestRetryReturnsBothResponsesHeaders) {
  const TCredentials digest = DigestUser();
  const TQueryOutcome out = Query(HttpUrl("/private/secret.txt"), 0, &digest);
  ASSERT_EQ(out.StatusCode, 200u);
  EXPECT_EQ(out.StatusText, "OK");

  // The 401 with its challenge first, then the answer that counted.
  std::vector<std::size_t> statusAt;
  std::size_t challengeAt = 0;
  for (std::size_t i = 0; i < out.HeaderLines.size(); ++i) {
    const std::string& line = out.HeaderLines[i];
    if (line.rfind("HTTP/", 0) == 0) statusAt.push_back(i);
    if (line.rfind("WWW-Authenticate: Digest ", 0) == 0) challengeAt = i;
  }
  ASSERT_EQ(statusAt.size(), 2u);
  EXPECT_NE(out.HeaderLines[statusAt[0]].find(" 401 "), std::string::npos);
  EXPECT_NE(out.HeaderLines[statusAt[1]].find(" 200 "), std::string::npos);
  EXPECT_GT(challengeAt, statusAt[0]);
  EXPECT_LT(challengeAt, statusAt[1]);
  EXPECT_NE(out.HeaderLines[challengeAt].find("realm=\"" + EnvValue("digest_realm") + "\""), std::string::npos);
  EXPECT_EQ(out.HeaderCount("Date"), 2u);
  EXPECT_EQ(out.HeaderValue("Content-Length").empty(), false);
  // HEAD: the body of the 401 page is not handed back with the 200.
  EXPECT_TRUE(out.BodyLines.empty());
}

}  // namespace
}  // namespace halvorn::integration

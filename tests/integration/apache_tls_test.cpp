// The same queries over https (Apache with mod_ssl and a self-signed
// certificate made at start-up) give the same answers as over http.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

// Two tests share the fixture's Apache: one sends catalogue queries 0 to 7 to the same path under
// both schemes and compares the outcomes, the other sends a custom GET over https, first without
// credentials and then with Digest ones.
struct TTlsCase {
  std::uint16_t QueryIndex;
  std::string Path;
  std::uint32_t Code;
};

TEST_F(ApacheTest, HttpsGivesTheSameAnswersAsHttp) {
  const std::vector<TTlsCase> cases = {
      {0, "/dav/alpha.txt", 200}, {1, "/dav/", 200}, {2, "/dav/", 207}, {3, "/dav/", 207},
      {4, "/dav/", 207},          {5, "/dav/", 207}, {6, "/dav/", 207}, {7, "/dav/", 207},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("query " + std::to_string(c.QueryIndex));
    const TQueryOutcome plain = Query(HttpUrl(c.Path), c.QueryIndex);
    const TQueryOutcome secure = Query(HttpsUrl(c.Path), c.QueryIndex);
    // Both codes are held to the table, since comparing them only with each other would pass if
    // both schemes failed alike.
    EXPECT_EQ(secure.StatusCode, c.Code);
    EXPECT_EQ(plain.StatusCode, c.Code);
    EXPECT_EQ(secure.StatusText, plain.StatusText);
    // Whole bodies can match because the hrefs in a listing are bare paths, such as
    // /dav/alpha.txt, with no scheme or port.
    EXPECT_EQ(secure.BodyLines, plain.BodyLines);
    EXPECT_EQ(secure.HeaderValue("Content-Length"), plain.HeaderValue("Content-Length"));
  }
}

TEST_F(ApacheTest, HttpsCustomAndDigestQueries) {
  const TServerEnv& env = TServerEnv::Get();
  const TCredentials digest = {env.Value("digest_user"), env.Value("digest_password")};
  // Method first, then a header line; with the method alone, query 10 would go out as HEAD.
  const TLineList get = {"GET", "Accept: text/plain"};

  const TQueryOutcome file = Query(HttpsUrl("/dav/sub/gamma.txt"), 10, nullptr, &get);
  EXPECT_EQ(file.StatusCode, 200u);
  EXPECT_EQ(file.BodyLines, TLineList{"gamma"});

  const TQueryOutcome secret = Query(HttpsUrl("/private/secret.txt"), 10, &digest, &get);
  EXPECT_EQ(secret.StatusCode, 200u);
  // The 401 with its challenge counts as one, the 200 to the retry as the other.
  EXPECT_EQ(secret.StatusLines(), 2u);
  EXPECT_EQ(secret.BodyLines, TLineList{"digest secret"});
}

}  // namespace
}  // namespace halvorn::integration

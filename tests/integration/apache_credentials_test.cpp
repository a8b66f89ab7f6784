// When Basic credentials leave for a real Apache over https: at once to the
// vhost whose certificate a trusted test CA signed for 127.0.0.1 (HEAD), and only
// after the challenge (with words saying so) to the self-signed one.
#include <string>

#include <gtest/gtest.h>

#include "query/query.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

TEST_F(ApacheTest, BasicUpFrontOnlyWhereTheCertificateVerifies) {
  const std::string verified = "https://127.0.0.1:" + Env("apache_verified_port") + "/basic/note.txt";
  const std::string selfSigned = HttpsUrl("/basic/note.txt");
  const struct {
    const char* name;
    std::string url;
    std::string caFile;
    std::size_t exchanges;
    bool warned;
  } cases[] = {
      {"test CA trusted, IP in the certificate", verified, Env("apache_test_ca"), 1, false},
      {"test CA not trusted", verified, Env("apache_cert"), 2, true},
      {"self-signed", selfSigned, Env("apache_test_ca"), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPrequestType request;
    request.URL = c.url;
    request.Username = Env("basic_user");
    request.Password = Env("basic_password");
    request.AuthEnabled = true;
    TQueryOptions options;
    options.Timeout = 10000;
    options.CAFile = c.caFile;
    const TQueryResult result = RunQueryDetailed(request, options);
    ASSERT_TRUE(result.Answered) << result.Failure.Text;
    EXPECT_EQ(result.StatusCode, 200u);
    ASSERT_EQ(result.Exchanges.size(), c.exchanges);
    const std::string& first = result.Exchanges[0].RequestHead;
    EXPECT_EQ(first.find("\r\nAuthorization: Basic ") != std::string::npos, c.exchanges == 1);
    EXPECT_EQ(result.CredentialWarning.find("did not verify") != std::string::npos, c.warned)
        << result.CredentialWarning;
  }
}

}  // namespace
}  // namespace halvorn::integration

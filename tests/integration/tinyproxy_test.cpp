// Queries through a real proxy (tinyproxy) to Apache: plain http in absolute
// form, https through a CONNECT tunnel, with and without the proxy's
// credentials, from the settings and from the environment.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "query/query.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

// Default-constructed proxy settings leave the choice to the environment variables, which the last
// test relies on.
TQueryResult RunThrough(const std::string& url, const TProxySettings& proxy, std::uint16_t query = 3) {
  HTTPrequestType request;
  request.URL = url;
  request.QueryIndex = query;
  TQueryOptions options;
  options.Timeout = 10000;
  options.Proxy = proxy;
  return RunQueryDetailed(request, options);
}

TProxySettings Through(const std::string& url) {
  TProxySettings settings;
  settings.Proxy = url;
  return settings;
}

// In user:password form, as ProxyUrl puts it before the '@'.
std::string Credentials() {
  return TServerEnv::Get().Value("proxy_user") + ":" + TServerEnv::Get().Value("proxy_password");
}

TEST_F(TinyproxyTest, BothSchemesGoThroughTheOpenProxy) {
  for (const std::string& url : {HttpUrl("/dav/"), HttpsUrl("/dav/")}) {
    SCOPED_TRACE(url);
    const TQueryResult result = RunThrough(url, Through(ProxyUrl(false)));
    ASSERT_TRUE(result.Answered) << result.Failure.Text;
    EXPECT_EQ(result.StatusCode, 207u);
    EXPECT_NE(result.Body.find("/dav/alpha.txt"), std::string::npos);
    // With a single recorded exchange, front() below describes the very request that gave this
    // answer.
    ASSERT_EQ(result.Exchanges.size(), 1u);
    const TExchangeRecord& r = result.Exchanges.front();
    EXPECT_EQ(r.Proxy, "127.0.0.1:" + Env("tinyproxy_port"));
    EXPECT_EQ(r.Host, "127.0.0.1");  // the server, not the proxy
    // Inside the tunnel the request is addressed to Apache itself, so its first line names only
    // the path; the proxy's answer to CONNECT is kept apart in Tunnel.
    if (r.Tls) {
      EXPECT_EQ(r.Tunnel.Status, 200);
      EXPECT_TRUE(r.RequestHead.starts_with("PROPFIND /dav/ HTTP/1.0\r\n"));
    } else {
      // Without a tunnel the proxy needs the absolute URL in the request line to know where to
      // forward it.
      EXPECT_TRUE(r.RequestHead.starts_with("PROPFIND " + url + " HTTP/1.0\r\n")) << r.RequestHead;
      // tinyproxy says that it carried the request.
      bool via = false;
      for (const std::string& line : result.HeaderLines) via = via || line.starts_with("Via:");
      EXPECT_TRUE(via);
    }
  }
}

TEST_F(TinyproxyTest, TheGuardedProxyWantsItsCredentials) {
  // Without them: plain http gets the proxy's 407 as its answer; https gets
  // no tunnel, and the failure says so.
  const TQueryResult plain = RunThrough(HttpUrl("/dav/"), Through(ProxyUrl(true)));
  // A 407 still counts as answered here, because the proxy's reply arrives as the response to the
  // query itself.
  ASSERT_TRUE(plain.Answered) << plain.Failure.Text;
  EXPECT_EQ(plain.StatusCode, 407u);
  const TQueryResult tls = RunThrough(HttpsUrl("/dav/"), Through(ProxyUrl(true)));
  EXPECT_FALSE(tls.Answered);
  // Here the 407 answers CONNECT, before any request could reach Apache, so it surfaces as a
  // failure whose text carries the status.
  EXPECT_EQ(tls.Failure, TFailureKind::ProxyFailed);
  EXPECT_NE(tls.Failure.Text.find("refused the tunnel"), std::string::npos) << tls.Failure.Text;
  EXPECT_NE(tls.Failure.Text.find("407"), std::string::npos) << tls.Failure.Text;

  for (const std::string& url : {HttpUrl("/dav/"), HttpsUrl("/dav/")}) {
    SCOPED_TRACE(url);
    const TQueryResult result = RunThrough(url, Through(ProxyUrl(true, Credentials())));
    ASSERT_TRUE(result.Answered) << result.Failure.Text;
    EXPECT_EQ(result.StatusCode, 207u);
  }
}

TEST_F(TinyproxyTest, TheEnvironmentChoosesTheProxyAndNoProxyBypassesIt) {
  ::setenv("https_proxy", ProxyUrl(true, Credentials()).c_str(), 1);
  ::setenv("http_proxy", ProxyUrl(false).c_str(), 1);
  // The two variables name different proxies, so the port recorded for each scheme shows which
  // variable was used.
  const TQueryResult tls = RunThrough(HttpsUrl("/dav/"), {});
  const TQueryResult plain = RunThrough(HttpUrl("/dav/"), {});
  ::setenv("no_proxy", "127.0.0.0/8", 1);
  const TQueryResult direct = RunThrough(HttpUrl("/dav/"), {});
  // Cleared before the assertions, since a failing ASSERT returns from the test at once and would
  // leave the variables set for later tests in the same process.
  for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) ::unsetenv(name);

  ASSERT_TRUE(tls.Answered) << tls.Failure.Text;
  EXPECT_EQ(tls.Exchanges.front().Proxy, "127.0.0.1:" + Env("tinyproxy_auth_port"));
  EXPECT_EQ(tls.Exchanges.front().ProxyOrigin, "https_proxy");
  ASSERT_TRUE(plain.Answered) << plain.Failure.Text;
  EXPECT_EQ(plain.Exchanges.front().Proxy, "127.0.0.1:" + Env("tinyproxy_port"));
  ASSERT_TRUE(direct.Answered) << direct.Failure.Text;
  // A direct connection is recorded with an empty proxy field.
  EXPECT_EQ(direct.Exchanges.front().Proxy, "");
}

}  // namespace
}  // namespace halvorn::integration

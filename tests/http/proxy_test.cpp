// Proxies: which one a request takes (the settings, the environment as curl
// reads it, no_proxy), plain http in absolute form, https through a CONNECT
// tunnel with TLS to the server inside it, and the proxy's credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "http/auth.h"
#include "http/httpsend.h"
#include "tests/fixtures/relay_proxy.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::ClosedPort;
using testing::RelayProxy;
using testing::Script;
using testing::ScriptedServer;
using testing::TempFile;
using testing::TlsServer;

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables for the life of the object, every other one unset.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
    for (const char* name : kProxyVariables) {
      if (const char* old = std::getenv(name)) saved_[name] = old;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(ProxyUrl, ReadsHostPortAndDecodedCredentials) {
  const struct {
    const char* url;
    const char* host;
    const char* port;
    bool credentials;
    const char* user;
    const char* password;
  } cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1", "3128", false, "", ""},
      {"127.0.0.1:3128", "127.0.0.1", "3128", false, "", ""},
      {"proxy.example", "proxy.example", "1080", false, "", ""},
      {"HTTP://[::1]:8080/", "::1", "8080", false, "", ""},
      {"http://al%40ice:p%3Aa%25s%21%27@proxy:81", "proxy", "81", true, "al@ice", "p:a%s!'"},
      {"http://bob:%C3%A9t%C3%A9@proxy:81", "proxy", "81", true, "bob", "\xC3\xA9t\xC3\xA9"},
      {"http://bob@proxy:81", "proxy", "81", true, "bob", ""},
      {" http://proxy:81 ", "proxy", "81", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const TProxyHop hop = ReadProxyUrl(c.url);
    EXPECT_EQ(hop.Error, "");
    EXPECT_EQ(hop.Host, c.host);
    EXPECT_EQ(hop.Port, c.port);
    EXPECT_EQ(hop.HasCredentials, c.credentials);
    EXPECT_EQ(hop.User, c.user);
    EXPECT_EQ(hop.Password, c.password);
  }
  EXPECT_EQ(ReadProxyUrl("http://a%3Ab:c@p:1").Authorization(), "Basic " + BasicCredentials("a:b", "c"));
  EXPECT_EQ(ReadProxyUrl("http://[::1]:3128").Address(), "[::1]:3128");
  for (const char* refused : {"socks5://proxy:1080", "https://proxy:443", "http://proxy:99999", "http://"}) {
    SCOPED_TRACE(refused);
    const TProxyHop hop = ReadProxyUrl(refused);
    EXPECT_NE(hop.Error, "");
    EXPECT_TRUE(hop.Used());  // a proxy that cannot be used never means "go direct"
  }
}

TEST(NoProxy, CoversNamesSubdomainsAddressesAndBlocks) {
  const struct {
    const char* list;
    const char* host;
    bool covered;
  } cases[] = {
      {"*", "anything.example", true},
      {"example.org", "example.org", true},
      {"example.org", "www.EXAMPLE.org", true},
      {".example.org", "www.example.org", true},
      {".example.org", "example.org", true},
      {"example.org", "badexample.org", false},
      {"example.org", "example.org.evil", false},
      {"a.test, example.org ,b.test", "example.org", true},
      {"a.test b.test", "b.test", true},
      {"localhost,127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/23", "192.168.0.9", true},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "fe80::1", false},
      {"127.0.0.0/8", "localhost", false},
      {"", "example.org", false},
      {"10.0.0.0/33", "10.0.0.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NoProxyCovers(c.list, c.host), c.covered) << c.list << " / " << c.host;
}

// The connection reads an IPv4 address in every form inet_aton takes, so
// the list must see the address it is, however the URL writes it.
TEST(NoProxy, CoversAnAddressHoweverTheUrlWritesIt) {
  const struct {
    const char* list;
    const char* host;
    bool covered;
  } cases[] = {
      {"127.0.0.1", "127.1", true},       {"127.0.0.1", "127.0.1", true},    {"127.0.0.1", "2130706433", true},
      {"127.0.0.1", "0x7f.0.0.1", true},  {"127.0.0.1", "0X7F000001", true}, {"127.0.0.1", "0177.0.0.1", true},
      {"127.0.0.0/8", "0x7f.1", true},    {"10.0.0.0/8", "167772161", true}, {"127.0.0.2", "127.1", false},
      {"127.0.0.1", "0x7g.0.0.1", false},  // a name, not an address
  };
  for (const auto& c : cases) EXPECT_EQ(NoProxyCovers(c.list, c.host), c.covered) << c.list << " / " << c.host;
}

TEST(ChooseProxy, ReadsTheEnvironmentAsCurlDoes) {
  const struct {
    std::map<std::string, std::string> env;
    const char* scheme;
    const char* host;
    const char* proxy;  // "host:port", "" for direct
    const char* origin;
  } cases[] = {
      {{{"http_proxy", "p1:1"}}, "http", "h", "p1:1", "http_proxy"},
      {{{"HTTP_PROXY", "p1:1"}}, "http", "h", "", ""},  // never the upper-case one
      {{{"https_proxy", "p2:2"}}, "http", "h", "", ""},
      {{{"https_proxy", "p2:2"}}, "https", "h", "p2:2", "https_proxy"},
      {{{"HTTPS_PROXY", "p3:3"}}, "HTTPS", "h", "p3:3", "HTTPS_PROXY"},
      {{{"https_proxy", "p2:2"}, {"HTTPS_PROXY", "p3:3"}}, "https", "h", "p2:2", "https_proxy"},
      {{{"ALL_PROXY", "p4:4"}}, "http", "h", "p4:4", "ALL_PROXY"},
      {{{"all_proxy", "p5:5"}, {"https_proxy", "p2:2"}}, "https", "h", "p2:2", "https_proxy"},
      {{{"all_proxy", "p5:5"}, {"no_proxy", "h"}}, "http", "h", "", ""},
      {{{"all_proxy", "p5:5"}, {"NO_PROXY", "*.x,h"}}, "http", "sub.h", "", ""},
      {{{"all_proxy", "p5:5"}, {"no_proxy", "other"}, {"NO_PROXY", "h"}}, "http", "h", "p5:5", "all_proxy"},
      {{{"http_proxy", ""}}, "http", "h", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.host + " " + c.proxy);
    ProxyEnvironment env(c.env);
    const TProxyHop hop = ChooseProxy({}, c.scheme, c.host);
    EXPECT_EQ(hop.Host.empty() ? std::string() : hop.Address(), c.proxy);
    EXPECT_EQ(hop.Origin, c.origin);
  }
}

TEST(ChooseProxy, ExplicitSettingsComeBeforeTheEnvironment) {
  ProxyEnvironment env({{"https_proxy", "envproxy:1"}, {"no_proxy", "direct.example"}});
  TProxySettings settings;
  settings.Proxy = "given:2";
  settings.Origin = "Preferences";
  EXPECT_EQ(ChooseProxy(settings, "https", "h").Address(), "given:2");
  EXPECT_EQ(ChooseProxy(settings, "https", "h").Origin, "Preferences");
  EXPECT_FALSE(ChooseProxy(settings, "https", "direct.example").Used());  // no_proxy still counts
  settings.NoProxy = "";
  EXPECT_EQ(ChooseProxy(settings, "https", "direct.example").Address(), "given:2");  // --noproxy "" replaces it
  settings.Proxy = "";
  EXPECT_FALSE(ChooseProxy(settings, "https", "h").Used());  // --proxy "": none at all
  settings.Proxy = "socks5://s:1";
  EXPECT_NE(ChooseProxy(settings, "https", "h").Error, "");
}

TEST(ProxyExchange, PlainHttpGoesInAbsoluteFormWithTheProxyCredentials) {
  ProxyEnvironment env({});
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  // A password no real proxy's configuration accepts.
  const std::string user = "al@ice", password = "p:a%s!' \xC3\xA9";
  RelayProxy proxy(user + ":" + password);
  ScriptedServer origin({Script().Receive().Send(answer)});
  THTTPSend http;
  http.Timeout = 5000;
  http.ProxySettings.Proxy = "http://al%40ice:p%3Aa%25s%21%27%20%C3%A9@127.0.0.1:" + proxy.Port();
  ASSERT_TRUE(http.PerformRequest("GET", origin.Url("/dav/x?y=1"))) << http.LastExchange.Failure.Text;
  proxy.Wait();
  origin.Wait();
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.Document.Data, "ok");
  const std::string head = proxy.Head();
  EXPECT_TRUE(head.starts_with("GET http://127.0.0.1:" + origin.Port() + "/dav/x?y=1 HTTP/1.0\r\n")) << head;
  EXPECT_NE(head.find("\r\nProxy-Authorization: Basic " + BasicCredentials(user, password) + "\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + origin.Port() + "\r\n"), std::string::npos);
  // The server behind sees no proxy credentials.
  EXPECT_EQ(origin.Received().find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(http.LastExchange.Proxy, "127.0.0.1:" + proxy.Port());
  EXPECT_EQ(http.LastExchange.ProxyOrigin, "--proxy");
  EXPECT_EQ(RequestBytes(http.LastExchange), head);
}

TEST(ProxyExchange, AsteriskTargetBecomesTheOriginInAbsoluteForm) {
  ProxyEnvironment env({});
  ScriptedServer proxy({Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  THTTPSend http;
  http.Timeout = 5000;
  http.ProxySettings.Proxy = "127.0.0.1:" + proxy.Port();
  ASSERT_TRUE(http.PerformRequest("OPTIONS", "http://example.test:8080/*"));
  proxy.Wait();
  EXPECT_TRUE(proxy.Received().starts_with("OPTIONS http://example.test:8080 HTTP/1.0\r\n")) << proxy.Received();
  EXPECT_EQ(proxy.Received().find("Proxy-Authorization"), std::string::npos);
}

TEST(ProxyExchange, HttpsTunnelsWithTlsAndSniToTheServer) {
  ProxyEnvironment env({});
  testing::CertSpec spec;
  spec.dns_names = {"localhost"};
  const testing::TestCert leaf = MakeCert(spec);
  auto options = testing::ServerWith({&leaf});
  options.read_request = true;
  options.response = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
  TlsServer server(options);
  RelayProxy proxy("u:p");
  THTTPSend http;
  http.Timeout = 5000;
  http.ProxySettings.Proxy = "http://u:p@127.0.0.1:" + proxy.Port();
  ASSERT_TRUE(http.PerformRequest("GET", server.Url("localhost", "/a"))) << http.LastExchange.Failure.Text;
  server.Wait();
  proxy.Wait();
  EXPECT_EQ(http.Document.Data, "secret");
  const std::string authority = "localhost:" + server.Port();
  EXPECT_EQ(proxy.Head(), "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                              "\r\nProxy-Authorization: Basic " + BasicCredentials("u", "p") + "\r\n\r\n");
  EXPECT_EQ(server.Seen().server_name, "localhost");                      // the server's name, not the proxy's
  EXPECT_TRUE(server.Seen().request.starts_with("GET /a HTTP/1.0\r\n"));  // origin form inside
  EXPECT_EQ(server.Seen().request.find("Proxy-Authorization"), std::string::npos);
  const TExchangeRecord& r = http.LastExchange;
  EXPECT_TRUE(r.Tls);
  EXPECT_EQ(r.Proxy, "127.0.0.1:" + proxy.Port());
  EXPECT_EQ(r.Tunnel.Request, proxy.Head());
  EXPECT_EQ(r.Tunnel.Status, 200);
  ASSERT_FALSE(r.Tunnel.Answer.empty());
  EXPECT_EQ(r.Tunnel.Answer.front(), "HTTP/1.1 200 Connection established");
}

TEST(ProxyExchange, FailuresNameTheProxy) {
  ProxyEnvironment env({});
  {
    RelayProxy proxy("u:right");
    THTTPSend http;
    http.Timeout = 5000;
    http.ProxySettings.Proxy = "http://u:wrong@127.0.0.1:" + proxy.Port();
    EXPECT_FALSE(http.PerformRequest("GET", "https://localhost:1/"));
    EXPECT_EQ(http.LastExchange.Failure, TFailureKind::ProxyFailed);
    EXPECT_EQ(http.LastExchange.Failure.Text,
              "The proxy 127.0.0.1:" + proxy.Port() +
                  " refused the tunnel to localhost:1: 407 Proxy Authentication Required");
    EXPECT_EQ(http.LastExchange.Tunnel.Status, 407);
  }
  {
    const std::string port = ClosedPort();
    THTTPSend http;
    http.ProxySettings.Proxy = "127.0.0.1:" + port;
    EXPECT_FALSE(http.PerformRequest("GET", "http://example.test/"));
    EXPECT_EQ(http.LastExchange.Failure, TFailureKind::ConnectionRefused);
    EXPECT_EQ(http.LastExchange.Failure.Text, "Connection refused by the proxy 127.0.0.1:" + port);
  }
  {
    THTTPSend http;
    http.ProxySettings.Proxy = "socks5://127.0.0.1:1";
    EXPECT_FALSE(http.PerformRequest("GET", "http://example.test/"));
    EXPECT_EQ(http.LastExchange.Failure, TFailureKind::ProxyFailed);
    EXPECT_NE(http.LastExchange.Failure.Text.find("only http:// proxies"), std::string::npos);
  }
  {
    ScriptedServer proxy({Script().Receive().Send("SSH-2.0-not a proxy\r\n")});
    THTTPSend http;
    http.Timeout = 5000;
    http.ProxySettings.Proxy = "127.0.0.1:" + proxy.Port();
    EXPECT_FALSE(http.PerformRequest("GET", "https://localhost:1/"));
    EXPECT_EQ(http.LastExchange.Failure.Text,
              "The proxy 127.0.0.1:" + proxy.Port() + " did not answer CONNECT in HTTP");
  }
}

// A setting that cannot be used fails before any connection: the record
// names the server of the URL and the setting as given, never a host and
// port of no one's choosing.
TEST(ProxyExchange, AnUnusableSettingIsNamedInTheRecord) {
  ProxyEnvironment env({});
  const struct {
    const char* setting;
    const char* shown;
    const char* words;  // a part of the failure's words
  } cases[] = {
      {"socks5://127.0.0.1:1", "socks5://127.0.0.1:1", "only http:// proxies"},
      {"http://u:pw@127.0.0.1:99999", "http://u:****@127.0.0.1:99999", "\"99999\" is an invalid integer"},
      {"u:pw@:3128", "http://u:****@:3128", "names no host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    THTTPSend http;
    http.ProxySettings.Proxy = c.setting;
    EXPECT_FALSE(http.PerformRequest("GET", "http://192.0.2.7:8080/"));
    const TExchangeRecord& r = http.LastExchange;
    EXPECT_EQ(r.Failure.Kind, TFailureKind::ProxyFailed);
    EXPECT_NE(r.Failure.Text.find(c.words), std::string::npos) << r.Failure.Text;
    EXPECT_NE(r.Failure.Text.find("(--proxy)"), std::string::npos) << r.Failure.Text;
    EXPECT_EQ(r.Host, "192.0.2.7");
    EXPECT_EQ(r.Port, "8080");
    EXPECT_EQ(r.Proxy, c.shown);
    EXPECT_EQ(r.ProxyOrigin, "--proxy");
    EXPECT_EQ(r.BytesSent, 0u);
  }
}

// A proxy whose answer to CONNECT passes one of the head's limits: said as
// such, and of the head only the status line stays in the record.
TEST(ProxyExchange, AnAnswerToConnectPastALimitSaysSo) {
  using namespace std::chrono_literals;
  ProxyEnvironment env({});
  const std::string status = "HTTP/1.1 200 Connection established\r\n";
  std::string manyLines = status, largeHead = status, interims;
  for (int i = 0; i < 100000; ++i) manyLines += "X: y\r\n";
  for (int i = 0; i < 17; ++i) largeHead += "X: " + std::string((1u << 20) - 10, 'h') + "\r\n";
  for (int i = 0; i < 101; ++i) interims += "HTTP/1.1 100 Continue\r\n\r\n";
  const struct {
    const char* name;
    std::string answer;
    const char* words;
  } cases[] = {
      {"long line", status + "X: " + std::string((1u << 20) + 1, 'l') + "\r\n\r\n", "Response header line too long"},
      {"many lines", manyLines + "\r\n", "Too many response header lines"},
      {"large head", largeHead + "\r\n", "Response header too large"},
      {"interim answers", interims + status + "\r\n", "Too many interim responses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy({std::move(Script().Receive().Send(c.answer).AwaitClientClose(5000ms))});
    THTTPSend http;
    http.Timeout = 10000;
    http.ProxySettings.Proxy = "127.0.0.1:" + proxy.Port();
    EXPECT_FALSE(http.PerformRequest("GET", "https://localhost:1/"));
    EXPECT_EQ(http.LastExchange.Failure.Kind, TFailureKind::ProxyFailed);
    EXPECT_EQ(http.LastExchange.Failure.Text,
              "The proxy 127.0.0.1:" + proxy.Port() + " answered CONNECT past a limit: " + c.words);
    EXPECT_LE(http.LastExchange.Tunnel.Answer.size(), 1u);
    http.Sock().CloseSocket();
    proxy.Wait();
  }
}

// A proxy that takes CONNECT and says nothing: the wait ends by the time-out
// (the proxy's failure) or by the user's cancel (a cancel, whoever was slow).
TEST(ProxyExchange, ASilentTunnelEndsByTimeOutOrCancel) {
  using namespace std::chrono_literals;
  ProxyEnvironment env({});
  const struct {
    const char* name;
    std::int32_t timeout;
    bool cancel;
    TFailureKind kind;
    std::string text;
  } cases[] = {
      {"time-out", 300, false, TFailureKind::ProxyFailed, "No answer within 0.3 s from the proxy 127.0.0.1:"},
      {"cancel", 5000, true, TFailureKind::Cancelled, "Cancelled from the proxy 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer proxy({std::move(Script().Receive().AwaitClientClose(5000ms))});
    TCancelSignal signal;
    THTTPSend http;
    http.Timeout = c.timeout;
    http.Sock().Cancel = &signal;
    http.ProxySettings.Proxy = "127.0.0.1:" + proxy.Port();
    std::thread raiser([&] {
      if (!c.cancel) return;
      std::this_thread::sleep_for(100ms);
      signal.Raise();
    });
    EXPECT_FALSE(http.PerformRequest("GET", "https://localhost:1/"));
    raiser.join();
    EXPECT_EQ(http.LastExchange.Failure, c.kind);
    EXPECT_EQ(http.LastExchange.Failure.Text, c.text + proxy.Port());
    http.Sock().CloseSocket();
    proxy.Wait();
  }
}

TEST(ProxyExchange, TheEnvironmentAndNoProxyDecide) {
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptedServer origin({Script().Receive().Send(answer)});
  ScriptedServer proxy({Script().Receive().Send(answer)});
  {
    ProxyEnvironment env({{"http_proxy", "127.0.0.1:" + proxy.Port()}, {"no_proxy", "localhost"}});
    THTTPSend http;
    http.Timeout = 5000;
    ASSERT_TRUE(http.PerformRequest("GET", "http://localhost:" + origin.Port() + "/direct"));
    ASSERT_TRUE(http.PerformRequest("GET", "http://127.0.0.1:" + origin.Port() + "/proxied"));
    EXPECT_EQ(http.LastExchange.ProxyOrigin, "http_proxy");
    EXPECT_FALSE(http.LastExchange.ReusedConnection);  // a direct connection never carries a proxied request
  }
  origin.Wait();
  proxy.Wait();
  EXPECT_TRUE(origin.Received().starts_with("GET /direct HTTP/1.0\r\n"));
  EXPECT_TRUE(proxy.Received().starts_with("GET http://127.0.0.1:" + origin.Port() + "/proxied HTTP/1.0\r\n"));
}

}  // namespace
}  // namespace halvorn

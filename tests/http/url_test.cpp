// One table of URLs for every use of the one reader: the requests' rules,
// the text as written, the certificate check's target and the Digest answer's
// uri. They must agree on where a request goes, and all refuse the same URLs.
#include <gtest/gtest.h>

#include "certcheck/cert_check.h"
#include "http/httpsend.h"
#include "http/url.h"
#include "query/digest.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

struct UrlCase {
  std::string url;
  std::string scheme, user, password, host, port, target;
  std::string error;  // part of the refusal's message; empty: the URL is usable
};

const UrlCase kCases[] = {
    // Where the authority ends: at the first "/", "?" or "#".
    {"http://127.0.0.1:18901#@127.0.0.1:18900/x", "http", "", "", "127.0.0.1", "18901", "/", ""},
    {"http://127.0.0.1:18901?q=@127.0.0.1:18900/", "http", "", "", "127.0.0.1", "18901", "/?q=@127.0.0.1:18900/", ""},
    {"http://127.0.0.1:18080?x=1", "http", "", "", "127.0.0.1", "18080", "/?x=1", ""},
    {"http://h/p@q", "http", "", "", "h", "80", "/p@q", ""},
    // User information runs to the last "@".
    {"https://a@b@h:5", "https", "a@b", "", "h", "5", "/", ""},
    {"http://user:pa:ss@h:81/p", "http", "user", "pa:ss", "h", "81", "/p", ""},
    {"http://user@h", "http", "user", "", "h", "80", "/", ""},
    // Ports: decimal within 0..65535, leading zeros dropped, else refused.
    {"http://127.0.0.1:84436/", "", "", "", "", "", "", "\"84436\" is an invalid integer"},
    {"http://h:65536/", "", "", "", "", "", "", "\"65536\" is an invalid integer"},
    {"http://h:65535/", "http", "", "", "h", "65535", "/", ""},
    {"http://h:0080/", "http", "", "", "h", "80", "/", ""},
    {"http://h:/", "", "", "", "", "", "", "\"\" is an invalid integer"},
    {"http://h:8o/", "", "", "", "", "", "", "\"8o\" is an invalid integer"},
    {"http://h:+80/", "", "", "", "", "", "", "\"+80\" is an invalid integer"},
    {"http://h:-1/", "", "", "", "", "", "", "\"-1\" is an invalid integer"},
    {"http://::1/", "", "", "", "", "", "", "\":1\" is an invalid integer"},
    // Control bytes anywhere and blanks in the authority are refused.
    {"http://h/a\r\nX-Injected: 1", "", "", "", "", "", "", "control byte 0x0D"},
    {"http://h/a\nb", "", "", "", "", "", "", "control byte 0x0A"},
    {std::string("http://h/a\0b", 12), "", "", "", "", "", "", "control byte 0x00"},
    {"http://h\x7f/", "", "", "", "", "", "", "control byte 0x7F"},
    {"http://h\t/", "", "", "", "", "", "", "control byte 0x09"},
    {"http://h x:80/", "", "", "", "", "", "", "blank"},
    {"http://h /", "", "", "", "", "", "", "blank"},
    {"http://h/a b", "http", "", "", "h", "80", "/a%20b", ""},  // a blank in the path goes out encoded
    // IPv6 literals.
    {"http://[::1]:8080/dav/", "http", "", "", "::1", "8080", "/dav/", ""},
    {"http://[fe80::1]/", "http", "", "", "fe80::1", "80", "/", ""},
    {"http://[::1/", "", "", "", "", "", "", "no closing"},
    {"http://[::1]x/", "", "", "", "", "", "", "after its IPv6 address"},
    {"http://[example.org]/", "", "", "", "", "", "", "holds no IPv6 address"},
    {"http://[127.0.0.1]/", "", "", "", "", "", "", "holds no IPv6 address"},
    // Scheme, default ports and targets.
    {"https://example.org", "https", "", "", "example.org", "443", "/", ""},
    // The fragment never goes on the wire; bytes a target may not hold are
    // percent-encoded, a "%" the user wrote stays.
    {"HTTPS://example.org:8443/a/b?q=1#frag", "HTTPS", "", "", "example.org", "8443", "/a/b?q=1", ""},
    {"http://h/echo#frag", "http", "", "", "h", "80", "/echo", ""},
    {"http://h/echo HTTP/1.0", "http", "", "", "h", "80", "/echo%20HTTP/1.0", ""},
    {"http://h/a\"b<c>{d}|e^`[f]?q=\xc3\xa9", "http", "", "", "h", "80",
     "/a%22b%3Cc%3E%7Bd%7D%7Ce%5E%60%5Bf%5D?q=%C3%A9", ""},
    {"http://h/~a-b_c.d!$&'()*+,;=:@/?x/?", "http", "", "", "h", "80", "/~a-b_c.d!$&'()*+,;=:@/?x/?", ""},
    {"http://h#only", "http", "", "", "h", "80", "/", ""},
    {"ftp://h/x", "ftp", "", "", "h", "21", "/x", ""},
    {"http://h/%7e%20x", "http", "", "", "h", "80", "/%7e%20x", ""},
    {"http://h/*", "http", "", "", "h", "80", "*", ""},
    {"http://h/*x", "http", "", "", "h", "80", "/*x", ""},
};

void ExpectRefused(const TUrl& read, const std::string& message) {
  EXPECT_NE(read.Error.find(message), std::string::npos) << read.Error;
}

TEST(Url, TheTransportReadsEveryCase) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const TUrl got = ReadUrl(c.url, kRequestUrl);
    if (!c.error.empty()) {
      EXPECT_NE(got.Error.find(c.error), std::string::npos) << got.Error;
      continue;
    }
    EXPECT_EQ(got.Error, "");
    EXPECT_EQ(got.Scheme, c.scheme);
    EXPECT_EQ(got.User, c.user);
    EXPECT_EQ(got.Password, c.password);
    EXPECT_EQ(got.Host, c.host);
    EXPECT_EQ(got.Port, c.port);
    EXPECT_EQ(got.Target, c.target);
    EXPECT_EQ(got.AddressLiteral, c.host == "127.0.0.1" || c.host.find(':') != std::string::npos);
  }
}

TEST(Url, TheTextAsWrittenAgrees) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const TUrl read = ReadUrl(c.url);
    if (!c.error.empty()) {
      ExpectRefused(read, c.error);
      continue;
    }
    EXPECT_EQ(read.Error, "");
    EXPECT_EQ(read.Text, c.url);
    EXPECT_EQ(read.Scheme, c.scheme);
    EXPECT_EQ(read.Host, c.host);
    EXPECT_EQ(read.Port, c.port);
    EXPECT_EQ(read.Tls(), c.scheme == "https" || c.scheme == "HTTPS");
  }
}

TEST(Url, TheCertificateCheckAgrees) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    const TUrl read = ReadUrl(c.url, kCertificateUrl);
    if (!c.error.empty()) {
      ExpectRefused(read, c.error);
      continue;
    }
    const TCertCheckTarget target = CertCheckTarget(read);
    EXPECT_EQ(target.Scheme, c.scheme);
    EXPECT_EQ(target.Host, c.host);
    // The check connects to 443 unless the URL names another port.
    const bool ownPort = read.PortGiven && read.PortNumber != 0;
    EXPECT_EQ(target.Port, ownPort ? c.port : "443");
  }
}

TEST(Url, TheDigestUriIsTheRequestLinesTarget) {
  HTTPrequestType request;
  request.Username = "u";
  for (const auto& c : kCases) {
    if (!c.error.empty()) continue;
    SCOPED_TRACE(c.url);
    request.URL = c.url;
    const std::string answer =
        DigestAuthorizationWithClientNonce("Digest realm=\"r\", nonce=\"n\"", "GET", request, "0123456789abcdef");
    EXPECT_NE(answer.find(", uri=\"" + c.target + "\""), std::string::npos) << answer;
  }
}

TEST(Url, TheTransportReadsAUrlWithoutSlashesAsHttp) {
  struct Case {
    std::string url, host, port, target;
  } cases[] = {
      {"example.org", "example.org", "80", "/"},
      {"localhost:8080/x", "localhost", "8080", "/x"},
      {"http:///path", "localhost", "80", "/path"},
  };
  for (const auto& c : cases) {
    const TUrl got = ReadUrl(c.url, kRequestUrl);
    EXPECT_EQ(got.Error, "") << c.url;
    EXPECT_EQ(got.Scheme, "http") << c.url;
    EXPECT_EQ(got.Host, c.host) << c.url;
    EXPECT_EQ(got.Port, c.port) << c.url;
    EXPECT_EQ(got.Target, c.target) << c.url;
  }
  // As written, the first of these reads the other way: "localhost" is the scheme.
  EXPECT_EQ(ReadUrl("localhost:8080/x").Scheme, "localhost");
}

// The exchange goes where the reader says, and a refused URL makes none.
TEST(Url, TheTransportConnectsOnlyWhereTheAuthoritySays) {
  using testing::Script;
  using testing::ScriptedServer;
  const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptedServer right({Script().Receive().Send(ok), Script().Receive().Send(ok)});
  ScriptedServer wrong({Script().Receive().Send(ok)});
  const std::string authority = "127.0.0.1:" + right.Port();
  const std::string elsewhere = "@127.0.0.1:" + wrong.Port() + "/x";
  for (const std::string& url : {"http://" + authority + "#" + elsewhere, "http://" + authority + "?q=" + elsewhere}) {
    THTTPSend http;
    http.Timeout = 2000;
    EXPECT_TRUE(http.PerformRequest("GET", url)) << url;
  }
  right.Wait();
  EXPECT_EQ(right.Received(0).rfind("GET / HTTP/1.0\r\nHost: " + authority + "\r\n", 0), 0u) << right.Received(0);
  EXPECT_EQ(right.Received(1).rfind("GET /?q=" + elsewhere + " HTTP/1.0\r\nHost: " + authority + "\r\n", 0), 0u)
      << right.Received(1);

  // Refused URLs, each of which would otherwise reach the server.
  const std::string port = wrong.Port();
  for (const std::string& url :
       {"http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
        "http://127.0.0.1:" + std::to_string(std::stoi(port) + 65536) + "/", "http://127.0.0.1 :" + port + "/"}) {
    THTTPSend http;
    http.Headers = {"Authorization: Basic dTpw"};
    EXPECT_FALSE(http.PerformRequest("GET", url));
    EXPECT_EQ(http.ResultCode, 500);
    EXPECT_NE(http.ResultString, "");
    EXPECT_EQ(http.Headers, TLineList{"Authorization: Basic dTpw"});  // no head composed
  }
  wrong.Knock();
  wrong.Wait();
  EXPECT_EQ(wrong.Connections(), 0u);
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

TEST(Url, AUrlWithoutASchemeIsReadWithTheDefaultOne) {
  const struct {
    const char* typed;
    const char* scheme;
    const char* read;
  } cases[] = {
      {"127.0.0.1:18080/dav/", "http", "http://127.0.0.1:18080/dav/"},
      {"localhost:8443", "https", "https://localhost:8443"},
      {"www.example.org", "http", "http://www.example.org"},
      {"//example.org/x", "https", "https://example.org/x"},
      {"[::1]:80/", "http", "http://[::1]:80/"},
      {"http://example.org/", "https", "http://example.org/"},  // a scheme stays
      {"HTTPS://example.org", "http", "HTTPS://example.org"},
      {"ftp://example.org", "http", "ftp://example.org"},  // refused later, as itself
      {"", "http", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadUrl(c.typed, TUrlRules{c.scheme}).Text, c.read) << c.typed;
}

// Remembered logins are found by the origin's text: its form must never
// change, or a password kept before is lost.
TEST(Url, TheOriginTextKeysLoginsAsItAlwaysHas) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://One.example/dav/", "https://one.example:443"},
      {"HTTP://Example.ORG", "http://example.org:80"},
      {"http://example.org:80/x", "http://example.org:80"},
      {"https://example.org:8443/", "https://example.org:8443"},
      {"http://user:pw@H/", "http://h:80"},
      {"http://[FE80::1]:8080/", "http://[fe80::1]:8080"},
      {"127.0.0.1:5232/alice/", "http://127.0.0.1:5232"},
      {"http:///only/a/path", "http://localhost:80"},
      {"http://h:99999/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadUrl(c.url, kRequestUrl).Origin().Text(), c.origin) << c.url;
}

}  // namespace
}  // namespace halvorn

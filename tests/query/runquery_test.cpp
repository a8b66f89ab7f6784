// RunQuery against the loopback server: Basic up front only to a proved https server, the
// retry that answers the server's strongest challenge, which exchange counts
// and what reaches the caller.
#include <gtest/gtest.h>

#include <algorithm>

#include "http/httpsend.h"
#include "query/digest.h"
#include "query/query.h"
#include "tests/fixtures/digest_verifier.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

const std::string kDigestChallenge =
    "WWW-Authenticate: Digest realm=\"halvorn test\", nonce=\"a1b2c3d4e5\", qop=\"auth\", opaque=\"xyz\"";

const std::string k401Digest =
    "HTTP/1.0 401 Unauthorized\r\n" + kDigestChallenge + "\r\nContent-Length: 13\r\n\r\nnot for you\r\n";
const TLineList k401DigestHeaders = {"HTTP/1.0 401 Unauthorized", kDigestChallenge, "Content-Length: 13", ""};
const TLineList k401Body = {"not for you"};

const std::string k200 = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nwelcome\r\nin\n";
const TLineList k200Headers = {"HTTP/1.0 200 OK", "Content-Type: text/plain", "Content-Length: 12", ""};
const TLineList k200Body = {"welcome", "in"};

Script Answer(const std::string& response) { return Script().Receive().Send(response).Close(); }

// A second connection that must not be made: it answers 200, so a retry that
// should not happen shows in the status. When no retry came, Knock lets the
// server finish instead of waiting for one.
Script Decoy() { return Answer(k200); }

struct Result {
  std::uint32_t status = 0;
  std::string text;
  TLineList body, headers;
};

HTTPrequestType Request(const std::string& url, std::uint16_t index = 2, bool auth = true) {
  HTTPrequestType request;
  request.URL = url;
  request.QueryIndex = index;
  request.Username = "Mufasa";
  request.Password = "Circle Of Life";
  request.AuthEnabled = auth;
  return request;
}

Result RunFor(const HTTPrequestType& request) {
  Result r;
  RunQuery(request, r.status, r.text, r.body, r.headers);
  return r;
}

// The header lines of a recorded request, without the request line.
TLineList RequestHeaderLines(const std::string& request) {
  TLineList lines = TextToLines(request.substr(0, request.find("\r\n\r\n")));
  lines.erase(lines.begin());
  return lines;
}

const std::string kBasicMufasa = "Authorization: Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl";

TEST(RunQuery, OverHttpTheFirstRequestCarriesNoCredentials) {
  ScriptedServer server({Answer(k200), Decoy()});
  const Result r = RunFor(Request(server.Url("/dav/")));
  server.Knock();
  server.Wait();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.text, "OK");
  EXPECT_EQ(r.headers, k200Headers);
  EXPECT_EQ(r.body, k200Body);
  EXPECT_EQ(RequestHeaderLines(server.Received(0)).back(), "Depth: 0");
  EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos);
  EXPECT_EQ(server.Received(1), "");
}

// To a server TLS has proved (trusted CA, the address in the certificate)
// Basic goes with the first request; a Basic challenge to it is not answered
// with the same line again.
TEST(RunQuery, OverVerifiedHttpsBasicGoesOutAtOnce) {
  testing::ExclusiveFile bundle(CABundlePath());
  testing::CertSpec caSpec;
  caSpec.subject = {{"CN", "Test CA"}};
  caSpec.is_ca = true;
  const testing::TestCert ca = testing::MakeCert(caSpec);
  testing::CertSpec leafSpec;
  leafSpec.ip_names = {"127.0.0.1"};
  const testing::TestCert leaf = testing::MakeCert(leafSpec, &ca);
  bundle.Write(testing::PemBundle({&ca}));
  for (const std::string& response : {k200, std::string("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                                        "realm=\"r\"\r\nContent-Length: 0\r\n\r\n")}) {
    testing::TlsServerOptions options;
    options.chain = {&leaf};
    options.response = response;
    testing::TlsServer server(options);
    const Result r = RunFor(Request(server.Url("127.0.0.1", "/dav/")));
    server.Wait();
    EXPECT_EQ(r.status, response == k200 ? 200u : 401u);
    EXPECT_EQ(std::count(r.headers.begin(), r.headers.end(), std::string()), 1);  // one response
    const TLineList sent = RequestHeaderLines(server.Seen().request);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "Depth: 0");  // the query's line, then the credentials
    EXPECT_EQ(sent.back(), kBasicMufasa);
  }
}

TEST(RunQuery, BasicChallengeIsAnsweredWithBase64OfUserColonPassword) {
  const std::string challenge = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n";
  struct Case {
    std::string user, password, line;
  } cases[] = {
      {"", "", "Authorization: Basic Og=="},
      {"Aladdin", "open sesame", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},        // RFC 2617
      {"J\xc3\xbcrgen", "p\xc3\xa4sswort", "Authorization: Basic SsO8cmdlbjpww6Rzc3dvcnQ="},  // UTF-8 bytes
  };
  for (const auto& c : cases) {
    ScriptedServer server({Answer(challenge), Answer(k200)});
    HTTPrequestType request = Request(server.Url("/"), 0);
    request.Username = c.user;
    request.Password = c.password;
    const Result r = RunFor(request);
    server.Wait();
    EXPECT_EQ(r.status, 200u) << c.user;
    EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos) << c.user;
    EXPECT_EQ(RequestHeaderLines(server.Received(1)).back(), c.line) << c.user;
  }
}

TEST(RunQuery, AuthOffSendsNoCredentials) {
  ScriptedServer server({Answer(k200)});
  RunFor(Request(server.Url("/"), 2, false));
  server.Wait();
  EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos);
}

TEST(RunQuery, DigestChallengeThen200GivesTheRetrysAnswerAfterBothHeaderBlocks) {
  ScriptedServer server({Answer(k401Digest), Answer(k200)});
  const HTTPrequestType request = Request(server.Url("/dav/?a=1"));
  const Result r = RunFor(request);
  server.Wait();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.text, "OK");
  TLineList headers = k401DigestHeaders;
  headers.insert(headers.end(), k200Headers.begin(), k200Headers.end());
  EXPECT_EQ(r.headers, headers);
  EXPECT_EQ(r.body, k200Body);

  // The retry repeats the request with the Digest answer in place of Basic.
  const std::string first = server.Received(0);
  const std::string retry = server.Received(1);
  const std::string body = first.substr(first.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.size(), 106u);
  EXPECT_EQ(retry.substr(retry.find("\r\n\r\n") + 4), body);
  const TLineList sent = RequestHeaderLines(retry);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "Content-Type: application/xml; charset=utf-8"), sent.end());
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "Depth: 0");
  EXPECT_TRUE(sent.back().starts_with("Authorization: Digest username=\"Mufasa\", ")) << sent.back();
  EXPECT_EQ(first.find("Authorization"), std::string::npos);

  const testing::DigestServerSide side{"halvorn test", "a1b2c3d4e5", "xyz", "", "auth", "Mufasa", "Circle Of Life"};
  EXPECT_EQ(testing::VerifyDigestRequest(retry, side), "");
}

TEST(RunQuery, MD5SessAnswerIsAcceptedByAVerifyingServerSide) {
  const std::string challenge =
      "WWW-Authenticate: Digest realm=\"dav@halvorn\", qop=\"auth,auth-int\", nonce=\"7d0c2e\", "
      "algorithm=MD5-sess, opaque=\"q9\"";
  ScriptedServer server(
      {Answer("HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\nContent-Length: 0\r\n\r\n"), Answer(k200)});
  const Result r = RunFor(Request(server.Url("/addressbooks/user/?sync=1"), 9));
  server.Wait();
  EXPECT_EQ(r.status, 200u);
  const testing::DigestServerSide side{"dav@halvorn", "7d0c2e", "q9", "MD5-sess", "auth", "Mufasa", "Circle Of Life"};
  EXPECT_EQ(testing::VerifyDigestRequest(server.Received(1), side), "");
  testing::DigestServerSide wrong = side;
  wrong.Password = "circle of life";
  EXPECT_NE(testing::VerifyDigestRequest(server.Received(1), wrong), "");
}

TEST(RunQuery, DigestAnswerHashesTheMethodAsSentForALowerCaseCustomMethod) {
  const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n1\"";
  ScriptedServer server(
      {Answer("HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\nContent-Length: 0\r\n\r\n"), Answer(k200)});
  const TLineList custom = {"propfind", "Depth: 0"};
  HTTPrequestType request = Request(server.Url("/dav/"), 10);
  request.CustomLines = &custom;
  const Result r = RunFor(request);
  server.Wait();
  EXPECT_EQ(r.status, 200u);
  ASSERT_EQ(server.Received(1).rfind("PROPFIND /dav/ HTTP/1.0\r\n", 0), 0u);
  const testing::DigestServerSide side{"r", "n1", "", "", "auth", "Mufasa", "Circle Of Life"};
  EXPECT_EQ(testing::VerifyDigestRequest(server.Received(1), side), "");
}

TEST(RunQuery, RetryAnswered401AgainGivesTheFirst401Only) {
  const std::string again =
      "HTTP/1.0 401 Unauthorized again\r\n" + kDigestChallenge + "\r\nContent-Length: 6\r\n\r\nsorry\n";
  ScriptedServer server({Answer(k401Digest), Answer(again), Decoy()});
  const Result r = RunFor(Request(server.Url("/dav/")));
  server.Knock();
  server.Wait();
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.text, "Unauthorized");
  EXPECT_EQ(r.headers, k401DigestHeaders);
  EXPECT_EQ(r.body, k401Body);
  EXPECT_NE(server.Received(1).find("Authorization: Digest "), std::string::npos);
  EXPECT_EQ(server.Received(2), "");  // at most one retry
}

TEST(RunQuery, RetryWithoutAnAnswerGivesTheFirst401) {
  ScriptedServer server({Answer(k401Digest), Script().Receive().Close()});
  const Result r = RunFor(Request(server.Url("/dav/")));
  server.Wait();
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.headers, k401DigestHeaders);
  EXPECT_EQ(r.body, k401Body);
}

TEST(RunQuery, SchemeIsMatchedInAnyCase) {
  for (const std::string scheme : {"digest", "DIGEST", "dIgEsT"}) {
    const std::string challenge = "WWW-Authenticate: " + scheme + " realm=\"r\", nonce=\"n\", qop=\"auth\"";
    ScriptedServer server({Answer("HTTP/1.0 401 Unauthorized\r\n" + challenge + "\r\n\r\n"), Answer(k200)});
    const Result r = RunFor(Request(server.Url("/")));
    server.Wait();
    EXPECT_EQ(r.status, 200u) << scheme;
  }
}

TEST(RunQuery, NoRetryWithoutAnAnswerableDigestChallenge) {
  struct Case {
    const char* what;
    std::string response;
    bool auth;
  } cases[] = {
      {"no challenge", "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", true},
      {"authentication off", k401Digest, false},
      {"qop offers nothing we speak",
       "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-conf\"\r\n\r\n",
       true},
      {"an algorithm we do not speak",
       "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-1\r\n\r\n", true},
      {"schemes we do not speak", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Negotiate, NTLM\r\n\r\n", true},
      {"Digest offered on a status other than 401", "HTTP/1.0 403 Forbidden\r\n" + kDigestChallenge + "\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    ScriptedServer server({Answer(c.response), Decoy()});
    const Result r = RunFor(Request(server.Url("/"), 0, c.auth));
    server.Knock();
    server.Wait();
    EXPECT_NE(r.status, 200u) << c.what;
    TLineList headers = TextToLines(c.response.substr(0, c.response.find("\r\n\r\n")));
    headers.emplace_back();
    EXPECT_EQ(r.headers, headers) << c.what;
    EXPECT_EQ(server.Received(1), "") << c.what;
  }
}

// The retry answers the strongest challenge of all the response's lines.
TEST(RunQuery, RetryAnswersTheStrongestChallenge) {
  const std::string sha256 = "Digest realm=\"r\", nonce=\"n2\", qop=\"auth\", algorithm=SHA-256";
  const std::string md5 = "Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"";
  struct Case {
    const char* what;
    std::string lines;   // the WWW-Authenticate lines
    std::string answer;  // the start of the retry's Authorization value
  } cases[] = {
      {"Basic only", "WWW-Authenticate: Basic realm=\"r\"", "Basic TXVmYXNh"},
      {"Basic first, Digest on a later line", "WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: " + md5,
       "Digest username=\"Mufasa\", realm=\"r\", nonce=\"n1\""},
      {"Basic and Digest on one line", "WWW-Authenticate: Basic realm=\"r\", " + md5,
       "Digest username=\"Mufasa\", realm=\"r\", nonce=\"n1\""},
      {"Negotiate first", "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: " + md5,
       "Digest username=\"Mufasa\", realm=\"r\", nonce=\"n1\""},
      {"MD5 and SHA-256", "WWW-Authenticate: " + md5 + "\r\nWWW-Authenticate: " + sha256,
       "Digest username=\"Mufasa\", realm=\"r\", nonce=\"n2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({Answer("HTTP/1.0 401 Unauthorized\r\n" + c.lines + "\r\n\r\n"), Answer(k200)});
    const Result r = RunFor(Request(server.Url("/x"), 0));
    server.Wait();
    EXPECT_EQ(r.status, 200u);
    const std::string sent = RequestHeaderLines(server.Received(1)).back();
    EXPECT_TRUE(sent.starts_with("Authorization: " + c.answer)) << sent;
    if (c.answer.starts_with("Digest")) {
      const bool strong = sent.find("nonce=\"n2\"") != std::string::npos;
      testing::DigestServerSide side{"r",      strong ? "n2" : "n1", "", strong ? "SHA-256" : "", "auth",
                                     "Mufasa", "Circle Of Life"};
      EXPECT_EQ(testing::VerifyDigestRequest(server.Received(1), side), "");
    }
  }
}

TEST(RunQuery, FailedFirstExchangeAssignsNothing) {
  const std::string refused = "http://127.0.0.1:" + testing::ClosedPort() + "/dav/";
  ScriptedServer silent({Script().Receive().Close()});
  for (const std::string& url : {refused, silent.Url("/dav/")}) {
    Result r;
    r.status = 7;
    r.text = "kept";
    r.body = {"old body"};
    r.headers = {"old header"};
    RunQuery(Request(url), r.status, r.text, r.body, r.headers);
    EXPECT_EQ(r.status, 7u) << url;
    EXPECT_EQ(r.text, "kept") << url;
    EXPECT_EQ(r.body, TLineList{"old body"}) << url;
    EXPECT_EQ(r.headers, TLineList{"old header"}) << url;
  }
}

TEST(RunQuery, AppendsHeaderLinesAndReplacesBodyLines) {
  ScriptedServer server({Answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\na\r\nb\nc\rd\r\n")});
  Result r;
  r.body = {"old body"};
  r.headers = {"old header"};
  RunQuery(Request(server.Url("/")), r.status, r.text, r.body, r.headers);
  server.Wait();
  EXPECT_EQ(r.body, (TLineList{"a", "b", "c", "d"}));
  EXPECT_EQ(r.headers, (TLineList{"old header", "HTTP/1.0 200 OK", "Content-Length: 10", ""}));
}

TEST(RunQuery, HeadQueryHasNoBodyLines) {
  ScriptedServer server({Answer("HTTP/1.0 200 OK\r\nContent-Length: 5120\r\n\r\n")});
  Result r;
  r.body = {"old body"};
  RunQuery(Request(server.Url("/"), 0), r.status, r.text, r.body, r.headers);
  server.Wait();
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace halvorn

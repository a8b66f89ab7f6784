// Each way a server commonly breaks discovery, played by a scripted server,
// and the verdict the walk gives for it.
#include <gtest/gtest.h>

#include "discovery/discovery.h"
#include "tests/discovery/scripted_dav.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

// With both well-known addresses answering 404, the walk asks the root and from there finds
// principal, home set and book. The two outcomes differ in level: the missing well-known address
// is a failure, the fallback a warning.
TEST(DiscoveryFailures, WellKnown404FallsBackToTheRootAndStillFindsTheBook) {
  // Goes into the listing after the home's own response. It names no sync-collection report, which
  // is why SyncCollection is expected false and the book's OPTIONS step carries a warning.
  const std::string book =
      "<d:response><d:href>/p/ab/book/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
      "</d:resourcetype><d:displayname>Book</d:displayname><c:max-resource-size>102400</c:max-resource-size></d:prop>"
      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  // The answers stand in the order of the walk's requests, so a request added to the walk or taken
  // from it shifts the ones after it.
  ScriptedServer server(Scripts({
      Answer("404 Not Found"),
      Answer("404 Not Found"),
      PrincipalAt("/p/"),
      Answer("200 OK", "DAV: 1, 3, addressbook\r\n"),
      HomeAt("/p/", "/p/ab/"),
      Answer("200 OK", "DAV: 1, 3, addressbook\r\n"),
      Found(Multistatus("/p/ab/", "<d:resourcetype><d:collection/></d:resourcetype>", book)),
      Answer("200 OK", "DAV: 1, 3, addressbook\r\n"),
      Answer("200 OK", "DAV: 1, 3, addressbook\r\n"),
  }));
  const TDiscoveryResult r = Walk(server.Url("/"));
  const TVerdict* wellKnown = VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Failure);
  ASSERT_NE(wellKnown, nullptr);
  EXPECT_NE(wellKnown->Text.find("404"), std::string::npos);
  EXPECT_EQ(wellKnown->Rule, "RFC 6764 section 5");
  // The space after the address matters: the root's address is also the start of every other
  // address on this server, and the first match is returned.
  const TVerdict* fallback = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/") + " ", TVerdictLevel::Warning);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->Rule, "RFC 6764 section 6");
  // The home /p/ab/ is listed too, but as a plain collection, and must not be counted beside the
  // book.
  ASSERT_EQ(r.Collections.size(), 1u);
  EXPECT_EQ(r.Collections[0].Url, server.Url("/p/ab/book/"));
  EXPECT_EQ(r.Collections[0].DisplayName, "Book");
  EXPECT_EQ(r.Collections[0].MaxResourceSize, "102400");
  EXPECT_FALSE(r.Collections[0].SyncCollection);
  const TVerdict* sync = VerdictOf(r, "OPTIONS " + server.Url("/p/ab/book/"), TVerdictLevel::Warning);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->Rule, "RFC 6578 section 3");
  // Every step keeps its exchange as sent.
  EXPECT_EQ(r.Steps[1].Exchanges.size(), 1u);
  // Step 0 deals with the host name and sends no request to this server, so the first query is
  // step 1.
  EXPECT_TRUE(r.Steps[1].Exchanges[0].RequestHead.starts_with("PROPFIND /.well-known/carddav HTTP/1."))
      << r.Steps[1].Exchanges[0].RequestHead;
  EXPECT_NE(r.Steps[1].Exchanges[0].RequestHead.find("\r\nDepth: 0\r\n"), std::string::npos);
  // A PROPFIND carries its depth and its XML body, labelled and counted; an
  // OPTIONS request is a head alone.
  int propfinds = 0, options = 0;
  for (const TDiscoveryStep& step : r.Steps) {
    for (const TExchangeRecord& e : step.Exchanges) {
      SCOPED_TRACE(e.RequestHead);
      ASSERT_TRUE(e.RequestHead.ends_with("\r\n\r\n"));
      // Cuts off the blank line but keeps the CRLF of the last header. Searching for a header with
      // a CRLF on both sides matches the whole line, so a Content-Length of 12 is not found in
      // 123.
      const std::string head = e.RequestHead.substr(0, e.RequestHead.size() - 2);
      // The body may be unset; it then counts as empty, which is what an OPTIONS request must
      // give.
      const std::string body = e.RequestBody ? *e.RequestBody : std::string();
      if (e.Method == "OPTIONS") {
        ++options;
        EXPECT_EQ(body, "");
        for (const char* line : {"\r\nDepth:", "\r\nContent-Type:", "\r\nContent-Length:"})
          EXPECT_EQ(head.find(line), std::string::npos) << line;
      } else {
        ++propfinds;
        EXPECT_EQ(e.Method, "PROPFIND");
        EXPECT_TRUE(body.starts_with("<?xml")) << body;
        EXPECT_NE(head.find("\r\nDepth: "), std::string::npos);
        EXPECT_NE(head.find("\r\nContent-Type: application/xml; charset=utf-8\r\n"), std::string::npos);
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
      }
    }
  }
  // Without these counts the loop would also pass on a walk that recorded no exchanges.
  EXPECT_GE(propfinds, 4);
  EXPECT_GE(options, 1);
}

// A 405 on both well-known addresses and a 404 on the root leave nothing to follow, yet Failure
// stays None: the server did answer, so the trouble is told in verdicts. With a closed port, in
// the last test, Failure is set.
TEST(DiscoveryFailures, WellKnown405SaysPropfindIsRefused) {
  ScriptedServer server(
      Scripts({Answer("405 Method Not Allowed"), Answer("405 Method Not Allowed"), Answer("404 Not Found")}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  const TVerdict* v = VerdictOf(r, "/.well-known/caldav", TVerdictLevel::Failure);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->Text.find("405"), std::string::npos);
  EXPECT_EQ(v->Rule, "RFC 6764 section 5");
  EXPECT_TRUE(r.Collections.empty());
  EXPECT_EQ(r.Failure, TFailureKind::None);
}

// The chain runs from /.well-known/carddav to /a/ and back. The failure belongs to the step for
// /a/, whose redirect names an address already asked; that address is not asked again, and the two
// 404 answers are left for the requests that follow.
TEST(DiscoveryFailures, RedirectLoopIsCaughtAtTheFirstRepeat) {
  ScriptedServer server(Scripts({Answer("301 Moved Permanently", "Location: /a/\r\n"),
                                 Answer("308 Permanent Redirect", "Location: /.well-known/carddav\r\n"),
                                 Answer("404 Not Found"), Answer("404 Not Found")}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  ASSERT_GE(r.Steps.size(), 3u);
  EXPECT_EQ(r.Steps[1].Level(), TVerdictLevel::Ok);  // the first redirect, shown
  const TVerdict* loop = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/a/"), TVerdictLevel::Failure);
  ASSERT_NE(loop, nullptr);
  EXPECT_NE(loop->Text.find("redirect loop"), std::string::npos);
  EXPECT_EQ(loop->Rule, "RFC 9110 section 15.4");
}

TEST(DiscoveryFailures, RedirectToAnotherOriginGetsNoCredentials) {
  // This server has to exist first, because its port goes into the address the other one redirects
  // to. A different port is enough to make a different origin, which consists of scheme, host and
  // port.
  ScriptedServer other(Scripts({Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n")}));
  const std::string elsewhere = "http://localhost:" + other.Port() + "/dav/";
  ScriptedServer server(Scripts(
      {Answer("302 Found", "Location: " + elsewhere + "\r\n"), Answer("404 Not Found"), Answer("404 Not Found")}));
  const TDiscoveryResult r = Walk(server.Url("/"), true);
  const TVerdict* redirect = VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Warning);
  ASSERT_NE(redirect, nullptr);
  EXPECT_NE(redirect->Text.find(elsewhere), std::string::npos);
  const TVerdict* refused = VerdictOf(r, elsewhere, TVerdictLevel::Failure);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(refused->Text.find("not sent"), std::string::npos);
  // The verdict says the credentials were not sent; this looks at the request that arrived. Wait
  // comes first, before what was received is read.
  other.Wait();
  EXPECT_EQ(other.Received(0).find("Authorization"), std::string::npos);
  // Only that branch ends: the typed origin is still asked for CalDAV.
  bool caldav = false;
  for (const TDiscoveryStep& s : r.Steps) caldav = caldav || s.Url == server.Url("/.well-known/caldav");
  EXPECT_TRUE(caldav);
}

// Both well-known addresses lead to the same principal, whose answer holds a displayname and no
// home set. One verdict names both missing properties, so its rule cites two standards.
TEST(DiscoveryFailures, PrincipalWithoutHomeSet) {
  ScriptedServer server(Scripts({PrincipalAt("/p/"), PrincipalAt("/p/"),
                                 Found(Multistatus("/p/", "<d:displayname>Someone</d:displayname>")),
                                 Answer("200 OK", "DAV: 1, 3, addressbook\r\n")}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  const TVerdict* v = VerdictOf(r, "addressbook-home-set", TVerdictLevel::Failure);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->Text.find("neither addressbook-home-set nor calendar-home-set"), std::string::npos);
  EXPECT_EQ(v->Rule, "RFC 6352 section 7.1.1, RFC 4791 section 6.2.1");
}

// Two separate faults are played at once: the home lists nothing but itself, a plain collection,
// and the DAV header has no addressbook class. Each must get its own failure, found through the
// question of its step.
TEST(DiscoveryFailures, HomeSetWithoutCollectionsAndWithoutTheAddressbookClass) {
  ScriptedServer server(
      Scripts({PrincipalAt("/p/"), PrincipalAt("/p/"), HomeAt("/p/", "/h/"), Answer("200 OK", "DAV: 1, 2\r\n"),
               Found(Multistatus("/h/", "<d:resourcetype><d:collection/></d:resourcetype>")),
               Answer("200 OK", "DAV: 1, 2\r\nAllow: OPTIONS, PROPFIND\r\n")}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  const TVerdict* empty = VerdictOf(r, "Depth 1", TVerdictLevel::Failure);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty->Text.find("no address book"), std::string::npos);
  EXPECT_EQ(empty->Rule, "RFC 6352 section 7.1.1");
  const TVerdict* dav = VerdictOf(r, "OPTIONS", TVerdictLevel::Failure);
  ASSERT_NE(dav, nullptr);
  EXPECT_NE(dav->Text.find("lacks 'addressbook'"), std::string::npos);
  EXPECT_EQ(dav->Rule, "RFC 6352 section 6.1");
  EXPECT_TRUE(r.Collections.empty());
}

TEST(DiscoveryFailures, WrongPasswordStopsTheWalkWithItsVerdict) {
  const std::string challenge = Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"dav\"\r\n");
  ScriptedServer server(Scripts({challenge, challenge}));
  const TDiscoveryResult r = Walk(server.Url("/"), true);
  ASSERT_EQ(r.Steps.size(), 2u);  // no DNS for an address, then the refused step
  // Both 401 answers fall into one step. The second ends the whole walk, so CalDAV is not asked,
  // unlike the redirect to another origin, where one branch ends and the rest goes on.
  EXPECT_EQ(r.Steps[1].Exchanges.size(), 2u);
  const TVerdict* refused = VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Failure);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(refused->Text.find("refused the credentials"), std::string::npos);
  EXPECT_EQ(refused->Rule, "RFC 7235 section 3.1");
  // The same step holds a failure and a warning, so the level decides which is picked. RFC 7617 is
  // the standard for Basic authentication.
  const TVerdict* plain = VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Warning);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Rule, "RFC 7617 section 4");
}

// Principal and home set are found and the 403 meets the Depth 1 listing alone, so the failure has
// to name the depth and the status rather than a missing address book.
TEST(DiscoveryFailures, Depth1Refused) {
  ScriptedServer server(Scripts({PrincipalAt("/p/"), PrincipalAt("/p/"), HomeAt("/p/", "/h/"),
                                 Answer("200 OK", "DAV: 1, 2, addressbook\r\n"), Answer("403 Forbidden"),
                                 Answer("200 OK", "DAV: 1, 2, addressbook\r\n")}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  const TVerdict* v = VerdictOf(r, "Depth 1", TVerdictLevel::Failure);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->Text.find("Depth 1 is refused (403)"), std::string::npos);
  EXPECT_EQ(v->Rule, "RFC 4918 section 9.1, RFC 6352 section 7.1.1");
}

TEST(DiscoveryFailures, UntrustedCertificateIsSaidOnceForItsOrigin) {
  const testing::TestCert leaf = testing::MakeCert({});  // self-signed, for "localhost"
  testing::TlsServerOptions options = testing::ServerWith({&leaf});
  options.read_request = true;
  options.connections = 2;  // the certificate check, then the first query
  options.response = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
  testing::TlsServer server(options);
  const TDiscoveryResult r = Walk("https://127.0.0.1:" + server.Port() + "/");
  ASSERT_GE(r.Steps.size(), 3u);
  EXPECT_EQ(r.Steps[1].Kind, TStepKind::Certificate);
  // Exactly one verdict may stand in the certificate step. The query after it still reaches the
  // server and gets its 401, so a failed certificate check does not end the walk.
  ASSERT_EQ(r.Steps[1].Verdicts.size(), 1u);
  EXPECT_EQ(r.Steps[1].Verdicts[0].Level, TVerdictLevel::Failure);
  EXPECT_TRUE(r.Steps[1].Verdicts[0].Text.starts_with("certificate not trusted: ")) << r.Steps[1].Verdicts[0].Text;
  EXPECT_EQ(r.Steps[1].Verdicts[0].Rule, "RFC 9110 section 4.3.4");
  // The query still shows the answer, as every query does.
  EXPECT_EQ(r.Steps[2].StatusCode, 401u);
}

// A refused connection ends the walk at once: the second step is the failed query, and no other
// address on that port is tried.
TEST(DiscoveryFailures, NoServerStopsTheWalkWithTheConnectionFailure) {
  const TDiscoveryResult r = Walk("http://127.0.0.1:" + testing::ClosedPort() + "/");
  EXPECT_EQ(r.Failure, TFailureKind::ConnectionRefused);
  EXPECT_EQ(r.Steps.size(), 2u);
  EXPECT_EQ(r.Steps.back().Level(), TVerdictLevel::Failure);
}

}  // namespace
}  // namespace halvorn

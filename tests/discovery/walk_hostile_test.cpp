// A hostile CardDAV server, played by scripted servers: each bad answer gets
// a verdict of its kind, goes no further than it should, and the rest of the
// walk still runs.
#include <gtest/gtest.h>

#include "discovery/discovery.h"
#include "tests/discovery/scripted_dav.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::ScriptedServer;

// Reserving the full length first lets the bodies of tens of thousands of pieces below grow
// without being copied again.
std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The href and name go in as they are, without XML escaping, so a caller can put character
// references such as "&#13;&#10;" into an href and have the reader of the answer decode them.
std::string Book(const std::string& href, const std::string& name = "Book") {
  return "<d:response><d:href>" + href +
         "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>"
         "<d:displayname>" +
         name + "</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

// The home set is fixed as /h/, so a script that uses this must have named /h/ in the HomeAt
// answer before it.
std::string Listing(const std::string& books) {
  return Found(Multistatus("/h/", "<d:resourcetype><d:collection/></d:resourcetype>", books));
}

// The answer to an OPTIONS request. The value after "DAV: " is what a collection's Dav holds once
// the walk has asked about it.
const std::string kDavBook = Answer("200 OK", "DAV: 1, 3, addressbook\r\n");

// After the first answer (the CardDAV well-known URI's): the CalDAV one names
// the principal, the CardDAV fallback to "/" finds nothing, and the principal
// leads to one address book.
std::vector<std::string> ThenOneBook(const std::string& first) {
  // Answers are handed out in the order the walk asks, so each must stay in its place: after the
  // principal's home set come OPTIONS of the principal, the listing of /h/, then OPTIONS of /h/
  // and of the book.
  return {first,
          PrincipalAt("/p/"),
          Answer("404 Not Found"),
          HomeAt("/p/", "/h/"),
          kDavBook,
          Listing(Book("/h/book/")),
          kDavBook,
          kDavBook};
}

// The body limit is a parameter because the tests need it on both sides: small enough to cut an
// endless answer short, or large enough to let a listing of 20000 books through.
TDiscoveryResult WalkWith(const std::string& url, std::uint64_t maxBody, bool credentials = false) {
  TDiscoveryRequest request;
  request.Url = url;
  request.Timeout = 3000;
  request.MaxBodySize = maxBody;
  if (credentials) {
    request.AuthEnabled = true;
    request.Username = "user";
    request.Password = "secret";
  }
  return RunDiscovery(request);
}

// Counts steps and not requests sent, so an OPTIONS step that was answered without an exchange
// would count too.
std::size_t OptionsAsked(const TDiscoveryResult& r) {
  std::size_t n = 0;
  for (const TDiscoveryStep& s : r.Steps) n += s.Kind == TStepKind::Options ? 1 : 0;
  return n;
}

TEST(DiscoveryHostile, ABadAnswerGetsItsVerdictAndTheWalkGoesOn) {
  // &b; stands for six times &a; and so for only 120 letters. The size is harmless; the expected
  // verdict comes from the declaration of entities itself.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&b;</d:href></d:response></d:multistatus>";
  // A good answer, used only with its last three characters cut off, so that the document breaks
  // at its very end.
  const std::string principal =
      Multistatus("/", "<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>");
  // Never connected to: a redirect to another scheme must not reach it.
  ScriptedServer spy(Scripts({Answer("207 Multi-Status")}));
  // Host and port of a server that really listens, so a client that ignored the scheme of a
  // redirect would get through to it and be noticed.
  const std::string spyAt = "127.0.0.1:" + spy.Port();
  // The endless body is 80000 pieces of 45 bytes, 3.6 million bytes, sent without a
  // Content-Length: nothing announces its size, so the walk has to stop by itself at 256 * 1024 =
  // 262144 bytes. The nested one opens 50000 elements against a bound of 64 levels.
  const struct {
    const char* name;
    // The binary row gives its length, 16, explicitly: the bytes contain NULs, and a string built
    // from the bare literal would end at the first of them.
    std::string answer;
    std::string words;  // in the failure of the CardDAV well-known step
  } cases[] = {
      {"endless 207",
       "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n" +
           std::string("<d:multistatus xmlns:d=\"DAV:\">") +
           Repeat("<d:response><d:href>/x/</d:href></d:response>", 80000),
       "unreadable: longer than the 262144 bytes the walk reads of an answer"},
      {"deeply nested 207", Found("<d:multistatus xmlns:d=\"DAV:\">" + Repeat("<d:x>", 50000)),
       "unreadable: elements nested deeper than 64 levels"},
      {"malformed XML", Found(principal.substr(0, principal.size() - 3)), "not well-formed XML: "},
      {"entity bomb", Found(laughs), "unreadable: it declares entities"},
      {"binary 207", Found(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)), "binary data, not XML"},
      {"ftp redirect", Answer("301 Moved Permanently", "Location: ftp://" + spyAt + "/dav/\r\n"),
       "not followed: it leads to a ftp URL, and only http and https are followed"},
      {"gopher redirect", Answer("302 Found", "Location: gopher://" + spyAt + "/\r\n"), "a gopher URL"},
      {"file redirect with a host", Answer("307 Temporary Redirect", "Location: file://" + spyAt + "/etc/passwd\r\n"),
       "a file URL"},
      {"file redirect", Answer("308 Permanent Redirect", "Location: file:///etc/passwd\r\n"), "a file URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh server, since a script is used up by one walk.
    ScriptedServer server(Scripts(ThenOneBook(c.answer)));
    const TDiscoveryResult r = WalkWith(server.Url("/"), 256 * 1024);
    // Looks for a failure on the well-known step itself, so a failure elsewhere in the walk does
    // not satisfy the case.
    const TVerdict* v = VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Failure);
    EXPECT_NE(v, nullptr);
    // The null check stands in for an ASSERT, which would leave the whole test and skip the
    // remaining cases.
    if (v != nullptr) EXPECT_NE(v->Text.find(c.words), std::string::npos) << v->Text;
    // A bad answer must not be judged good by a second verdict on the same step.
    EXPECT_EQ(VerdictOf(r, "/.well-known/carddav", TVerdictLevel::Ok), nullptr);
    for (const TDiscoveryStep& s : r.Steps) {
      // Steps may lack a URL, but one that has a URL must be http: a refused redirect target never
      // becomes a step of its own.
      EXPECT_TRUE(s.Url.empty() || s.Url.starts_with("http://")) << s.Url;
      // At most 266240 bytes may arrive in one exchange. With 3.6 million on offer in the endless
      // case, this shows that reading stopped, not merely that the surplus was dropped afterwards.
      for (const TExchangeRecord& e : s.Exchanges) EXPECT_LE(e.BytesReceived, 256u * 1024 + 4096);
    }
    // The book is reached through the CalDAV answer, which is how the test sees that the bad
    // CardDAV answer stopped nothing else.
    EXPECT_EQ(r.Collections.size(), 1u);
    if (!r.Collections.empty()) EXPECT_EQ(r.Collections[0].Url, server.Url("/h/book/"));
    // The step has failed, yet the walk as a whole has not: the two are judged apart.
    EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  }
  // The spy has one scripted exchange, and the knock uses it up so that Wait can return. Had the
  // walk connected earlier, Received(0) would hold its request instead of nothing.
  spy.Knock();
  spy.Wait();
  EXPECT_EQ(spy.Received(0), "");
}

TEST(DiscoveryHostile, CollectionHrefsTheWalkMayNotFollowAreSkipped) {
  // The order matters, since skipped[i] below is checked against bad[i]. The tab is a raw byte,
  // the line break arrives as character references, and "%2E%2e" is ".." in percent-encoding, so
  // the last three forms are caught only after decoding or by looking at path segments.
  const std::string bad[] = {"ftp://127.0.0.1:1/b1/", "/h/a\tb/", "/h/x&#13;&#10;y/", "/h/../../etc/", "/h/%2E%2e/x/"};
  std::string books = Book("/h/book/");
  for (const std::string& href : bad) books += Book(href);
  // Both well-known URIs name /p/, yet the script holds a single home set answer: a principal
  // named twice is asked once.
  ScriptedServer server(Scripts(
      {PrincipalAt("/p/"), PrincipalAt("/p/"), HomeAt("/p/", "/h/"), kDavBook, Listing(books), kDavBook, kDavBook}));
  const TDiscoveryResult r = WalkWith(server.Url("/"), 1 << 20);
  // The five bad hrefs are left out of the result altogether, not listed with a mark.
  ASSERT_EQ(r.Collections.size(), 1u);
  EXPECT_EQ(r.Collections[0].Url, server.Url("/h/book/"));
  EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  EXPECT_NE(r.Failure, TFailureKind::UrlRefused);
  std::vector<std::string> skipped;
  // Verdicts are gathered over all steps in the order they were given, which is the order of the
  // hrefs in the listing.
  for (const TDiscoveryStep& s : r.Steps)
    for (const TVerdict& v : s.Verdicts)
      if (v.Text.starts_with("the collection href")) skipped.push_back(v.Text);
  ASSERT_EQ(skipped.size(), 5u);
  EXPECT_NE(skipped[0].find("a ftp URL"), std::string::npos) << skipped[0];
  EXPECT_NE(skipped[1].find("a control byte"), std::string::npos) << skipped[1];
  EXPECT_NE(skipped[2].find("a control byte"), std::string::npos) << skipped[2];
  EXPECT_NE(skipped[3].find("'..'"), std::string::npos) << skipped[3];
  EXPECT_NE(skipped[4].find("'..'"), std::string::npos) << skipped[4];
  EXPECT_EQ(OptionsAsked(r), 3u);  // the principal, the home set and its one book
}

TEST(DiscoveryHostile, AFailureOnAnotherOriginEndsOnlyItsBranch) {
  // One scripted answer is enough, because only the first case leads here; the second goes to a
  // closed port.
  ScriptedServer refusing(Scripts({Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n")}));
  const struct {
    const char* name;
    // "localhost" with a port of its own is another origin than the URL the walk started from,
    // even though both are on this machine.
    std::string elsewhere;
    bool credentials;
    TFailureKind failure;  // the walk's
    std::string words;     // of the failure on the other origin
  } cases[] = {
      {"credentials withheld", "http://localhost:" + refusing.Port() + "/dav/", true, TFailureKind::None,
       "they were not sent to http://localhost:" + refusing.Port()},
      {"no connection", "http://127.0.0.1:" + testing::ClosedPort() + "/dav/", false, TFailureKind::ConnectionRefused,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Scripts(ThenOneBook(Answer("302 Found", "Location: " + c.elsewhere + "\r\n"))));
    const TDiscoveryResult r = WalkWith(server.Url("/"), 1 << 20, c.credentials);
    // The question includes the redirect's target, so the verdict has to sit on the step at the
    // other origin and not on the well-known step that led there.
    const TVerdict* v = VerdictOf(r, "PROPFIND Depth 0 " + c.elsewhere, TVerdictLevel::Failure);
    EXPECT_NE(v, nullptr);
    if (v != nullptr) EXPECT_NE(v->Text.find(c.words), std::string::npos) << v->Text;
    // The CalDAV track on the typed origin still runs to its end.
    EXPECT_EQ(r.Collections.size(), 1u);
    if (!r.Collections.empty()) EXPECT_EQ(r.Collections[0].Url, server.Url("/h/book/"));
    // Withheld credentials fail the step but leave the walk without a failure, while a refused
    // connection becomes the walk's failure even though a book was found.
    EXPECT_EQ(r.Failure, c.failure);
    // The last step is about the book, so the walk went on to its end after the branch had failed.
    EXPECT_EQ(r.Steps.back().Url, server.Url("/h/book/"));
  }
  // Received is read only after the server has finished with its exchange.
  refusing.Wait();
  EXPECT_EQ(refusing.Received(0).find("Authorization"), std::string::npos);
}

TEST(DiscoveryHostile, AHundredHomeSetsAreAskedAndTheRestCounted) {
  // 150 home sets against a cap of 100 leave 50 over, the number in the last verdict.
  constexpr std::size_t kHomes = 150, kAsked = 100;
  std::string homes;
  for (std::size_t i = 0; i < kHomes; ++i) homes += "<d:href>/h" + std::to_string(i) + "/</d:href>";
  // And hrefs the walk skips, more than it names one by one.
  for (std::size_t i = 0; i < 25; ++i) homes += "<d:href>gopher://127.0.0.1:1/" + std::to_string(i) + "/</d:href>";
  // The opening part of the script: both well-known URIs, the principal with its home sets, and
  // OPTIONS of the principal.
  std::vector<std::string> answers = {
      PrincipalAt("/p/"), PrincipalAt("/p/"),
      Found(Multistatus("/p/", "<c:addressbook-home-set>" + homes + "</c:addressbook-home-set>")), kDavBook};
  // Each home set that is asked takes two answers, an empty listing and OPTIONS, so 200 follow the
  // first four. The other 50 home sets have none.
  for (std::size_t i = 0; i < kAsked; ++i) {
    answers.push_back(Found(Multistatus("/h" + std::to_string(i) + "/", "")));
    answers.push_back(kDavBook);
  }
  ScriptedServer server(Scripts(answers));
  const TDiscoveryResult r = WalkWith(server.Url("/"), 1 << 20);
  EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  std::size_t listings = 0;
  for (const TDiscoveryStep& s : r.Steps) listings += s.Kind == TStepKind::HomeSet ? 1 : 0;
  EXPECT_EQ(listings, kAsked);
  const TDiscoveryStep* principal = nullptr;
  for (const TDiscoveryStep& s : r.Steps)
    if (s.Kind == TStepKind::Principal) principal = &s;
  ASSERT_NE(principal, nullptr);
  std::vector<std::string> texts;
  for (const TVerdict& v : principal->Verdicts) texts.push_back(v.Text);
  // With 25 hrefs to skip, 20 are named in texts[0] to texts[19] and texts[20] counts the other 5.
  ASSERT_EQ(texts.size(), 20u + 3u);  // 20 skips named, the rest counted, the home sets, the cap
  EXPECT_EQ(texts[20], "and 5 more home set hrefs are skipped; the first 20 are named above");
  EXPECT_EQ(texts[22], "more home sets than the 100 the walk asks about: 50 of them were not asked");
}

TEST(DiscoveryHostile, TwentyThousandCollectionsAreListedAndAThousandAsked) {
  constexpr std::size_t kBooks = 20000, kAsked = 1000;
  std::string books;
  for (std::size_t i = 0; i < kBooks; ++i) books += Book("/h/b" + std::to_string(i) + "/", "B");
  // Each book twice: listed once.
  books += Book("/h/b7/", "again") + Book("/h/b7", "again");
  std::vector<std::string> answers = {PrincipalAt("/p/"), PrincipalAt("/p/"), HomeAt("/p/", "/h/"), kDavBook,
                                      Listing(books)};
  // Runs one past kAsked on purpose: 1001 answers, one for the home set and 1000 for books.
  for (std::size_t i = 0; i <= kAsked; ++i) answers.push_back(kDavBook);
  ScriptedServer server(Scripts(answers));
  // A book takes some 228 bytes, so the listing is over 4 million bytes long. The 1 MiB used in
  // other tests would cut it short.
  const TDiscoveryResult r = WalkWith(server.Url("/"), 16 << 20);
  EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  // The listing holds 20002 responses; the two extra ones for b7 are dropped, including the one
  // whose href lacks the final slash.
  ASSERT_EQ(r.Collections.size(), kBooks);
  // Of several responses for one collection the first counts, so the name is "B" and not "again".
  EXPECT_EQ(r.Collections[7].DisplayName, "B");
  EXPECT_EQ(OptionsAsked(r), kAsked + 2);  // the principal, the home set, then the first thousand
  // Index 999 is the last collection asked and has its DAV classes; index 1000 is listed but was
  // never asked, so its Dav stays empty.
  EXPECT_EQ(r.Collections[kAsked - 1].Dav, "1, 3, addressbook");
  EXPECT_EQ(r.Collections[kAsked].Dav, "");
  const TVerdict* left = VerdictOf(r, "Depth 1", TVerdictLevel::Warning);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Text, "more collections than the 1000 the walk asks about: 19000 of them were not asked");
}

}  // namespace
}  // namespace halvorn

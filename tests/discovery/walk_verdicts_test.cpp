// Verdicts that lead to the cause: each names where the answer came from,
// says what to do where the walk held back, and the walk ends with the
// first failure and what to change; the same question goes out once.
#include <gtest/gtest.h>

#include <set>

#include "discovery/discovery.h"
#include "discovery/verdicts.h"
#include "tests/discovery/scripted_dav.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/tls_server.h"

namespace halvorn {
namespace {

using testing::ScriptedServer;

const std::string kNotFound = Answer("404 Not Found");
const std::string kDavBook = Answer("200 OK", "DAV: 1, 3, addressbook\r\n");
// A walk that has credentials answers this challenge by asking again with them, which costs the
// script a further answer.
const std::string kChallenge = Answer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"dav\"\r\n");

// Unlike a listing with names, this one gives the book a resourcetype and nothing else; the home
// set and the book are free to choose, so the principal can be its own home set.
std::string BookListing(const std::string& home, const std::string& book) {
  return Found(Multistatus(home, "<d:resourcetype><d:collection/></d:resourcetype>",
                           "<d:response><d:href>" + book +
                               "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/><c:addressbook/>"
                               "</d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                               "</d:response>"));
}

// The request line and the Depth header: what makes a question.
std::string QuestionOf(const TExchangeRecord& e) {
  const std::string& head = e.RequestHead;
  const std::size_t depth = head.find("\r\nDepth: ");
  // "\r\nDepth: " is 9 characters long, so taking 10 adds one digit. A PROPFIND of /dav/p/ with
  // Depth 0 and one with Depth 1 therefore count as two questions, and a request without the
  // header is known by its request line alone.
  return head.substr(0, head.find("\r\n")) + (depth == std::string::npos ? "" : head.substr(depth, 10));
}

// Returns the first step whose question starts this way, or null. Callers end a URL with a space
// where a longer one could match as well: "/dav/ " does not match "/dav/p/ ". The pointer is into
// r and lives no longer than it.
const TDiscoveryStep* StepAsking(const TDiscoveryResult& r, const std::string& question) {
  for (const TDiscoveryStep& s : r.Steps)
    if (s.Question.starts_with(question)) return &s;
  return nullptr;
}

TEST(DiscoveryVerdicts, AfterARedirectTheVerdictNamesTheTarget) {
  // The texts name the well-known URI first and the target second, because the redirect is what
  // has to be changed, not the page it leads to.
  const struct {
    const char* name;
    std::string answer;  // of the redirect's target
    TVerdictLevel level;
    std::string text;  // the verdict's start
  } cases[] = {
      {"404", kNotFound, TVerdictLevel::Failure,
       "/.well-known/carddav redirects to /remote.php/dav/, which answers 404: clients"},
      {"405", Answer("405 Method Not Allowed"), TVerdictLevel::Failure,
       "/.well-known/carddav redirects to /remote.php/dav/, which refuses PROPFIND (405)"},
      {"no principal", Found(Multistatus("/", "")), TVerdictLevel::Warning,
       "/.well-known/carddav redirects to /remote.php/dav/, which answers but names no current-user-principal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In order: the CardDAV well-known URI, the redirect's target, the CalDAV well-known URI and
    // the fallback to the typed path.
    ScriptedServer server(
        Scripts({Answer("301 Moved Permanently", "Location: /remote.php/dav/\r\n"), c.answer, kNotFound, kNotFound}));
    const TDiscoveryResult r = Walk(server.Url("/"));
    // The verdict is looked up under the target's URL, since following the redirect is a step of
    // its own.
    const TVerdict* v = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/remote.php/dav/"), c.level);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->Text.starts_with(c.text)) << v->Text;
    // The row without a principal gives only a warning, and a warning has no part in the walk's
    // cause.
    if (c.level == TVerdictLevel::Failure) {
      EXPECT_NE(v->Fix.find("point the redirect of /.well-known/carddav"), std::string::npos) << v->Fix;
      // The last line: the first failure, with what to change.
      EXPECT_TRUE(r.Cause.starts_with(c.text)) << r.Cause;
      // The cause is the failure's text, then "; to mend it, ", then its fix.
      EXPECT_NE(r.Cause.find("; to mend it, point the redirect"), std::string::npos) << r.Cause;
    }
  }
}

TEST(DiscoveryVerdicts, ACatchAllThatAnswersHtmlIsAFailureInThoseWords) {
  const std::string page = Answer("200 OK", "Content-Type: text/html; charset=UTF-8\r\n", "<!DOCTYPE html><p>Home</p>");
  // The same page answers both well-known URIs and the fallback to the typed path, as a catch-all
  // would.
  ScriptedServer server(Scripts({page, page, page}));
  const TDiscoveryResult r = Walk(server.Url("/"));
  int propfinds = 0;
  for (const TDiscoveryStep& s : r.Steps) {
    // Other kinds of step get no HTML answer here and are not judged by these words.
    if (!s.Question.starts_with("PROPFIND")) continue;
    ++propfinds;
    EXPECT_EQ(s.Level(), TVerdictLevel::Failure) << s.Question;
    ASSERT_FALSE(s.Verdicts.empty());
    // The wording about HTML has to be in the last verdict of the step; earlier ones are not
    // looked at.
    EXPECT_NE(s.Verdicts.back().Text.find("with an HTML page (200): a site that answers every path with HTML, as a "
                                          "CMS's catch-all does"),
              std::string::npos)
        << s.Verdicts.back().Text;
  }
  // Without this count the loop would also pass on a walk that asked nothing.
  EXPECT_EQ(propfinds, 3);
  // All three PROPFINDs fail alike, and the cause comes from the first of them.
  EXPECT_TRUE(r.Cause.starts_with("/.well-known/carddav answers PROPFIND with an HTML page")) << r.Cause;
  EXPECT_NE(r.Cause.find("before the site's catch-all"), std::string::npos) << r.Cause;
}

TEST(DiscoveryVerdicts, TheSameQuestionToTheSameUrlGoesOutOnce) {
  // Both well-known URIs lead to /dav/; the principal is its own home set.
  ScriptedServer server(Scripts({
      Answer("301 Moved Permanently", "Location: /dav/\r\n"),
      PrincipalAt("/dav/p/"),
      Answer("301 Moved Permanently", "Location: /dav/\r\n"),
      kDavBook,  // OPTIONS /dav/
      HomeAt("/dav/p/", "/dav/p/"),
      kDavBook,  // OPTIONS /dav/p/, for the principal and the home set
      BookListing("/dav/p/", "/dav/p/book/"),
      kDavBook,
  }));
  // The walk has ten questions and the script eight answers, so two of them must be met from
  // earlier answers.
  const TDiscoveryResult r = Walk(server.Url("/"));
  server.Wait();
  // Each scripted answer takes one connection, so a question sent twice would show up here as well
  // as in the set below.
  EXPECT_EQ(server.Connections(), 8u);
  std::set<std::string> asked;
  int reused = 0;
  for (const TDiscoveryStep& s : r.Steps) {
    // insert reports false for a question already in the set. OPTIONS and PROPFIND of one URL
    // differ in the request line, and Depth 0 and Depth 1 in the header, so only true repeats
    // fail.
    for (const TExchangeRecord& e : s.Exchanges) EXPECT_TRUE(asked.insert(QuestionOf(e)).second) << s.Question;
    // A reused answer still makes a step, but one without an exchange, since nothing was sent for
    // it.
    if (s.Answer.find("not asked again") != std::string::npos) {
      ++reused;
      EXPECT_TRUE(s.Exchanges.empty()) << s.Question;
    }
  }
  EXPECT_EQ(reused, 2);  // /dav/ for CalDAV, OPTIONS /dav/p/ for the home set
  // The reused answer is judged as its own question.
  const TVerdict* caldav = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/dav/") + " ", TVerdictLevel::Ok);
  ASSERT_NE(caldav, nullptr);
  ASSERT_EQ(r.Collections.size(), 1u);
  // The book's DAV classes come from the last scripted answer, which shows that the reuse did not
  // shift the script.
  EXPECT_EQ(r.Collections[0].Dav, "1, 3, addressbook");
  EXPECT_EQ(r.Cause, "");  // nothing failed
}

TEST(DiscoveryVerdicts, DavClassesAndPrincipalUrlAreCheckedWhereThePrincipalIsNamed) {
  // The two well-known URIs find nothing, so the principal is named by the typed path /dav/, and
  // that is the path whose DAV header is checked first.
  ScriptedServer server(Scripts({
      kNotFound,
      kNotFound,
      PrincipalAt("/dav/p/"),
      Answer("200 OK", "DAV: 1, 2\r\n"),  // the context path /dav/
      Found(Multistatus("/dav/p/",
                        "<d:principal-URL><d:href>/dav/other/</d:href></d:principal-URL>"
                        "<c:addressbook-home-set><d:href>/dav/h/</d:href></c:addressbook-home-set>")),
      kDavBook,  // the principal
      BookListing("/dav/h/", "/dav/h/book/"),
      kDavBook,
      kDavBook,
  }));
  const TDiscoveryResult r = Walk(server.Url("/dav/"));
  // The space after the URL keeps this from matching OPTIONS of /dav/p/.
  const TDiscoveryStep* context = StepAsking(r, "OPTIONS " + server.Url("/dav/") + " ");
  ASSERT_NE(context, nullptr);
  // Exactly one verdict: the missing classes are reported once, and no Ok stands beside the
  // warning.
  ASSERT_EQ(context->Verdicts.size(), 1u);
  EXPECT_EQ(context->Verdicts[0].Level, TVerdictLevel::Warning);
  EXPECT_TRUE(context->Verdicts[0].Text.starts_with("DAV header names neither 'addressbook' nor 'calendar-access'"));
  const TDiscoveryStep* principal = StepAsking(r, "OPTIONS " + server.Url("/dav/p/") + " ");
  ASSERT_NE(principal, nullptr);
  // The principal's own header names addressbook, so the warning belongs to the context path
  // alone.
  EXPECT_EQ(principal->Level(), TVerdictLevel::Ok);
  // The differing principal-URL is only a warning. The walk keeps to the current-user-principal,
  // and the script has no answer for /dav/other/.
  const TVerdict* self = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/dav/p/"), TVerdictLevel::Warning);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->Text, "principal-URL names " + server.Url("/dav/other/") + ", not " + server.Url("/dav/p/") +
                            ", the current-user-principal: clients that keep principal-URL ask another resource "
                            "later");
  // Inside the path that answered: no word of a proxy.
  for (const TDiscoveryStep& s : r.Steps)
    for (const TVerdict& v : s.Verdicts) EXPECT_EQ(v.Text.find("proxy"), std::string::npos) << v.Text;
  // Neither warning keeps the walk from reaching the book.
  EXPECT_EQ(r.Collections.size(), 1u);
}

TEST(DiscoveryVerdicts, APrincipalOutsideThePathThatAnsweredHintsAtAPrefixStrippingProxy) {
  // In order: both well-known URIs, /dav/ naming a principal outside itself, OPTIONS of /dav/, and
  // the principal, which is not found.
  ScriptedServer server(Scripts({kNotFound, kNotFound, PrincipalAt("/principals/u/"), kDavBook, kNotFound}));
  const TDiscoveryResult r = Walk(server.Url("/dav/"));
  // The hint sits on the step that named the principal, before it is known whether the principal
  // can be reached.
  const TVerdict* hint = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/dav/") + " ", TVerdictLevel::Warning);
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(
      hint->Text.starts_with("the principal /principals/u/ lies outside /dav/, the path that named it: a "
                             "reverse proxy that strips the prefix /dav/"))
      << hint->Text;
  // When the principal then fails, its fix takes up the hint and points at the proxy instead of
  // the missing path.
  const TVerdict* missing = VerdictOf(r, "PROPFIND Depth 0 " + server.Url("/principals/u/"), TVerdictLevel::Failure);
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->Fix.starts_with("let the proxy pass /dav/ on unchanged")) << missing->Fix;
}

TEST(DiscoveryVerdicts, SyncWithoutSyncCollectionSaysWhatClientsCompare) {
  // What clients compare depends on two things: a ctag lets them look at the ETags only after it
  // has changed, and without one they go through them on each sync. The kind decides between
  // "card" and "event".
  const struct {
    TCollectionKind kind;
    std::string ctag;
    std::string text;
  } cases[] = {
      {TCollectionKind::AddressBook, "\"7\"",
       "no sync-collection report: clients then compare the ctag, and when it changed, every card's ETag, to find "
       "what changed"},
      {TCollectionKind::Calendar, "",
       "no sync-collection report and no ctag: clients then compare every event's ETag on each sync to find what "
       "changed"},
  };
  for (const auto& c : cases) {
    // No server is needed: the verdict is worked out from the collection alone. Only the kind and
    // the ctag are set, and the defaults of the rest amount to a collection without the
    // sync-collection report.
    TDiscoveredCollection collection;
    collection.Kind = c.kind;
    collection.CTag = c.ctag;
    const TVerdict v = SyncVerdict(collection);
    EXPECT_EQ(v.Level, TVerdictLevel::Warning);
    EXPECT_EQ(v.Text, c.text);
  }
}

TEST(DiscoveryVerdicts, HttpToHttpsOnTheSameHostWithheldSaysHowToGoOn) {
  const testing::TestCert leaf = testing::MakeCert({});
  testing::TlsServerOptions options = testing::ServerWith({&leaf});
  options.read_request = true;
  options.connections = 2;  // the certificate step, then the well-known URI
  // Both connections get the challenge, so the walk is asked for credentials at the new address
  // and has to decide whether to send them.
  options.response = kChallenge;
  testing::TlsServer secure(options);
  // The redirect keeps the host and changes the scheme and port. The two answers after it are for
  // the CalDAV well-known URI and the fallback.
  ScriptedServer plain(
      Scripts({Answer("301 Moved Permanently", "Location: " + secure.Url("127.0.0.1", "/.well-known/carddav") + "\r\n"),
               kNotFound, kNotFound}));
  const TDiscoveryResult r = Walk(plain.Url("/"), true);
  const TDiscoveryStep* moved = StepAsking(r, "PROPFIND Depth 0 " + secure.Url("127.0.0.1", "/.well-known/carddav"));
  ASSERT_NE(moved, nullptr);
  // The refusal to send credentials is a warning here, because the user can lift it; that is why
  // the walk ends without a failure below.
  EXPECT_EQ(moved->Level(), TVerdictLevel::Warning);
  ASSERT_FALSE(moved->Verdicts.empty());
  EXPECT_NE(moved->Verdicts.back().Text.find("moved from http to https on the same host"), std::string::npos);
  EXPECT_NE(moved->Verdicts.back().Text.find("run again with --allow-other-host, or answer Yes to the window's "
                                             "question"),
            std::string::npos)
      << moved->Verdicts.back().Text;
  EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  secure.Wait();
  // Index 0 is the certificate step, so index 1 is the request to the well-known URI. It must have
  // gone out without credentials.
  EXPECT_EQ(secure.Seen(1).request.find("Authorization"), std::string::npos);
  // The CalDAV track on the typed origin still runs.
  EXPECT_NE(StepAsking(r, "PROPFIND Depth 0 " + plain.Url("/.well-known/caldav")), nullptr);
}

TEST(DiscoveryVerdicts, CredentialsToAnUnverifiedCertificateAreAWarningOnTheStep) {
  const testing::TestCert leaf = testing::MakeCert({});  // self-signed
  testing::TlsServerOptions options = testing::ServerWith({&leaf});
  options.read_request = true;
  // The certificate step, then each PROPFIND's challenge and its retry.
  options.responses = {"", kChallenge, kNotFound, kChallenge, kNotFound, kChallenge, kNotFound};
  // One connection per answer: the certificate step and three PROPFINDs of two requests each, 1 +
  // 3 * 2 = 7. Deriving the number keeps it in step with the list above.
  options.connections = options.responses.size();
  testing::TlsServer server(options);
  const TDiscoveryResult r = Walk(server.Url("127.0.0.1", "/"), true);
  server.Wait();
  const TDiscoveryStep* first = StepAsking(r, "PROPFIND Depth 0 " + server.Url("127.0.0.1", "/.well-known/carddav"));
  ASSERT_NE(first, nullptr);
  // The first exchange brings the challenge, the second is the retry that carries the credentials.
  // Without the retry there would be nothing to warn about.
  ASSERT_EQ(first->Exchanges.size(), 2u);
  const TVerdict* warned = nullptr;
  // The warning may stand among other verdicts of the step, so it is found by its words and not by
  // its place.
  for (const TVerdict& v : first->Verdicts)
    if (v.Text.find("whose certificate did not verify") != std::string::npos) warned = &v;
  ASSERT_NE(warned, nullptr);
  EXPECT_EQ(warned->Level, TVerdictLevel::Warning);
  // The warning names host and port, so it is clear which server received the credentials.
  EXPECT_TRUE(warned->Text.starts_with("Credentials went to 127.0.0.1:" + server.Port())) << warned->Text;
  // Said once for the walk, though three steps sent them.
  ASSERT_EQ(r.CredentialWarnings.size(), 1u);
  EXPECT_NE(r.CredentialWarnings[0].find("did not verify"), std::string::npos);
}

}  // namespace
}  // namespace halvorn

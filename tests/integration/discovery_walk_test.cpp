// The discovery walk against real servers: Radicale and Xandikos give their
// collections, Apache's plain WebDAV share is no CardDAV server, and the
// SRV and TXT records of a local dnsmasq lead the walk to Xandikos.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "discovery/discovery.h"
#include "tests/integration/query_run.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

// Runs the discovery walk end to end against local test servers and compares the result with what
// those servers were set up to hold. Ports, names and passwords come from the server environment,
// so expected URLs are built at run time. Tests hand a start URL to one helper that fills the
// request and runs the walk, then read the returned steps, verdicts, exchanges and collections.
// Small lookup helpers search that result; some return pointers into it, so it has to stay alive
// while they are used.
std::string Env(const std::string& key) { return TServerEnv::Get().Value(key); }

// Only the start URL is required. Without a user the walk runs unauthenticated, and an empty DNS
// server is passed on as it is. Request fields not set here keep their defaults, which the test on
// credentials and SRV records relies on.
TDiscoveryResult Walk(const std::string& url, const std::string& user = "", const std::string& password = "",
                      const std::string& dnsServer = "") {
  TDiscoveryRequest request;
  request.Url = url;
  request.Timeout = 60000;  // Radicale reads 300 cards on the first listing, slowly on a busy machine
  // The user name alone switches authentication on; a password without a user leaves it off.
  request.AuthEnabled = !user.empty();
  request.Username = user;
  request.Password = password;
  request.DnsServer = dnsServer;
  return RunDiscovery(request);
}

// Each question the walk sent, once: the first request line and Depth of
// every step that went out (a retry with credentials is the same question).
void ExpectEachQuestionOnce(const TDiscoveryResult& r) {
  std::set<std::string> asked;
  for (const TDiscoveryStep& s : r.Steps) {
    // A step can have no exchange, such as one whose answer was already known. It asked nothing,
    // and front() on an empty list would be undefined.
    if (s.Exchanges.empty()) continue;
    const std::string& head = s.Exchanges.front().RequestHead;
    const std::size_t depth = head.find("\r\nDepth: ");
    // The key is the request line plus ten characters from the Depth line: nine for the line break
    // and "Depth: ", one for the value. "PROPFIND / HTTP/1.1" with Depth 0 and with Depth 1 thus
    // count as two questions. The host is not added to the key, so the same path asked of two
    // servers would count as a repeat.
    const std::string question =
        head.substr(0, head.find("\r\n")) + (depth == std::string::npos ? "" : head.substr(depth, 10));
    // insert() reports false in second when the key was already there, which is how a repeat
    // shows.
    EXPECT_TRUE(asked.insert(question).second) << question;
  }
}

// The verdict texts of every step, in order.
std::vector<std::string> VerdictTexts(const TDiscoveryResult& r) {
  std::vector<std::string> texts;
  for (const TDiscoveryStep& s : r.Steps)
    for (const TVerdict& v : s.Verdicts) texts.push_back(v.Text);
  return texts;
}

// Compares whole texts, not parts of them, so the wording expected by the callers has to match
// exactly.
bool Holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Gives the first collection of that kind, or nullptr if there is none. The pointer leads into
// r.Collections, so r must outlive it.
const TDiscoveredCollection* Find(const TDiscoveryResult& r, TCollectionKind kind) {
  for (const TDiscoveredCollection& c : r.Collections)
    if (c.Kind == kind) return &c;
  return nullptr;
}

TEST_F(RadicaleTest, DiscoveryFindsTheUsersAddressBookWithAllItsCards) {
  const TDiscoveryResult r = Walk(Url("/"), Env("card_user"), Env("card_password"));
  ASSERT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  const TDiscoveredCollection* book = Find(r, TCollectionKind::AddressBook);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->Url, BookUrl());
  EXPECT_EQ(book->DisplayName, "Halvorn contacts");
  EXPECT_EQ(book->Description, "Halvorn test address book");
  EXPECT_TRUE(book->SyncCollection);
  // The URL found holds every card.
  const TCredentials user{Env("card_user"), Env("card_password")};
  const TQueryOutcome cards = Query(book->Url, 9, &user);
  ASSERT_EQ(cards.StatusCode, 207u);
  EXPECT_EQ(CountOf(cards.Body(), "BEGIN:VCARD"), std::stoul(Env("card_count")));
  // Credentials over plain http: Basic is flagged.
  bool plainBasic = false;
  for (const TDiscoveryStep& s : r.Steps)
    for (const TVerdict& v : s.Verdicts) plainBasic = plainBasic || v.Rule == "RFC 7617 section 4";
  EXPECT_TRUE(plainBasic);
  // Asserted rather than expected, because the next line reads element 0. However many steps carry
  // credentials, one warning is wanted.
  ASSERT_EQ(r.CredentialWarnings.size(), 1u);
  EXPECT_NE(r.CredentialWarnings[0].find("in clear text (Basic over http)"), std::string::npos);
}

TEST_F(RadicaleTest, DiscoveryAsksEachQuestionOnceAndNamesWhereTheRedirectsLead) {
  const TDiscoveryResult r = Walk(Url("/"), Env("card_user"), Env("card_password"));
  ASSERT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  ExpectEachQuestionOnce(r);
  const std::vector<std::string> texts = VerdictTexts(r);
  for (const char* name : {"carddav", "caldav"})
    EXPECT_TRUE(Holds(texts, std::string("/.well-known/") + name + " redirects to /, which names the current user's " +
                                 "principal, " + Url("/" + Env("card_user") + "/")))
        << name;
  EXPECT_TRUE(Holds(texts, "principal-URL names the same principal as current-user-principal"));
  // The DAV classes where the principal was named and on the principal.
  int options = 0;
  // Counts steps, not requests. The principal's question appears twice among the steps, but only
  // its first step may hold an exchange, or ExpectEachQuestionOnce above would report a repeat.
  for (const TDiscoveryStep& s : r.Steps)
    options += s.Question == "OPTIONS " + Url("/") + " (DAV classes and Allow)" ||
                       s.Question == "OPTIONS " + Url("/" + Env("card_user") + "/") + " (DAV classes and Allow)"
                   ? 1
                   : 0;
  EXPECT_EQ(options, 3);  // the context path, the principal, and the principal again as home set (not asked again)
  EXPECT_EQ(r.Cause, "");
}

// Gives no URL helper, so the tests build the base address from the port themselves.
class XandikosTest : public ::testing::Test {
 protected:
  void SetUp() override { RequireServer("xandikos"); }
};

TEST_F(XandikosTest, DiscoveryFindsItsAddressBookAndCalendar) {
  const std::string base = "http://127.0.0.1:" + Env("xandikos_port");
  const TDiscoveryResult r = Walk(base + "/");
  const TDiscoveredCollection* book = Find(r, TCollectionKind::AddressBook);
  const TDiscoveredCollection* calendar = Find(r, TCollectionKind::Calendar);
  ASSERT_NE(book, nullptr);
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(book->Url, base + "/user/contacts/addressbook/");
  EXPECT_EQ(calendar->Url, base + "/user/calendars/calendar/");
  EXPECT_TRUE(calendar->SyncCollection);
  EXPECT_NE(std::find(calendar->DataTypes.begin(), calendar->DataTypes.end(), "VEVENT"), calendar->DataTypes.end());
  EXPECT_NE(calendar->Dav.find("calendar-access"), std::string::npos);
  // Warnings are let through here; only a step at failure level breaks the test.
  for (const TDiscoveryStep& s : r.Steps) EXPECT_NE(s.Level(), TVerdictLevel::Failure) << s.Question;
  ExpectEachQuestionOnce(r);
  const std::vector<std::string> texts = VerdictTexts(r);
  EXPECT_TRUE(
      Holds(texts, "/.well-known/caldav redirects to /, which names the current user's principal, " + base + "/user/"));
  EXPECT_TRUE(Holds(texts, "DAV header names 'addressbook' and 'calendar-access'"));
  EXPECT_EQ(r.Cause, "");
  EXPECT_TRUE(r.CredentialWarnings.empty());
}

// Both servers are needed: dnsmasq answers the lookups, and its records point to Xandikos.
class DnsmasqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireServer("dnsmasq");
    RequireServer("xandikos");
  }
};

TEST_F(DnsmasqTest, SrvAndTxtRecordsLeadTheWalkToTheServer) {
  const TDiscoveryResult r = Walk("http://" + Env("dns_domain"), "", "", "127.0.0.1:" + Env("dnsmasq_port"));
  ASSERT_GE(r.Steps.size(), 4u);
  // Every SRV name is asked and shown, found or not.
  EXPECT_EQ(r.Steps[0].Question, "SRV and TXT records for _carddavs._tcp.example.test");
  EXPECT_EQ(r.Steps[0].Answer, "no SRV record; no TXT record");
  // A name without records is only a warning, since the walk goes on to the next name.
  EXPECT_EQ(r.Steps[0].Level(), TVerdictLevel::Warning);
  // The SRV fields are priority, weight, port and target, so this record sends the walk to
  // localhost on Xandikos's port.
  EXPECT_EQ(r.Steps[1].Answer, "SRV 0 0 " + Env("xandikos_port") + " localhost; TXT \"path=/user/\"");
  EXPECT_EQ(r.Steps[1].Level(), TVerdictLevel::Ok);
  EXPECT_EQ(r.Steps[1].Verdicts[0].Rule, "RFC 6764 sections 3 and 4");
  const std::string target = "http://localhost:" + Env("xandikos_port");
  EXPECT_EQ(r.Steps[4].Url, target + "/.well-known/carddav");
  ASSERT_NE(Find(r, TCollectionKind::AddressBook), nullptr);
  EXPECT_EQ(Find(r, TCollectionKind::AddressBook)->Url, target + "/user/contacts/addressbook/");
  ASSERT_NE(Find(r, TCollectionKind::Calendar), nullptr);
}

TEST_F(DnsmasqTest, CredentialsDoNotFollowAnSrvRecordUnlessAllowed) {
  const TDiscoveryResult r =
      Walk("http://" + Env("dns_domain"), "someone", "secret", "127.0.0.1:" + Env("dnsmasq_port"));
  // Looks at every exchange of every step, so a retry with credentials would be caught as well as
  // a first request.
  for (const TDiscoveryStep& s : r.Steps)
    for (const TExchangeRecord& e : s.Exchanges) EXPECT_EQ(e.RequestHead.find("Authorization"), std::string::npos);
}

TEST_F(DnsmasqTest, SrvTargetsAreTriedInPriorityAndWeightOrder) {
  const TDiscoveryResult r = Walk("http://" + Env("dns_order_domain"), "", "", "127.0.0.1:" + Env("dnsmasq_port"));
  const std::string dead = "localhost:" + Env("dns_dead_port");
  const std::string live = "http://localhost:" + Env("xandikos_port");
  const TDiscoveryStep* caldavDns = nullptr;
  std::vector<std::string> wellKnown;  // the well-known URIs asked, in order (not where they redirect)
  for (const TDiscoveryStep& s : r.Steps) {
    if (s.Question == "SRV and TXT records for _caldav._tcp.order.test") caldavDns = &s;
    if (s.Url.find("/.well-known/") != std::string::npos) wellKnown.push_back(s.Url);
  }
  // CardDAV: the dead target of priority 0 first, a warning, then Xandikos.
  // CalDAV: the heavier of two of priority 5 first; port 0 is never tried.
  EXPECT_EQ(wellKnown, (std::vector<std::string>{"http://" + dead + "/.well-known/carddav",
                                                 live + "/.well-known/carddav", live + "/.well-known/caldav"}));
  ASSERT_FALSE(r.Steps.empty());
  const TDiscoveryStep* first = nullptr;
  for (const TDiscoveryStep& s : r.Steps)
    if (first == nullptr && s.Kind == TStepKind::WellKnown) first = &s;
  ASSERT_NE(first, nullptr);
  // An unanswered target is a warning while another target is left to try.
  EXPECT_EQ(first->Level(), TVerdictLevel::Warning);
  ASSERT_FALSE(first->Verdicts.empty());
  EXPECT_NE(first->Verdicts.back().Text.find(dead + " does not answer"), std::string::npos)
      << first->Verdicts.back().Text;
  ASSERT_NE(caldavDns, nullptr);
  bool portZero = false;
  for (const TVerdict& v : caldavDns->Verdicts) {
    // No verdict may show an address with port 0. The text wanted below, "names port 0", has a
    // space before the digit, so both checks can hold together.
    EXPECT_EQ(v.Text.find(":0"), std::string::npos) << v.Text;
    portZero = portZero || v.Text.find("names port 0") != std::string::npos;
  }
  EXPECT_TRUE(portZero);
  // The dead target must not fail the walk as a whole once a later one answers.
  EXPECT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  ASSERT_NE(Find(r, TCollectionKind::AddressBook), nullptr);
  EXPECT_EQ(Find(r, TCollectionKind::AddressBook)->Url, live + "/user/contacts/addressbook/");
  ASSERT_NE(Find(r, TCollectionKind::Calendar), nullptr);
}

TEST_F(ApacheTest, PlainWebdavShareIsNoCardDavServer) {
  const TDiscoveryResult r = Walk(HttpUrl("/"));
  EXPECT_TRUE(r.Collections.empty());
  ASSERT_FALSE(r.Steps.empty());
  // The walk's conclusion is read from its last step, and there from the last verdict; the
  // assertions around this keep back() off an empty list.
  const TDiscoveryStep& last = r.Steps.back();
  EXPECT_EQ(last.Level(), TVerdictLevel::Failure);
  ASSERT_FALSE(last.Verdicts.empty());
  EXPECT_NE(last.Verdicts.back().Text.find("no CardDAV or CalDAV here"), std::string::npos);
}

}  // namespace
}  // namespace halvorn::integration

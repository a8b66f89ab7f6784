// The collections the CardDAV and CalDAV checks run on are really there, as
// the servers script lays them out: each is the kind it claims, offers the
// components it claims, and holds exactly the known objects, so that checks
// and before/after snapshots can rely on them. Radicale's read-only calendar
// refuses its own user's writes. What they return reads as our readers read it.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "davdata/icalendar.h"
#include "davdata/vcard.h"
#include "discovery/discovery.h"
#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "http/url.h"
#include "query/query.h"
#include "tests/integration/servers.h"

namespace halvorn::integration {
namespace {

constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav|";

TQueryResult Send(const std::string& method, const std::string& url, const TRequestCredentials& who,
                  TLineList lines = {}, std::string body = {}) {
  return RunRequest(
      BuildRequest(TStoredRequest{method, std::move(lines), std::move(body), "1.1"}, ReadUrl(url, kRequestUrl)), who);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct TListing {
  std::set<std::string> Types;       // the collection's resourcetype elements
  std::set<std::string> Components;  // its supported-calendar-component-set
  std::set<std::string> Members;     // the last path segment of each member
  std::set<std::string> Privileges;  // its current-user-privilege-set
};

TListing List(const std::string& url, const TRequestCredentials& who) {
  const TQueryResult r = Send("PROPFIND", url, who, {"Depth: 1", "Content-Type: application/xml"},
                              "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" "
                              "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop><D:resourcetype/>"
                              "<C:supported-calendar-component-set/><D:current-user-privilege-set/>"
                              "</D:prop></D:propfind>");
  EXPECT_EQ(r.StatusCode, 207u) << url;
  TListing listing;
  for (const TPropfindResponse& response : ReadMultistatus(r.Body).Responses) {
    const std::string member = ResolveHref(url, response.Href);
    if (!SameResource(member, url)) {
      listing.Members.insert(PathOf(member).substr(PathOf(member).rfind('/') + 1));
      continue;
    }
    if (const TPropfindProperty* p = response.Found("DAV:|resourcetype"))
      for (const TPropfindElement& e : p->Elements) listing.Types.insert(e.Name);
    if (const TPropfindProperty* p = response.Found(std::string(kCalDav) + "supported-calendar-component-set"))
      for (const TPropfindElement& e : p->Elements) listing.Components.insert(e.Attribute("name"));
    if (const TPropfindProperty* p = response.Found("DAV:|current-user-privilege-set"))
      for (const TPropfindElement& e : p->Elements)
        if (e.Name != "DAV:|privilege") listing.Privileges.insert(e.Name);
  }
  return listing;
}

struct TCollectionCase {
  const char* Name;
  std::string Url;
  std::string Type;                  // the resourcetype that makes it what it is
  std::set<std::string> Components;  // empty for an address book
  std::vector<std::string> Uids;     // of the known objects it holds
  const char* Extension;             // of their file names
};

void ExpectCollection(const TCollectionCase& c, const TRequestCredentials& who) {
  SCOPED_TRACE(c.Name);
  const TListing listing = List(c.Url, who);
  EXPECT_TRUE(listing.Types.contains("DAV:|collection"));
  EXPECT_TRUE(listing.Types.contains(c.Type));
  EXPECT_EQ(listing.Components, c.Components);
  ASSERT_FALSE(c.Uids.empty());
  std::set<std::string> files;
  for (const std::string& uid : c.Uids) files.insert(uid + c.Extension);
  EXPECT_EQ(listing.Members, files);
  for (const std::string& uid : c.Uids) {
    const TQueryResult get = Send("GET", c.Url + uid + c.Extension, who);
    EXPECT_EQ(get.StatusCode, 200u) << uid;
    EXPECT_NE(get.Body.find("UID:" + uid + "\r\n"), std::string::npos) << uid;
    for (const char* absent : {"ORGANIZER", "ATTENDEE", "VALARM"}) EXPECT_EQ(get.Body.find(absent), std::string::npos);
    // What the server gives back reads, as the data checks will read it.
    if (std::string_view(c.Extension) == ".ics") {
      const TCalendarRead read = ReadCalendar(get.Body);
      EXPECT_TRUE(read.Ok()) << read.Error;
      EXPECT_EQ(read.Uids(), std::vector<std::string>{uid});
    } else {
      const TVCardRead read = ReadVCards(get.Body);
      EXPECT_TRUE(read.Ok()) << read.Error;
      EXPECT_EQ(read.Cards.size(), 1u);
    }
  }
}

std::string KnownEvent(const std::string& uid) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvorn//Test objects//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20010101T000000Z\r\nDTSTART:20010301T090000Z\r\nSUMMARY:Refused\r\nEND:VEVENT\r\n"
         "END:VCALENDAR\r\n";
}

class RadicaleCalendarsTest : public RadicaleTest {
 protected:
  static TRequestCredentials User() { return {true, Env("card_user"), Env("card_password")}; }
};

TEST_F(RadicaleCalendarsTest, CalendarsOfferTheirComponentsAndHoldTheKnownObjects) {
  const std::string card = "urn:ietf:params:xml:ns:carddav|addressbook";
  const std::string calendar = std::string(kCalDav) + "calendar";
  for (const TCollectionCase& c : {
           TCollectionCase{
               "calendar", CalendarUrl(), calendar, {"VEVENT", "VTODO"}, Words(Env("calendar_uids")), ".ics"},
           TCollectionCase{"tasks", TasksUrl(), calendar, {"VTODO"}, Words(Env("tasks_uids")), ".ics"},
           TCollectionCase{
               "read-only", ReadOnlyUrl(), calendar, {"VEVENT", "VTODO"}, Words(Env("readonly_uids")), ".ics"},
       })
    ExpectCollection(c, User());
  // The address book is still the one of card_count cards.
  const TListing book = List(BookUrl(), User());
  EXPECT_TRUE(book.Types.contains(card));
  EXPECT_EQ(book.Members.size(), std::stoul(Env("card_count")));
}

TEST_F(RadicaleCalendarsTest, TheReadOnlyCalendarRefusesItsUsersWrites) {
  const TListing before = List(ReadOnlyUrl(), User());
  EXPECT_TRUE(before.Privileges.contains("DAV:|read"));
  EXPECT_FALSE(before.Privileges.contains("DAV:|write"));
  EXPECT_FALSE(before.Privileges.contains("DAV:|all"));
  // The other calendars are the user's to write.
  EXPECT_TRUE(List(CalendarUrl(), User()).Privileges.contains("DAV:|write"));

  const std::string known = ReadOnlyUrl() + Words(Env("readonly_uids")).front() + ".ics";
  const TQueryResult create = Send("PUT", ReadOnlyUrl() + "halvorn-refused.ics", User(),
                                   {"Content-Type: text/calendar", "If-None-Match: *"}, KnownEvent("halvorn-refused"));
  EXPECT_EQ(create.StatusCode, 403u);
  const TQueryResult replace =
      Send("PUT", known, User(), {"Content-Type: text/calendar"}, KnownEvent(Words(Env("readonly_uids")).front()));
  EXPECT_EQ(replace.StatusCode, 403u);
  EXPECT_EQ(Send("DELETE", known, User()).StatusCode, 403u);
  EXPECT_EQ(List(ReadOnlyUrl(), User()).Members, before.Members);
}

TEST_F(XandikosDavTest, TheCalendarAndTheBookHoldTheKnownObjects) {
  std::vector<std::string> cards;
  for (int n = 1; n <= std::stoi(Env("xandikos_card_count")); ++n)
    cards.push_back("halvorn-card-000" + std::to_string(n));
  const TRequestCredentials nobody;
  // Xandikos offers every component in each calendar.
  ExpectCollection({"calendar",
                    CalendarUrl(),
                    std::string(kCalDav) + "calendar",
                    {"VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY"},
                    Words(Env("calendar_uids")),
                    ".ics"},
                   nobody);
  ExpectCollection({"address book", BookUrl(), "urn:ietf:params:xml:ns:carddav|addressbook", {}, cards, ".vcf"},
                   nobody);
}

// radicale.test's SRV and TXT records, asked of the tests' dnsmasq, lead a
// walk to Radicale's user and every collection there.
TEST_F(RadicaleCalendarsTest, SrvRecordsLeadTheWalkToEveryCollection) {
  RequireServer("dnsmasq");
  TDiscoveryRequest request;
  request.Url = "http://" + Env("dns_radicale_domain");
  request.DnsServer = "127.0.0.1:" + Env("dnsmasq_port");
  request.AuthEnabled = true;
  request.Username = Env("card_user");
  request.Password = Env("card_password");
  request.AllowOtherHost = true;
  request.Timeout = 60000;  // Radicale reads 300 cards on the first listing, slowly on a busy machine
  const TDiscoveryResult r = RunDiscovery(request);
  ASSERT_EQ(r.Failure, TFailureKind::None) << r.Failure.Text;
  std::set<std::string> found;
  for (const TDiscoveredCollection& c : r.Collections) found.insert(PathOf(c.Url));
  const std::string home = "/" + Env("card_user") + "/";
  EXPECT_EQ(found, (std::set<std::string>{home + Env("card_book") + "/", home + Env("radicale_calendar") + "/",
                                          home + Env("radicale_tasks") + "/", home + Env("radicale_readonly") + "/"}));
}

}  // namespace
}  // namespace halvorn::integration

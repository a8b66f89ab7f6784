// The address books' and calendars' checks against a CardDAV and CalDAV
// server in memory behind the sender: right, it passes with safe methods
// only; with one fault switched on, the check that holds that rule says so.
// And the run's shape: which URLs get the walk, which the checks.
#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "servercheck/server_check.h"

namespace halvorn {
namespace {

constexpr const char* kOrigin = "http://127.0.0.1:9";
constexpr const char* kBook = "/alice/books/main/";
constexpr const char* kCalendar = "/alice/cals/work/";

enum class TFault {
  PlainRootDav,  // OPTIONS names neither addressbook nor calendar-access anywhere
  NoHomeSets,    // the principal names none
  ReadOnly,
  NoPrivileges,
  NoReportSet,
  ReportSetWithoutMultiget,
  MultigetRefused,
  MultigetMissesHref,
  MultigetHrefOutside,
  MultigetNotVCard,
  QueryMissesCard,
  SyncRefused,
  SyncWithoutToken,
  NoCtag,
  CtagChanges,
  NoSyncToken,
  SyncTokenChanges,
  SyncTokenNotUri,
  AddressDataNonStandard,
  AddressDataWithoutV3,
  MaxSizeZero,
  OnlyTodo,
  TwoTimezones,
  BrokenTimezone,
  BrokenCard,
  BrokenEvent,
  AutoSchedule,
  NoInbox,
  OutboxOfWrongType,
  NoAddressSet,
  Delegation,
  ManyCards,
  ManyBooks,  // 52 address books
};

std::string Card(int n, std::string_view version = "3.0") {
  const std::string id = std::to_string(n);
  return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\nUID:card-" + id + "\r\nFN:Person " + id +
         "\r\nN:" + id + ";Person;;;\r\nEND:VCARD\r\n";
}

std::string Event(std::string_view uid, std::string_view component = "VEVENT") {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:" + std::string(component) +
         "\r\nUID:" + std::string(uid) +
         "\r\nDTSTAMP:20000101T000000Z\r\nDTSTART:20000102T100000Z\r\nEND:" + std::string(component) +
         "\r\nEND:VCALENDAR\r\n";
}

constexpr const char* kTimezone =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTIMEZONE\r\nTZID:UTC\r\nBEGIN:STANDARD\r\n"
    "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
    "END:VCALENDAR\r\n";

// A CardDAV and CalDAV server for alice: one address book, one calendar.
struct TDavFake {
  std::set<TFault> Faults;
  std::vector<std::string> Sent;  // "METHOD path", in order
  std::map<std::string, std::string> Cards, Events;
  int BookReads = 0;

  explicit TDavFake(std::set<TFault> faults = {}) : Faults(std::move(faults)) {
    const int cards = Has(TFault::ManyCards) ? 205 : 3;
    for (int n = 1; n <= cards; ++n) Cards[std::string(kBook) + "card-" + std::to_string(n) + ".vcf"] = Card(n);
    Cards[std::string(kBook) + "card-4.vcf"] = Card(4, "4.0");
    if (Has(TFault::BrokenCard))
      Cards[std::string(kBook) + "card-2.vcf"] = "BEGIN:VCARD\r\nVERSION:3.0\r\nno colon\r\n";
    Events[std::string(kCalendar) + "ev-1.ics"] = Event("ev-1");
    Events[std::string(kCalendar) + "ev-2.ics"] = Event("ev-2", "VTODO");
    if (Has(TFault::BrokenEvent))
      Events[std::string(kCalendar) + "ev-2.ics"] =
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nEND:VCALENDAR\r\n";
  }

  bool Has(TFault f) const { return Faults.contains(f); }

  std::string Dav() const {
    if (Has(TFault::PlainRootDav)) return "1, 2, 3";
    return std::string("1, 2, 3, access-control, addressbook, calendar-access") +
           (Has(TFault::AutoSchedule) ? ", calendar-auto-schedule" : "");
  }

  static std::string Response(const std::string& href, const std::string& props, const std::string& absent = {}) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>" +
           (absent.empty() ? ""
                           : "<D:propstat><D:prop>" + absent +
                                 "</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>") +
           "</D:response>";
  }

  std::string CollectionProps(bool book) {
    std::string p = "<D:resourcetype><D:collection/>" + std::string(book ? "<C:addressbook/>" : "<CAL:calendar/>") +
                    "</D:resourcetype>";
    p += std::string("<D:displayname>") + (book ? "Main" : "Work") + "</D:displayname>";
    if (!Has(TFault::NoPrivileges))
      p += Has(TFault::ReadOnly) ? "<D:current-user-privilege-set><D:privilege><D:read/></D:privilege>"
                                   "</D:current-user-privilege-set>"
                                 : "<D:current-user-privilege-set><D:privilege><D:read/></D:privilege><D:privilege>"
                                   "<D:write/></D:privilege></D:current-user-privilege-set>";
    const std::string multiget = book ? "<C:addressbook-multiget/>" : "<CAL:calendar-multiget/>";
    const std::string query = book ? "<C:addressbook-query/>" : "<CAL:calendar-query/>";
    if (!Has(TFault::NoReportSet))
      p += "<D:supported-report-set>" +
           (Has(TFault::ReportSetWithoutMultiget)
                ? ""
                : "<D:supported-report><D:report>" + multiget + "</D:report></D:supported-report>") +
           "<D:supported-report><D:report>" + query + "</D:report></D:supported-report>" +
           "<D:supported-report><D:report><D:sync-collection/></D:report></D:supported-report>"
           "</D:supported-report-set>";
    const int read = book ? ++BookReads : 1;
    if (!Has(TFault::NoCtag))
      p += "<CS:getctag>ctag-" + std::to_string(Has(TFault::CtagChanges) ? read : 1) + "</CS:getctag>";
    if (!Has(TFault::NoSyncToken))
      p += "<D:sync-token>" +
           std::string(Has(TFault::SyncTokenNotUri)
                           ? "token-1"
                           : "http://example.org/sync/" + std::to_string(Has(TFault::SyncTokenChanges) ? read : 1)) +
           "</D:sync-token>";
    if (book) {
      if (Has(TFault::AddressDataNonStandard))
        p += "<C:supported-address-data><C:content-type content-type=\"text/vcard\" version=\"3.0\"/>"
             "</C:supported-address-data>";
      else
        p +=
            std::string("<C:supported-address-data>") +
            (Has(TFault::AddressDataWithoutV3) ? ""
                                               : "<C:address-data-type content-type=\"text/vcard\" version=\"3.0\"/>") +
            "<C:address-data-type content-type=\"text/vcard\" version=\"4.0\"/></C:supported-address-data>";
      p +=
          std::string("<C:max-resource-size>") + (Has(TFault::MaxSizeZero) ? "0" : "102400") + "</C:max-resource-size>";
    } else {
      p += Has(TFault::OnlyTodo) ? "<CAL:supported-calendar-component-set><CAL:comp name=\"VTODO\"/>"
                                   "</CAL:supported-calendar-component-set>"
                                 : "<CAL:supported-calendar-component-set><CAL:comp name=\"VEVENT\"/><CAL:comp "
                                   "name=\"VTODO\"/></CAL:supported-calendar-component-set>";
      std::string zone = kTimezone;
      if (Has(TFault::TwoTimezones))
        zone.replace(
            zone.find("END:VCALENDAR"), 0,
            zone.substr(zone.find("BEGIN:VTIMEZONE"), zone.find("END:VTIMEZONE") + 15 - zone.find("BEGIN:VTIMEZONE")));
      if (Has(TFault::BrokenTimezone)) zone = "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\n";
      p += "<CAL:calendar-timezone>" + zone +
           "</CAL:calendar-timezone><CAL:max-resource-size>65536</CAL:max-resource-size>";
    }
    return p;
  }

  std::map<std::string, std::string>& MembersOf(const std::string& path) {
    return path == kBook ? Cards : path == kCalendar ? Events : Empty;
  }
  std::map<std::string, std::string> Empty;

  static bool IsCollection(const std::string& path) {
    return path == kBook || path == kCalendar || path.starts_with("/alice/books/extra-");
  }

  static std::string Multistatus(const std::string& inner) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
           "xmlns:CAL=\"urn:ietf:params:xml:ns:caldav\" xmlns:CS=\"http://calendarserver.org/ns/\">" +
           inner + "</D:multistatus>";
  }

  std::string Propfind(const std::string& path, const std::string& depth) {
    const std::string principal = "<D:current-user-principal><D:href>/alice/</D:href></D:current-user-principal>";
    if (path == "/" || path.starts_with("/.well-known/")) return Multistatus(Response(path, principal));
    if (path == "/alice/") {
      std::string p =
          principal +
          (Has(TFault::NoHomeSets) ? std::string()
                                   : "<C:addressbook-home-set><D:href>/alice/books/</D:href></C:addressbook-home-set>"
                                     "<CAL:calendar-home-set><D:href>/alice/cals/</D:href></CAL:calendar-home-set>") +
          "<D:principal-URL><D:href>/alice/</D:href></D:principal-URL><D:displayname>Alice</D:displayname>";
      if (Has(TFault::AutoSchedule)) {
        if (!Has(TFault::NoInbox))
          p += "<CAL:schedule-inbox-URL><D:href>/alice/inbox/</D:href></CAL:schedule-inbox-URL>";
        p += "<CAL:schedule-outbox-URL><D:href>/alice/outbox/</D:href></CAL:schedule-outbox-URL>";
        if (!Has(TFault::NoAddressSet))
          p += "<CAL:calendar-user-address-set><D:href>mailto:alice@example.org</D:href></"
               "CAL:calendar-user-address-set>";
      }
      if (Has(TFault::Delegation))
        p += "<CS:calendar-proxy-read-for><D:href>/bob/</D:href></CS:calendar-proxy-read-for>"
             "<CS:calendar-proxy-write-for/>";
      return Multistatus(Response(path, p));
    }
    if (path == "/alice/inbox/" || path == "/alice/outbox/") {
      const bool inbox = path == "/alice/inbox/";
      const std::string type =
          inbox || Has(TFault::OutboxOfWrongType) ? "<CAL:schedule-inbox/>" : "<CAL:schedule-outbox/>";
      return Multistatus(Response(path, "<D:resourcetype><D:collection/>" + type + "</D:resourcetype>"));
    }
    const std::string collection = "<D:resourcetype><D:collection/></D:resourcetype>";
    if (path == "/alice/books/" || path == "/alice/cals/") {
      const bool book = path == "/alice/books/";
      std::string all = Response(path, collection);
      if (depth == "1") all += Response(book ? kBook : kCalendar, CollectionProps(book));
      for (int n = 1; book && depth == "1" && Has(TFault::ManyBooks) && n <= 51; ++n)
        all += Response("/alice/books/extra-" + std::to_string(n) + "/", CollectionProps(true));
      return Multistatus(all);
    }
    if (IsCollection(path)) {
      const bool book = path != kCalendar;
      std::string all = Response(path, CollectionProps(book));
      if (depth == "1")
        for (const auto& [href, data] : MembersOf(path))
          all += Response(href, "<D:resourcetype/><D:getetag>\"e" + std::to_string(data.size()) + "\"</D:getetag>");
      return Multistatus(all);
    }
    return {};
  }

  std::string Report(const std::string& path, const std::string& body, std::uint32_t& status) {
    const bool book = path != kCalendar;
    auto& members = MembersOf(path);
    const std::string data = book ? "C:address-data" : "CAL:calendar-data";
    const auto withData = [&](const std::string& href, const std::string& text) {
      std::string shown = Has(TFault::MultigetNotVCard) && book ? "not a card" : text;
      return Response(href, "<D:getetag>\"e\"</D:getetag><" + data + ">" + shown + "</" + data + ">");
    };
    status = 207;
    if (body.find("multiget") != std::string::npos) {
      if (Has(TFault::MultigetRefused)) return status = 403, std::string();
      std::string all;
      static const std::regex href("<D:href>([^<]*)</D:href>");
      int n = 0;
      for (std::sregex_iterator it(body.begin(), body.end(), href), end; it != end; ++it) {
        if (Has(TFault::MultigetMissesHref) && n++ == 1) continue;
        const std::string h = (*it)[1].str();
        if (members.contains(h)) all += withData(h, members[h]);
      }
      if (Has(TFault::MultigetHrefOutside)) all += withData("/elsewhere/x.vcf", Card(9));
      return Multistatus(all);
    }
    if (body.find("-query") != std::string::npos) {
      static const std::regex match("<R:text-match[^>]*>([^<]*)</R:text-match>");
      std::smatch m;
      std::regex_search(body, m, match);
      std::string all;
      for (const auto& [h, text] : members)
        if (text.find("UID:" + m[1].str() + "\r\n") != std::string::npos && !Has(TFault::QueryMissesCard))
          all += withData(h, text);
      return Multistatus(all);
    }
    if (body.find("sync-collection") != std::string::npos) {
      if (Has(TFault::SyncRefused)) return status = 501, std::string();
      std::string all;
      for (const auto& [h, text] : members) all += Response(h, "<D:getetag>\"e\"</D:getetag>");
      return Multistatus(
          all + (Has(TFault::SyncWithoutToken) ? "" : "<D:sync-token>http://example.org/sync/2</D:sync-token>"));
    }
    status = 403;
    return {};
  }

  TQueryResult Answer(const TRequest& r) {
    const std::string path = r.Url.Target;
    Sent.push_back(r.Method + " " + path);
    TQueryResult a;
    a.Answered = true;
    std::string depth;
    for (const std::string& line : r.HeaderLines)
      if (line.starts_with("Depth: ")) depth = line.substr(7);
    std::uint32_t status = 404;
    std::string body;
    TLineList head;
    if (r.Method == "OPTIONS") {
      status = 200;
      head.push_back("DAV: " + Dav());
      head.push_back("Allow: OPTIONS, GET, HEAD, PROPFIND, REPORT, PUT, DELETE");
    } else if (r.Method == "PROPFIND") {
      body = Propfind(path, depth);
      status = body.empty() ? 404 : 207;
    } else if (r.Method == "REPORT") {
      body = Report(path, r.Body, status);
    }
    a.StatusCode = status;
    a.StatusText = "X";
    a.HeaderLines = {"HTTP/1.1 " + std::to_string(status) + " X", "Content-Length: " + std::to_string(body.size())};
    if (status == 207) a.HeaderLines.push_back("Content-Type: application/xml");
    a.HeaderLines.insert(a.HeaderLines.end(), head.begin(), head.end());
    a.Body = body;
    TExchangeRecord record;
    record.Method = r.Method;
    record.Url = std::string(kOrigin) + path;
    record.ResponseHead = a.HeaderLines;
    a.Exchanges.push_back(record);
    return a;
  }
};

TServerCheckRequest DavRequest(TDavFake& fake, const std::string& path, std::vector<std::string> groups) {
  TServerCheckRequest request;
  request.Url = ReadUrl(std::string(kOrigin) + path, kRequestUrl);
  request.Credentials = {true, "alice", "secret"};
  request.Groups = std::move(groups);
  request.Sender = [&fake](TRequest r, const TQueryOptions&) { return fake.Answer(r); };
  return request;
}

std::vector<const TCheckResult*> Of(const TServerCheckResult& r, std::string_view id) {
  std::vector<const TCheckResult*> found;
  for (const TCheckResult& c : r.Results)
    if (c.Id == id) found.push_back(&c);
  return found;
}

bool DavFamily(std::string_view id) { return CheckFamily(id) != "webdav"; }

TEST(DavChecks, RightServerPassesEveryCheckWithSafeMethodsOnly) {
  TDavFake fake({TFault::AutoSchedule, TFault::Delegation});
  const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {}));
  std::set<std::string> ran;
  for (const TCheckResult& c : r.Results) {
    if (!DavFamily(c.Id)) continue;
    ran.insert(c.Id);
    SCOPED_TRACE(c.Id + " " + c.Target);
    // The writes wait for Write: their own tests are in dav_write_checks_test.cpp.
    if (c.Verdict.Text == "needs --write") continue;
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Verdict.Line();
    EXPECT_FALSE(c.Verdict.Rule.empty());
    if (c.Id != "discover.dns") EXPECT_FALSE(c.Exchanges.empty());
    // Each result names what it is about: its collection, or the principal's side.
    if (CheckFamily(c.Id) == "carddav") EXPECT_EQ(c.Target, std::string(kOrigin) + kBook);
    if (CheckFamily(c.Id) == "caldav" && CheckGroup(c.Id) != "caldav.scheduling" &&
        CheckGroup(c.Id) != "caldav.delegation")
      EXPECT_EQ(c.Target, std::string(kOrigin) + kCalendar);
  }
  for (const TCheckInfo& info : CheckCatalogue())
    // No https here, and the well-known URIs name the principal.
    if (DavFamily(info.Id) && info.Id != "discover.certificate" && info.Id != "discover.context-principal")
      EXPECT_TRUE(ran.contains(std::string(info.Id))) << info.Id;
  // The whole run, WebDAV groups and walk included, asks and never changes.
  for (const std::string& sent : fake.Sent) {
    const std::string method = sent.substr(0, sent.find(' '));
    EXPECT_TRUE(method == "OPTIONS" || method == "PROPFIND" || method == "REPORT" || method == "GET" ||
                method == "HEAD")
        << sent;
  }
  EXPECT_NE(std::ranges::find(fake.Sent, "PROPFIND /.well-known/carddav"), fake.Sent.end());
}

struct TFaultCase {
  TFault Fault;
  const char* Id;
  TVerdictLevel Level;
  const char* Words;
};

TEST(DavChecks, EachFaultIsCaughtByItsCheck) {
  using enum TVerdictLevel;
  const TFaultCase cases[] = {
      // The walk's own verdicts, each with what to change.
      {TFault::NoHomeSets, "discover.principal", Failure,
       "the principal has neither addressbook-home-set nor calendar-home-set: clients find no collections; "},
      {TFault::ReadOnly, "carddav.access.current-user-privilege-set", Warning,
       "read-only for alice: clients cannot upload changes"},
      {TFault::ReadOnly, "caldav.access.current-user-privilege-set", Warning,
       "yet OPTIONS' Allow offers PUT, which the privileges deny"},
      {TFault::NoPrivileges, "carddav.access.current-user-privilege-set", Warning,
       "gives no current-user-privilege-set"},
      {TFault::NoReportSet, "caldav.reports.supported-report-set", Warning, "gives no supported-report-set"},
      {TFault::ReportSetWithoutMultiget, "carddav.reports.supported-report-set", Failure, "lacks addressbook-multiget"},
      {TFault::MultigetRefused, "carddav.reports.addressbook-multiget", Failure,
       "answers 403, though supported-report-set names it"},
      {TFault::MultigetRefused, "caldav.reports.calendar-multiget", Failure, "answers 403"},
      {TFault::MultigetMissesHref, "carddav.reports.addressbook-multiget", Failure, "is missing"},
      {TFault::MultigetHrefOutside, "caldav.reports.calendar-multiget", Failure, "/elsewhere/x.vcf, outside"},
      {TFault::MultigetNotVCard, "carddav.reports.addressbook-multiget", Failure, "that is no vCard"},
      {TFault::QueryMissesCard, "carddav.reports.addressbook-query", Failure, "does not list"},
      {TFault::QueryMissesCard, "caldav.reports.calendar-query", Failure, "for UID ev-1 does not list"},
      {TFault::SyncRefused, "carddav.reports.sync-collection", Failure, "answers 501, though supported-report-set"},
      {TFault::SyncWithoutToken, "caldav.reports.sync-collection", Failure, "without a DAV:sync-token"},
      {TFault::NoCtag, "carddav.props.getctag", Warning, "gives no getctag"},
      {TFault::CtagChanges, "carddav.props.getctag", Failure, "changes between two reads"},
      {TFault::NoSyncToken, "caldav.props.sync-token", Failure, "offers sync-collection but gives no sync-token"},
      {TFault::SyncTokenChanges, "carddav.props.sync-token", Failure, "changes between two reads"},
      {TFault::SyncTokenNotUri, "carddav.props.sync-token", Failure, "is no URI"},
      {TFault::AddressDataNonStandard, "carddav.props.supported-address-data", Warning,
       "CARDDAV:content-type (content-type=text/vcard version=3.0), which is no CARDDAV:address-data-type"},
      {TFault::AddressDataWithoutV3, "carddav.props.supported-address-data", Warning, "but not text/vcard 3.0"},
      {TFault::MaxSizeZero, "carddav.props.max-resource-size", Failure, "expected a number of bytes above 0"},
      {TFault::OnlyTodo, "caldav.props.supported-calendar-component-set", Warning,
       "takes only VTODO: clients that show events skip it"},
      {TFault::TwoTimezones, "caldav.props.calendar-timezone", Failure, "2 VTIMEZONE components"},
      {TFault::BrokenTimezone, "caldav.props.calendar-timezone", Failure, "does not read as iCalendar"},
      {TFault::BrokenCard, "carddav.data.vcard", Warning, "card-2.vcf does not read as vCard: line 3"},
      {TFault::BrokenCard, "carddav.data.vcard", Warning, "3 of the 4 cards read as vCard"},
      {TFault::BrokenEvent, "caldav.data.icalendar", Warning, "ev-2.ics does not read as iCalendar: line 4"},
      {TFault::NoInbox, "caldav.scheduling.schedule-inbox-url", Failure, "gives no schedule-inbox-URL"},
      {TFault::OutboxOfWrongType, "caldav.scheduling.schedule-outbox-url", Failure,
       "whose resourcetype is no schedule-outbox"},
      {TFault::NoAddressSet, "caldav.scheduling.calendar-user-address-set", Failure,
       "gives no calendar-user-address-set"},
  };
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Id);
    std::set<TFault> faults = {c.Fault};
    if (CheckGroup(c.Id) == "caldav.scheduling") faults.insert(TFault::AutoSchedule);
    TDavFake fake(faults);
    const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {CheckFamily(c.Id)}));
    const std::vector<const TCheckResult*> results = Of(r, c.Id);
    const auto hit = std::ranges::find_if(results, [&](const TCheckResult* x) {
      return x->Verdict.Level == c.Level && x->Verdict.Text.find(c.Words) != std::string::npos;
    });
    // Every case is tried, whichever fails.
    if (hit == results.end()) {
      ADD_FAILURE() << (results.empty() ? "no result" : results.front()->Verdict.Line());
      continue;
    }
    EXPECT_FALSE((*hit)->Verdict.Rule.empty());
  }
}

TEST(DavChecks, ChecksThatCannotRunSayWhy) {
  const struct {
    std::set<TFault> Faults;
    const char* Id;
    const char* Reason;
  } cases[] = {
      {{}, "caldav.scheduling.schedule-inbox-url", "names no calendar-auto-schedule"},
      {{}, "caldav.delegation.calendar-proxy", "offers no calendar-proxy-read-for"},
      {{TFault::MultigetRefused}, "carddav.data.vcard", "gave no data to read (carddav.reports.addressbook-multiget)"},
      {{TFault::ReportSetWithoutMultiget}, "carddav.reports.sync-collection", ""},
      {{TFault::NoHomeSets}, "carddav.access.current-user-privilege-set", "the walk found no address book"},
      {{TFault::NoHomeSets}, "caldav.props.getctag", "the walk found no calendar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    TDavFake fake(c.Faults);
    const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {CheckFamily(c.Id)}));
    const std::vector<const TCheckResult*> results = Of(r, c.Id);
    ASSERT_EQ(results.size(), 1u);
    if (std::string_view(c.Reason).empty()) {
      EXPECT_EQ(results[0]->Verdict.Level, TVerdictLevel::Ok) << results[0]->Verdict.Line();
      continue;
    }
    EXPECT_EQ(results[0]->Verdict.Level, TVerdictLevel::NotApplicable);
    EXPECT_NE(results[0]->Verdict.Text.find(c.Reason), std::string::npos) << results[0]->Verdict.Text;
  }
}

TEST(DavChecks, AtMostTwoHundredMembersAreReadAndTheRestCounted) {
  TDavFake fake({TFault::ManyCards});
  const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {"carddav"}));
  const std::vector<const TCheckResult*> data = Of(r, "carddav.data.vcard");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0]->Verdict.Level, TVerdictLevel::Ok);
  EXPECT_NE(data[0]->Verdict.Text.find("200 of the 200 cards read as vCard; 5 left out"), std::string::npos)
      << data[0]->Verdict.Text;
}

TEST(DavChecks, AtMostFiftyCollectionsOfAKindAreCheckedAndTheRestCounted) {
  TDavFake fake({TFault::ManyBooks});
  const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {"carddav.access"}));
  std::set<std::string> checked;
  std::vector<std::string> leftOut;
  for (const TCheckResult* c : Of(r, "carddav.access.current-user-privilege-set")) {
    if (c->Verdict.Level == TVerdictLevel::NotApplicable)
      leftOut.push_back(c->Target + ": " + c->Verdict.Text);
    else
      checked.insert(c->Target);
  }
  EXPECT_EQ(checked.size(), 50u);
  EXPECT_EQ(leftOut, (std::vector<std::string>{std::string(kOrigin) +
                                               "/alice/books/: 2 more address books were left out: at most 50 of "
                                               "each kind are checked"}));
}

TEST(DavChecks, ACollectionGivenDirectlyIsCheckedAlone) {
  TDavFake fake;
  const TServerCheckResult r = RunServerCheck(DavRequest(fake, kCalendar, {}));
  for (const std::string& sent : fake.Sent) EXPECT_EQ(sent.find("well-known"), std::string::npos) << sent;
  bool calendarChecked = false;
  for (const TCheckResult& c : r.Results) {
    SCOPED_TRACE(c.Id);
    EXPECT_NE(CheckFamily(c.Id), "carddav");
    if (CheckFamily(c.Id) == "discover") {
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::NotApplicable);
      EXPECT_EQ(c.Verdict.Text, "the URL is a calendar: it is checked alone, without the walk");
    }
    if (c.Id == "caldav.reports.calendar-multiget") {
      calendarChecked = true;
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Verdict.Line();
      EXPECT_EQ(c.Target, std::string(kOrigin) + kCalendar);
    }
  }
  EXPECT_TRUE(calendarChecked);
  // Asked for, the other kind says why it is not there.
  TDavFake again;
  const TServerCheckResult other = RunServerCheck(DavRequest(again, kCalendar, {"carddav"}));
  ASSERT_FALSE(other.Results.empty());
  for (const TCheckResult& c : other.Results) {
    EXPECT_EQ(CheckFamily(c.Id), "carddav");
    EXPECT_EQ(c.Verdict.Text, "the URL is a calendar, checked alone: it holds no address book") << c.Id;
  }
}

TEST(DavChecks, WhatTheWalkFindsDecidesWhenTheUrlSaysNothing) {
  // The DAV headers name neither kind, yet the walk finds both.
  TDavFake fake({TFault::PlainRootDav});
  const TServerCheckResult r = RunServerCheck(DavRequest(fake, "/", {}));
  std::set<std::string> families;
  for (const TCheckResult& c : r.Results) families.insert(CheckFamily(c.Id));
  EXPECT_EQ(families, (std::set<std::string>{"webdav", "discover", "carddav", "caldav"}));
  // Only the families asked for run.
  TDavFake again;
  const TServerCheckResult only = RunServerCheck(DavRequest(again, "/", {"caldav"}));
  for (const TCheckResult& c : only.Results) EXPECT_EQ(CheckFamily(c.Id), "caldav") << c.Id;
  EXPECT_FALSE(only.Results.empty());
}

}  // namespace
}  // namespace halvorn

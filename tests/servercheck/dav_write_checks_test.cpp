// The address book and calendar writes against an in-memory CardDAV and
// CalDAV store behind the sender: a right store passes every check, each
// fault fails its own, and whatever way the run ends the store holds just
// what it held before. In a collection the user names, only the run's own
// resources are written, each deleted with If-Match.
#include <chrono>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "net/cancel.h"
#include "servercheck/check_run.h"
#include "servercheck/server_check.h"

namespace halvorn {
namespace {

// No request goes out to this address: DavRequest puts the store behind Sender. The origin serves
// to build full URLs for the request and the exchange records, and the tests cut it off again to
// get back to a path in the store.
constexpr const char* kOrigin = "http://127.0.0.1:9";
constexpr const char* kHome = "/home/";

// Each value is one way for the store to go wrong, looked up with Has at the point where it
// matters. With an empty set the store behaves rightly, so a test sets just the fault it is about
// and the rest of the run stays normal.
enum class TFault {
  MkcolFails,
  MkcalendarFails,
  MakesPlainCollections,
  RefusesCollections,  // 403 for MKCOL and MKCALENDAR
  PutAnswers204,
  RefusesVcard4,
  TakesVcard3Only,  // says so in supported-address-data and refuses 4.0
  IgnoresIfNoneMatch,
  IgnoresIfMatch,
  DropsEmail,
  Reformats,  // reorders and refolds a card's lines, re-cases its parameters
  QueryIgnoresFilter,
  QueryFindsNothing,
  DeleteKeeps,
  TokenStays,
  SyncOmitsDeleted,
  CtagStays,
  TakesAnyComponent,
  RangeIgnoresRecurrence,
  RangeIgnored,
  MultigetWithoutData,
  ScratchDeleteRefused,
  NoEtags,  // neither PUT nor PROPFIND gives one
};

// Etag is kept as a bare number and gets its quotes when it is written out, so a comparison with
// If-Match must add them first. The two seeded resources have 1; the first PUT gives 101, since
// NextEtag starts at 100 and is raised before use.
struct TResource {
  std::string Body;
  int Etag = 0;
};

// Seq is the one counter behind both the ctag and the sync token. It starts at 1, and the seeded
// members have their change at 1 too, so a sync without a token lists them and one with tok-1 does
// not.
struct TCollection {
  std::string Kind;  // "addressbook", "calendar" or "" for a plain one
  std::vector<std::string> Components;
  int Seq = 1;
  // A path stays here after its resource is deleted. That is how a sync report can still name it
  // as gone.
  std::map<std::string, int> Changes;  // path: the seq of its last change
};

// The text between the first open at or after from and the next close. A missing marker gives an
// empty string, the same as an empty value, and the callers use that: no COUNT means a single
// instance, no sync token means a first sync.
std::string Between(const std::string& text, const std::string& open, const std::string& close, std::size_t from = 0) {
  const std::size_t a = text.find(open, from);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// "20010305T090000Z" as minutes since 1970.
int Minute(const std::string& stamp) {
  // Thirteen characters reach to the end of the minutes. Anything shorter, such as the empty
  // string Between gives for a missing property, counts as minute 0 rather than making substr or
  // stoi throw.
  if (stamp.size() < 13) return 0;
  using namespace std::chrono;
  // Fixed positions: year at 0, month at 4, day at 6, then the T at 8, hour at 9 and minute at 11.
  // Seconds and the zone letter are not read.
  const year_month_day d{year(std::stoi(stamp.substr(0, 4))), month(std::stoi(stamp.substr(4, 2))),
                         day(std::stoi(stamp.substr(6, 2)))};
  // Days times 1440 plus the time of day: 19700102T013000Z is 1 * 1440 + 1 * 60 + 30 = 1530.
  return sys_days(d).time_since_epoch().count() * 1440 + std::stoi(stamp.substr(9, 2)) * 60 +
         std::stoi(stamp.substr(11, 2));
}

// The server behind the sender. Answer wraps Reply, which acts on the two maps by method and
// passes REPORT on to Report. Both maps are keyed by full path, collections with a trailing slash,
// and nothing but the path ties a resource to its collection, so Parent has to yield exactly the
// key used in Collections.
struct TStore {
  std::set<TFault> Faults;
  std::map<std::string, TCollection> Collections{
      {"/home/", {}},
      {"/home/book/", {"addressbook", {}, 1, {{"/home/book/a.vcf", 1}}}},
      {"/home/cal/", {"calendar", {"VEVENT", "VTODO"}, 1, {{"/home/cal/e.ics", 1}}}},
  };
  // Someone else's data, one resource in each collection. If a run overwrites or removes either,
  // Contents differs from the copy taken before it.
  std::map<std::string, TResource> Resources{
      {"/home/book/a.vcf", {"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Someone Else\r\nEND:VCARD\r\n", 1}},
      {"/home/cal/e.ics",
       {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20010305T080000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", 1}},
  };
  // Written by Reply before it decides on an answer, so refused requests are listed as well. The
  // If-Match mark says that the header was there, not that it matched.
  std::vector<std::string> Sent;  // "METHOD path [If-Match]"
  int NextEtag = 100;
  std::function<void(const std::string&)> OnSend;

  bool Has(TFault f) const { return Faults.contains(f); }

  // The trailing slash goes first, so that a collection's parent is the one above it: /home/book/
  // gives /home/, and /home/book/a.vcf gives /home/book/.
  static std::string Parent(std::string path) {
    if (path.ends_with('/')) path.pop_back();
    return path.substr(0, path.rfind('/') + 1);
  }
  // Names compare without regard to case and the first matching line wins. An absent header gives
  // an empty string, so callers can't tell it from one with an empty value.
  static std::string Header(const TRequest& r, std::string_view name) {
    for (const std::string& line : r.HeaderLines)
      if (LowerCase(line).starts_with(LowerCase(name) + ":")) return Trim(line.substr(name.size() + 1));
    return {};
  }

  // Call it after a member was written or removed. Raising Seq moves the ctag and the sync token
  // together, and the path takes the new number, replacing its older one: a card put and then
  // deleted shows up once in a sync, as deleted.
  void Changed(const std::string& collection, const std::string& path) {
    TCollection& c = Collections[collection];
    ++c.Seq;
    c.Changes[path] = c.Seq;
  }

  // The tail follows the responses and carries the sync token. The prefixes bound here, D, C, L
  // and S, are the ones the property strings below rely on.
  static std::string Multistatus(const std::string& inner, const std::string& tail = {}) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
           "xmlns:L=\"urn:ietf:params:xml:ns:caldav\" xmlns:S=\"http://calendarserver.org/ns/\">" +
           inner + tail + "</D:multistatus>";
  }
  static std::string Response(const std::string& href, const std::string& props) {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }

  // The path must be a known collection, as at throws otherwise; Reply checks that before it
  // calls.
  std::string CollectionProps(const std::string& path) const {
    const TCollection& c = Collections.at(path);
    std::string type = "<D:resourcetype><D:collection/>";
    if (c.Kind == "addressbook") type += "<C:addressbook/>";
    if (c.Kind == "calendar") type += "<L:calendar/>";
    type += "</D:resourcetype>";
    // A collection just made shows ctag-1 and its first PUT makes it ctag-2. With CtagStays it
    // reads ctag-1 for good, whatever Seq does.
    std::string props = type + "<S:getctag>ctag-" + std::to_string(Has(TFault::CtagStays) ? 1 : c.Seq) +
                        "</S:getctag><D:supported-report-set><D:supported-report><D:report><D:sync-collection/>"
                        "</D:report></D:supported-report></D:supported-report-set>";
    if (c.Kind == "addressbook")
      props +=
          std::string(
              "<C:supported-address-data><C:address-data-type content-type=\"text/vcard\" "
              "version=\"3.0\"/>") +
          (Has(TFault::TakesVcard3Only) ? "" : "<C:address-data-type content-type=\"text/vcard\" version=\"4.0\"/>") +
          "</C:supported-address-data>";
    // A collection without components states no set at all, and PUT then takes any component
    // there. The address books and plain collections are in that state.
    if (!c.Components.empty()) {
      props += "<L:supported-calendar-component-set>";
      for (const std::string& comp : c.Components) props += "<L:comp name=\"" + comp + "\"/>";
      props += "</L:supported-calendar-component-set>";
    }
    // The home answers discovery too: it is the principal and both home sets at once, so a run
    // given just this URL can find its way from a single PROPFIND.
    if (path == kHome)
      props +=
          "<D:current-user-principal><D:href>/home/</D:href></D:current-user-principal>"
          "<C:addressbook-home-set><D:href>/home/</D:href></C:addressbook-home-set>"
          "<L:calendar-home-set><D:href>/home/</D:href></L:calendar-home-set>";
    return props;
  }

  // Every answer with the record of its exchange, as the runner gives it.
  TQueryResult Answer(const TRequest& r, const TQueryOptions& o) {
    // The record is added whatever Reply returned, a cancelled request included. The tests lean on
    // this when they ask that each result has exchanges to show.
    TQueryResult a = Reply(r, o);
    TExchangeRecord record;
    record.Method = r.Method;
    record.Url = std::string(kOrigin) + r.Url.Target;
    record.ResponseHead = a.HeaderLines;
    record.Failure = a.Failure;
    a.Exchanges.push_back(record);
    return a;
  }

  TQueryResult Reply(const TRequest& r, const TQueryOptions& o) {
    TQueryResult a;
    // Checked before anything is noted or changed, so a request with a raised cancel leaves no
    // trace in Sent or in the maps. A run that cleans up after a cancel has to send its deletes
    // without that signal, or they would end here and the collections would stay.
    if (o.Cancel != nullptr && o.Cancel->Raised()) {
      a.Failure = {TFailureKind::Cancelled, "cancelled"};
      return a;
    }
    const std::string& path = r.Url.Target;
    const std::string ifMatch = Header(r, "If-Match");
    Sent.push_back(r.Method + " " + path + (ifMatch.empty() ? "" : " If-Match"));
    if (OnSend) OnSend(Sent.back());
    a.Answered = true;
    // Fills in the result declared above and returns a copy of it. The length is taken while body
    // is still whole; moving it into the result first would give a Content-Length of the wrong
    // size.
    const auto status = [&](std::uint32_t code, std::string body = {}, TLineList extra = {}) {
      a.StatusCode = code;
      a.HeaderLines = {"HTTP/1.1 " + std::to_string(code) + " X", "Content-Length: " + std::to_string(body.size())};
      a.HeaderLines.insert(a.HeaderLines.end(), extra.begin(), extra.end());
      a.Body = std::move(body);
      return a;
    };
    const bool collection = Collections.contains(path);
    // Looked up once, before any change. PUT turns it into exists ahead of storing, so that the
    // later choice between 201 and 204 is about the state before the write.
    const auto resource = Resources.find(path);
    const std::string parent = Parent(path);
    if (r.Method == "OPTIONS") return status(200, {}, {"DAV: 1, 3, addressbook, calendar-access"});
    if (r.Method == "PROPFIND") {
      // Depth is not read: the answer describes the path itself and lists no members.
      if (collection) return status(207, Multistatus(Response(path, CollectionProps(path))));
      // With NoEtags the response still comes, with an empty resourcetype in place of the etag.
      // The resource is seen to exist, but there is nothing to put into an If-Match.
      if (resource != Resources.end())
        return status(207, Multistatus(Response(path, Has(TFault::NoEtags)
                                                          ? "<D:resourcetype/>"
                                                          : "<D:getetag>\"" + std::to_string(resource->second.Etag) +
                                                                "\"</D:getetag>")));
      return status(404);
    }
    if (r.Method == "MKCOL" || r.Method == "MKCALENDAR") {
      // The faults come before the check for an existing path, so they answer the same whatever
      // the store holds. MkcolFails and MkcalendarFails each touch one method, which leaves the
      // other group's collection working.
      if (Has(TFault::RefusesCollections)) return status(403);
      if ((r.Method == "MKCOL" && Has(TFault::MkcolFails)) ||
          (r.Method == "MKCALENDAR" && Has(TFault::MkcalendarFails)))
        return status(500);
      if (collection || resource != Resources.end()) return status(405);
      TCollection made;
      // With the fault the path is made and answers 201, but has no kind and no components. Only a
      // look at its resourcetype afterwards tells it from a right one.
      if (!Has(TFault::MakesPlainCollections)) {
        if (r.Method == "MKCALENDAR") made.Kind = "calendar";
        // MKCOL makes an address book when its body asks for one; without that the collection
        // stays plain.
        if (r.Body.find("addressbook") != std::string::npos) made.Kind = "addressbook";
        for (const char* comp : {"VEVENT", "VTODO", "VJOURNAL"})
          if (r.Body.find(std::string("name=\"") + comp + "\"") != std::string::npos) made.Components.push_back(comp);
      }
      Collections[path] = made;
      return status(201);
    }
    if (r.Method == "PUT") {
      // The conditions are tried in a fixed order: parent, If-None-Match, If-Match, version,
      // component. Each returns before anything is stored, so a refused PUT leaves the body, the
      // etag and Seq as they were.
      if (!Collections.contains(parent)) return status(409);
      const bool exists = resource != Resources.end();
      if (Header(r, "If-None-Match") == "*" && exists && !Has(TFault::IgnoresIfNoneMatch)) return status(412);
      // An If-Match on a path with no resource fails as well: the test for exists comes first,
      // which also keeps the end iterator from being read.
      if (!ifMatch.empty() && !Has(TFault::IgnoresIfMatch) &&
          (!exists || ifMatch != "\"" + std::to_string(resource->second.Etag) + "\""))
        return status(412);
      if ((Has(TFault::RefusesVcard4) || Has(TFault::TakesVcard3Only)) &&
          r.Body.find("VERSION:4.0") != std::string::npos)
        return status(415);
      const TCollection& c = Collections[parent];
      if (!c.Components.empty() && !Has(TFault::TakesAnyComponent)) {
        // The leading line break skips BEGIN:VCALENDAR, which opens the body with none before it.
        // What is found is the first component inside, VEVENT for an event.
        const std::string comp = Between(r.Body, "\r\nBEGIN:", "\r\n");
        if (std::ranges::find(c.Components, comp) == c.Components.end())
          return status(403,
                        "<D:error xmlns:D=\"DAV:\" xmlns:L=\"urn:ietf:params:xml:ns:caldav\">"
                        "<L:supported-calendar-component/></D:error>");
      }
      std::string body = r.Body;
      if (Has(TFault::DropsEmail)) {
        const std::size_t email = body.find("EMAIL");
        // The + 2 takes the line's own CRLF along, so the card closes up without an empty line
        // where EMAIL was.
        if (email != std::string::npos) body.erase(email, body.find("\r\n", email) + 2 - email);
      }
      if (Has(TFault::Reformats) && body.starts_with("BEGIN:VCARD")) {
        std::string unfolded = body;
        // Unfolding comes first: a CRLF and a space are three characters, removed until none are
        // left. Swapping or matching lines while some are still folded would tear a value from its
        // continuation.
        for (std::size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
        TLineList lines = TextToLines(unfolded);
        // Indexes 2 and 3 are the first two lines after BEGIN and VERSION, so those two keep their
        // places. The card must have at least four lines.
        std::swap(lines[2], lines[3]);
        // The eleven characters of EMAIL;TYPE= are replaced by the same parameter in lower case.
        // The meaning is unchanged, so the get-back check is expected to accept it.
        for (std::string& line : lines)
          if (line.starts_with("EMAIL;TYPE=")) line = "EMAIL;type=" + line.substr(11);
        body.clear();
        for (const std::string& line : lines) {
          // Cuts at 40 characters and puts a space before each piece but the first. A line of 100
          // becomes pieces of 40, 40 and 20, the last two as continuations.
          for (std::size_t from = 0; from < line.size(); from += 40)
            body += (from ? " " : "") + line.substr(from, 40) + "\r\n";
        }
      }
      // Stored and then recorded by Changed. Each successful PUT gives a new etag, even for an
      // unchanged body, so an etag from before it no longer matches.
      Resources[path] = {body, ++NextEtag};
      Changed(parent, path);
      const TLineList etag =
          Has(TFault::NoEtags) ? TLineList{} : TLineList{"ETag: \"" + std::to_string(NextEtag) + "\""};
      if (Has(TFault::PutAnswers204)) return status(204, {}, etag);
      return status(exists ? 204 : 201, {}, etag);
    }
    if (r.Method == "GET") {
      if (resource == Resources.end()) return status(404);
      return status(200, resource->second.Body);
    }
    if (r.Method == "DELETE") {
      if (collection) {
        if (Has(TFault::ScratchDeleteRefused)) return status(403);
        // Everything whose path starts with the collection's goes, the collection itself included.
        // The slash at its end keeps a neighbour out: /home/book/ is no prefix of /home/book2/.
        std::erase_if(Collections, [&](const auto& c) { return c.first.starts_with(path); });
        std::erase_if(Resources, [&](const auto& c) { return c.first.starts_with(path); });
        return status(204);
      }
      if (resource == Resources.end()) return status(404);
      // Without If-Match the delete is unconditional. The IgnoresIfMatch fault is not consulted
      // here; it is about PUT alone.
      if (!ifMatch.empty() && ifMatch != "\"" + std::to_string(resource->second.Etag) + "\"") return status(412);
      // Claims success but removes nothing and leaves Seq alone. It sits below the collection
      // branch, so a run can still remove its whole collection and the store ends as it began.
      if (Has(TFault::DeleteKeeps)) return status(204);
      Resources.erase(resource);
      Changed(parent, path);
      return status(204);
    }
    if (r.Method == "REPORT") return Report(r, status);
    return status(501);
  }

  // A template because the lambda from Reply has a type that can't be named. It writes into the
  // result that Reply holds, so Report needs none of its own. The kind of report is told by a text
  // in the body, and one that matches none gets 403.
  template <class TStatus>
  TQueryResult Report(const TRequest& r, TStatus& status) {
    const std::string& path = r.Url.Target;
    if (!Collections.contains(path)) return status(404);
    TCollection& c = Collections[path];
    std::string inner;
    // Direct children only, as Parent must equal the path. The pointers lead into Resources and
    // hold as long as no resource is removed; a report changes nothing.
    const auto members = [&] {
      std::vector<std::pair<std::string, const TResource*>> found;
      for (const auto& [p, res] : Resources)
        if (Parent(p) == path) found.emplace_back(p, &res);
      return found;
    };
    const auto etag = [](const TResource& res) {
      return "<D:getetag>\"" + std::to_string(res.Etag) + "\"</D:getetag>";
    };
    if (r.Body.find("sync-collection") != std::string::npos) {
      const std::string token = Between(r.Body, "<D:sync-token>", "</D:sync-token>");
      // The number after the dash, so tok-3 means that changes up to 3 are known. Without a token
      // it is 0, below any recorded change, and the full list comes back.
      const int since = token.empty() ? 0 : std::stoi(token.substr(token.find('-') + 1));
      // Say two PUTs in a new collection took Seq to 3 and the client holds tok-3. Deleting the
      // first card records it at 4: the second, at 3, is skipped, and the first, with a change but
      // no resource, is answered with 404.
      for (const auto& [p, seq] : c.Changes) {
        if (seq <= since) continue;
        const auto res = Resources.find(p);
        if (res != Resources.end())
          inner += Response(p, etag(res->second));
        else if (!Has(TFault::SyncOmitsDeleted))
          inner += "<D:response><D:href>" + p + "</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>";
      }
      // The new token covers what was just listed, so a sync straight after it with that token
      // comes back empty. With TokenStays it is tok-1 each time.
      const int now = Has(TFault::TokenStays) ? 1 : c.Seq;
      return status(207, Multistatus(inner, "<D:sync-token>tok-" + std::to_string(now) + "</D:sync-token>"));
    }
    if (r.Body.find("addressbook-query") != std::string::npos) {
      // Both sides are lowered, so the match ignores case. A query without such a text gives an
      // empty string, which is found in any name and so lists every card.
      const std::string text = LowerCase(Between(r.Body, "match-type=\"contains\">", "</"));
      for (const auto& [p, res] : members()) {
        const bool hit = LowerCase(Between(res->Body, "FN:", "\r\n")).find(text) != std::string::npos;
        // QueryIgnoresFilter wins over the match itself, while QueryFindsNothing cancels a hit.
        // Neither changes the cards that GET gives back.
        if (Has(TFault::QueryIgnoresFilter) || (hit && !Has(TFault::QueryFindsNothing)))
          inner += Response(p, etag(*res));
      }
      return status(207, Multistatus(inner));
    }
    if (r.Body.find("calendar-query") != std::string::npos) {
      const int from = Minute(Between(r.Body, "start=\"", "\"")), to = Minute(Between(r.Body, "end=\"", "\""));
      for (const auto& [p, res] : members()) {
        // To-dos share the calendar with events and are passed over here, as the query is answered
        // for events alone.
        if (res->Body.find("BEGIN:VEVENT") == std::string::npos) continue;
        // Each instance an hour long, a day after the one before.
        const int start = Minute(Between(res->Body, "DTSTART:", "\r\n"));
        // Only the plain form DTSTART: is found above; a start with parameters would count as
        // minute 0. COUNT is the one part of a recurrence that is read, the step being taken as a
        // day.
        const std::string count = Between(res->Body, "COUNT=", "\r\n");
        const int instances = count.empty() || Has(TFault::RangeIgnoresRecurrence) ? 1 : std::stoi(count);
        bool hit = Has(TFault::RangeIgnored);
        // A hit needs the instance to start before the range ends and to end after it starts, so
        // one that merely touches an edge is out. For COUNT=3 from 09:00 on 5 March, a range
        // covering 6 March is met by i = 1 alone. With RangeIgnoresRecurrence that instance is
        // never tried.
        for (int i = 0; i < instances; ++i) hit = hit || (start + i * 1440 < to && start + i * 1440 + 60 > from);
        if (hit) inner += Response(p, etag(*res));
      }
      return status(207, Multistatus(inner));
    }
    if (r.Body.find("calendar-multiget") != std::string::npos) {
      // The ++at steps past the href just handled; without it find would return the same place
      // forever. Hrefs are taken in the order of the request, and one that names no resource adds
      // no response.
      for (std::size_t at = 0; (at = r.Body.find("<D:href>", at)) != std::string::npos; ++at) {
        const std::string href = Between(r.Body, "<D:href>", "</D:href>", at);
        const auto res = Resources.find(href);
        if (res == Resources.end()) continue;
        inner +=
            Response(href, etag(res->second) + (Has(TFault::MultigetWithoutData)
                                                    ? ""
                                                    : "<L:calendar-data>" + res->second.Body + "</L:calendar-data>"));
      }
      return status(207, Multistatus(inner));
    }
    return status(403);
  }

  // What a client would see: every resource's body and every collection's kind.
  std::map<std::string, std::string> Contents() const {
    // Etags, Seq and Changes are left out on purpose of the comparison: a run in a named
    // collection moves them even when it takes back all it wrote. Kinds and bodies are what must
    // be equal before and after.
    std::map<std::string, std::string> all;
    for (const auto& [p, c] : Collections) all[p] = c.Kind;
    for (const auto& [p, res] : Resources) all[p] = res.Body;
    return all;
  }
};

// Checks both write groups from the home down. The sender holds a reference to the store, so the
// store must outlive the request and its copies.
TServerCheckRequest DavRequest(TStore& store) {
  TServerCheckRequest request;
  request.Url = ReadUrl(std::string(kOrigin) + kHome, kRequestUrl);
  request.Groups = {"carddav.write", "caldav.write"};
  request.Write = true;
  request.Sender = [&store](TRequest r, const TQueryOptions& o) { return store.Answer(r, o); };
  return request;
}

// Taken from the catalogue rather than written out, so a write check added there fails the tests
// below until it is run and has a fault of its own.
std::vector<std::string_view> DavIds() {
  std::vector<std::string_view> ids;
  for (const TCheckInfo& c : CheckCatalogue())
    if (c.Id.starts_with("carddav.write.") || c.Id.starts_with("caldav.write.")) ids.push_back(c.Id);
  return ids;
}

// Whatever is not one of the four reading methods counts as a write. A method nobody thought of is
// then held to the rules for writes instead of slipping past them.
bool IsWrite(const std::string& sent) {
  return !sent.starts_with("OPTIONS") && !sent.starts_with("PROPFIND") && !sent.starts_with("GET") &&
         !sent.starts_with("REPORT");
}

TEST(DavWriteChecks, ARightStorePassesEveryCheckAndIsLeftAsItWas) {
  TStore store;
  const auto before = store.Contents();
  const TServerCheckResult r = RunServerCheck(DavRequest(store));
  // Gathers the ids that gave a result. Looking at the verdicts alone would let a check that never
  // ran go unnoticed.
  std::set<std::string> ran;
  for (const TCheckResult& c : r.Results) {
    ran.insert(c.Id);
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
    EXPECT_FALSE(c.Exchanges.empty()) << c.Id;
  }
  for (const std::string_view id : DavIds()) EXPECT_TRUE(ran.contains(std::string(id))) << id;
  EXPECT_TRUE(r.MadeLeft.empty());
  EXPECT_EQ(store.Contents(), before);
  // Every write went into a collection the run made: never into the book,
  // the calendar or the home set themselves.
  for (const std::string& sent : store.Sent)
    if (IsWrite(sent)) EXPECT_NE(sent.find("/home/halvorn-check-"), std::string::npos) << sent;
}

TEST(DavWriteChecks, AnAddressBookGivenAloneGetsOneOfTheRunsBesideIt) {
  TStore store;
  const auto before = store.Contents();
  TServerCheckRequest request = DavRequest(store);
  request.Url = ReadUrl(std::string(kOrigin) + "/home/book/", kRequestUrl);
  request.Groups = {"carddav.write"};
  const TServerCheckResult r = RunServerCheck(request);
  int cards = 0;
  for (const TCheckResult& c : r.Results) {
    EXPECT_TRUE(c.Id.starts_with("carddav.write.")) << c.Id;
    // Counted so that the loop can't pass by having nothing to look at.
    ++cards;
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
    EXPECT_TRUE(c.Target.starts_with(std::string(kOrigin) + "/home/halvorn-check-")) << c.Target;
  }
  EXPECT_GT(cards, 10);
  EXPECT_EQ(store.Contents(), before);
}

TEST(DavWriteChecks, EachFaultFailsItsCheck) {
  using enum TVerdictLevel;
  // Words is a part of the verdict's text, not the whole. A fault that several checks should
  // notice has a row for each, and each row is a full run in a new store, looked at for that one
  // id.
  const struct {
    TFault Fault;
    const char* Id;
    TVerdictLevel Level;
    const char* Words;
  } cases[] = {
      {TFault::MkcolFails, "carddav.write.collection", Failure, "answers 500: expected 201"},
      {TFault::MkcalendarFails, "caldav.write.collection", Failure, "answers 500: expected 201"},
      {TFault::MakesPlainCollections, "carddav.write.collection", Failure, "no addressbook in its resourcetype"},
      {TFault::MakesPlainCollections, "caldav.write.collection", Failure, "no calendar in its resourcetype"},
      {TFault::RefusesCollections, "carddav.write.collection", Warning, "answers 403: the server makes none"},
      {TFault::PutAnswers204, "carddav.write.put-vcard3", Warning, "expected 201 Created for a new resource"},
      {TFault::PutAnswers204, "caldav.write.put-event", Warning, "expected 201 Created for a new resource"},
      {TFault::PutAnswers204, "caldav.write.put-recurring", Warning, "expected 201 Created for a new resource"},
      {TFault::PutAnswers204, "caldav.write.put-todo", Warning, "expected 201 Created for a new resource"},
      {TFault::RefusesVcard4, "carddav.write.put-vcard4", Failure, "answers 415: expected 201"},
      {TFault::TakesVcard3Only, "carddav.write.put-vcard4", Warning, "lists no vCard 4.0, so clients must send 3.0"},
      {TFault::IgnoresIfNoneMatch, "carddav.write.put-existing", Failure, "it was written over"},
      {TFault::IgnoresIfMatch, "carddav.write.stale-if-match", Failure, "it was written over"},
      {TFault::DropsEmail, "carddav.write.get-back", Failure, "lost or changed: line 6: EMAIL;TYPE=work"},
      {TFault::Reformats, "carddav.write.get-back", Ok, "the server reordered and refolded"},
      {TFault::QueryIgnoresFilter, "carddav.write.query-no-match", Failure, "a text no card holds lists 2 cards"},
      {TFault::QueryFindsNothing, "carddav.write.query-match", Failure, "does not list"},
      {TFault::DeleteKeeps, "carddav.write.delete", Failure, "but GET then answers 200"},
      {TFault::DeleteKeeps, "caldav.write.delete", Failure, "but GET then answers 200"},
      {TFault::TokenStays, "carddav.write.sync-collection", Failure, "gives the same token"},
      {TFault::TokenStays, "caldav.write.sync-collection", Failure, "gives the same token"},
      {TFault::SyncOmitsDeleted, "carddav.write.sync-collection", Failure, "with 404: clients that sync keep"},
      {TFault::SyncOmitsDeleted, "caldav.write.sync-collection", Failure, "with 404: clients that sync keep"},
      {TFault::CtagStays, "carddav.write.getctag", Failure, "getctag stays \"ctag-1\" after the PUT"},
      {TFault::CtagStays, "caldav.write.getctag", Failure, "getctag stays \"ctag-1\" after the PUT"},
      {TFault::TakesAnyComponent, "caldav.write.unsupported-component", Failure, "answers 201: it took a component"},
      {TFault::RangeIgnoresRecurrence, "caldav.write.query-in-range", Failure,
       "does not list the daily event whose second instance"},
      {TFault::RangeIgnored, "caldav.write.query-out-of-range", Failure, "for January 1990 lists"},
      {TFault::MultigetWithoutData, "caldav.write.multiget", Failure, "without calendar-data holding its UID"},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    // A row that expects Ok, such as Reformats, shows that a harmless change is let through. It is
    // no proof that the check can fail, so it does not count as cover.
    if (c.Level != Ok) covered.insert(c.Id);
    TStore store;
    store.Faults = {c.Fault};
    const auto before = store.Contents();
    const TServerCheckResult r = RunServerCheck(DavRequest(store));
    const auto hit = std::ranges::find_if(r.Results, [&](const TCheckResult& x) { return x.Id == c.Id; });
    // ASSERT rather than EXPECT, as hit is read right below; a missing result ends the whole test,
    // with the rows after it untried.
    ASSERT_NE(hit, r.Results.end());
    EXPECT_EQ(hit->Verdict.Level, c.Level) << hit->Verdict.Line();
    EXPECT_NE(hit->Verdict.Text.find(c.Words), std::string::npos) << hit->Verdict.Line();
    EXPECT_FALSE(hit->Verdict.Rule.empty());
    // Holds for the faulty stores as well: a failed check must not keep the run from taking back
    // what it made.
    EXPECT_EQ(store.Contents(), before);
  }
  // Each write check must have a row above in which it warns or fails.
  for (const std::string_view id : DavIds()) EXPECT_TRUE(covered.contains(std::string(id))) << id;
}

TEST(DavWriteChecks, WithoutWriteOrACollectionTheyAreNotApplicable) {
  TStore store;
  TServerCheckRequest request = DavRequest(store);
  request.Write = false;
  const TServerCheckResult r = RunServerCheck(request);
  // Without leave to write each check still reports, once, instead of being left out. The store
  // may be read in this run, but not written.
  EXPECT_EQ(r.Results.size(), DavIds().size());
  for (const TCheckResult& c : r.Results) EXPECT_EQ(c.Verdict.Text, "needs --write") << c.Id;
  for (const std::string& sent : store.Sent) EXPECT_FALSE(IsWrite(sent)) << sent;

  // A server that makes no collection for the run: the other checks say
  // where one can be named.
  TStore refusing;
  refusing.Faults = {TFault::RefusesCollections};
  const TServerCheckResult refused = RunServerCheck(DavRequest(refusing));
  for (const TCheckResult& c : refused.Results) {
    // The collection checks have their own verdict on the refusal, tested in the table of faults.
    if (c.Id.ends_with(".collection")) continue;
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::NotApplicable) << c.Id;
    EXPECT_NE(c.Verdict.Text.find("--scratch-in"), std::string::npos) << c.Verdict.Text;
  }
}

TEST(DavWriteChecks, InACollectionTheUserNamesOnlyTheRunsOwnResourcesAreWritten) {
  TStore store;
  store.Faults = {TFault::RefusesCollections};
  const auto before = store.Contents();
  TServerCheckRequest request = DavRequest(store);
  // The second is given without its slash although the store knows it as /home/cal/. The PUT paths
  // checked below show that the run treats it as a collection all the same.
  request.ScratchIn = {std::string(kOrigin) + "/home/book/", std::string(kOrigin) + "/home/cal"};
  const TServerCheckResult r = RunServerCheck(request);
  int ok = 0;
  for (const TCheckResult& c : r.Results) {
    if (c.Id.ends_with(".collection")) {
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Warning) << c.Verdict.Line();
      EXPECT_NE(c.Verdict.Text.find("(--scratch-in)"), std::string::npos) << c.Verdict.Text;
      continue;
    }
    // Counts the checks that really ran in the named collections, so that the test can't pass on
    // the collection warnings alone.
    ok += c.Verdict.Level == TVerdictLevel::Ok;
    // The journal entry is refused by the calendar: n/a is not among them.
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
  }
  EXPECT_GT(ok, 15);
  EXPECT_TRUE(r.MadeLeft.empty());
  EXPECT_EQ(store.Contents(), before);
  std::set<std::string> deleted;
  for (const std::string& sent : store.Sent) {
    if (!IsWrite(sent)) continue;
    SCOPED_TRACE(sent);
    // The part between the first space and the second. In "DELETE /home/book/x.vcf If-Match" they
    // are at 6 and 23, which gives 16 characters. Without a second space the length comes out huge
    // and substr stops at the end of the line.
    const std::string path = sent.substr(sent.find(' ') + 1, sent.find(' ', sent.find(' ') + 1) - sent.find(' ') - 1);
    // The refused tries to make a collection of the run's, then the named ones.
    if (sent.starts_with("MK"))
      EXPECT_TRUE(path.starts_with("/home/halvorn-check-"));
    else
      EXPECT_TRUE(path.starts_with("/home/book/halvorn-check-") || path.starts_with("/home/cal/halvorn-check-"));
    if (sent.starts_with("DELETE")) {
      // Reply adds this mark when the header was sent. In a collection that isn't the run's own,
      // it keeps a delete from hitting a resource that someone has changed meanwhile.
      EXPECT_TRUE(sent.ends_with(" If-Match"));
      deleted.insert(path);
    }
  }
  // The two cards and the three calendar objects, each deleted once.
  EXPECT_EQ(deleted.size(), 5u);
}

TEST(DavWriteChecks, InANamedCollectionNothingIsDeletedWithoutIfMatch) {
  TStore store;
  // Together these leave the run no collection of its own and no etag to delete with. It has to
  // choose between an unguarded DELETE and leaving its resources behind, and the test wants the
  // second.
  store.Faults = {TFault::RefusesCollections, TFault::NoEtags};
  TServerCheckRequest request = DavRequest(store);
  request.ScratchIn = {std::string(kOrigin) + "/home/book/", std::string(kOrigin) + "/home/cal/"};
  const TServerCheckResult r = RunServerCheck(request);
  for (const TCheckResult& c : r.Results)
    if (c.Id.ends_with(".delete")) EXPECT_EQ(c.Verdict.Level, TVerdictLevel::NotApplicable) << c.Verdict.Line();
  for (const std::string& sent : store.Sent)
    if (sent.starts_with("DELETE")) EXPECT_TRUE(sent.ends_with(" If-Match")) << sent;
  // What the run made stays, and is named.
  EXPECT_EQ(r.MadeLeft.size(), 5u);
  // Cutting off the origin must give a key of the store, so what is reported is the exact place of
  // something still there and not just a name.
  for (const std::string& url : r.MadeLeft)
    EXPECT_TRUE(store.Resources.contains(url.substr(std::string(kOrigin).size()))) << url;
}

TEST(DavWriteChecks, TheGateLetsOnlyTheClaimedResourceThroughInANamedCollection) {
  TStore store;
  TServerCheckRequest request = DavRequest(store);
  // The run is driven by hand here, without RunServerCheck, to try the gate on single requests.
  // One resource in a book that isn't the run's and one whole collection are claimed.
  checks::TCheckRun run(request);
  const std::string book = std::string(kOrigin) + "/home/book/";
  run.ClaimResource(book + "halvorn-check-1.vcf");
  run.ClaimCollection(std::string(kOrigin) + "/home/halvorn-check-2/");
  // Sent tells whether the gate should let the DELETE through, not whether it succeeds: neither of
  // the two that pass names anything in the store. A claimed resource opens its exact path, with
  // nothing below or above it; a claimed collection opens what lies under it, but not by way of
  // dot segments. A Destination is refused even when it names the claimed resource itself.
  const struct {
    std::string Url;
    TLineList Lines;
    bool Sent;
  } cases[] = {
      {book + "halvorn-check-1.vcf", {}, true},
      {book + "a.vcf", {}, false},
      {book + "halvorn-check-1.vcf/x", {}, false},
      {book, {}, false},
      {book + "halvorn-check-1.vcf", {"Destination: " + book + "a.vcf"}, false},
      {book + "halvorn-check-1.vcf", {"Destination: " + book + "halvorn-check-1.vcf"}, false},
      {std::string(kOrigin) + "/home/halvorn-check-2/x.vcf", {}, true},
      {std::string(kOrigin) + "/home/halvorn-check-2/../book/a.vcf", {}, false},
      {std::string(kOrigin) + "/home/halvorn-check-3/x.vcf", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    const checks::TFetch& f = run.Send("DELETE", c.Url, c.Lines);
    EXPECT_EQ(f.Refused.empty(), c.Sent) << f.Refused;
  }
  // Reads go anywhere the run asks; Ask sends no write.
  EXPECT_FALSE(run.Ask("DELETE", book + "a.vcf").Refused.empty());
  // Asks the store itself, so a DELETE that was reported as refused but sent anyway would show.
  EXPECT_TRUE(store.Resources.contains("/home/book/a.vcf"));
}

TEST(DavWriteChecks, EveryWayOutLeavesTheStoreAsItWas) {
  // Cancelled after the first result of each group, and a connection that
  // fails at a write in each.
  const struct {
    const char* Name;
    const char* CancelAt;  // the first result of this prefix raises the cancel
    const char* FailAt;    // the first request with this text gets no answer
  } cases[] = {
      {"cancel in carddav", "carddav.", ""},
      {"cancel in caldav", "caldav.", ""},
      {"failure in carddav", "", "PUT /home/halvorn-check-"},
      {"failure in caldav", "", "MKCALENDAR"},
      {"late cancel in caldav", "caldav.write.multiget", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStore store;
    const auto before = store.Contents();
    TServerCheckRequest request = DavRequest(store);
    TCancelSignal cancel;
    request.Options.Cancel = &cancel;
    request.OnResult = [&](const TCheckResult& r) {
      // An empty CancelAt has to be ruled out first, since every id starts with the empty string
      // and the failure cases would be cancelled too.
      if (*c.CancelAt != '\0' && r.Id.starts_with(c.CancelAt)) cancel.Raise();
    };
    bool failed = false;
    request.Sender = [&](TRequest r, const TQueryOptions& o) {
      const std::string line = r.Method + " " + r.Url.Target;
      // Fails once only. The requests after it go through, the clean-up among them, which the run
      // needs to put the store back.
      if (!failed && *c.FailAt != '\0' && line.starts_with(c.FailAt)) {
        failed = true;
        // The store has changed although the run is told nothing of it. After a lost MKCALENDAR
        // the collection exists without a 201 ever being seen, so the run must clean up what it
        // tried to make, not just what was confirmed.
        store.Answer(r, o);  // it reached the server; the answer did not come back
        TQueryResult lost;
        lost.Failure = {TFailureKind::ConnectionClosed, "the connection closed"};
        return lost;
      }
      return store.Answer(r, o);
    };
    const TServerCheckResult r = RunServerCheck(request);
    if (*c.CancelAt != '\0') EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
    // Guards the case itself: if no request ever began with FailAt, the run would pass without a
    // failure in it.
    if (*c.FailAt != '\0') EXPECT_TRUE(failed);
    EXPECT_TRUE(r.MadeLeft.empty());
    EXPECT_EQ(store.Contents(), before);
  }
}

TEST(DavWriteChecks, WhatStaysIsNamed) {
  TStore store;
  store.Faults = {TFault::ScratchDeleteRefused};
  const TServerCheckResult r = RunServerCheck(DavRequest(store));
  // One address book and one calendar. The refusal applies to collections alone, so each must be
  // named by the full URL under which the store still has it.
  ASSERT_EQ(r.MadeLeft.size(), 2u);
  for (const std::string& url : r.MadeLeft) {
    EXPECT_TRUE(url.starts_with(std::string(kOrigin) + "/home/halvorn-check-")) << url;
    EXPECT_TRUE(store.Collections.contains(url.substr(std::string(kOrigin).size())));
  }
}

}  // namespace
}  // namespace halvorn

// The read checks on one address book or calendar: whether the user may
// write it, the reports sync clients run, the properties they poll, and
// whether its data reads. Safe methods only: PROPFIND, REPORT, OPTIONS.
#include <regex>

#include "servercheck/check_run.h"
#include "servercheck/dav_groups.h"

namespace halvorn::checks {

namespace {

// What differs between the two kinds of collection.
struct TKind {
  // First part of each check id that Id builds, and the value the methods compare with to choose
  // between card and calendar behaviour.
  std::string_view Family;    // "carddav"
  // ReportBody binds this namespace to the prefix R, so the report element, the data property and
  // the filters inside it are written with R whichever kind is checked.
  std::string_view Ns;        // of its reports and data
  std::string_view Data;      // the data property: "address-data"
  std::string_view Multiget;  // "addressbook-multiget"
  std::string_view Query;     // "addressbook-query"
  // ReportProblem compares this with the start of the trimmed data, case included. It is a quick
  // test of kind only; the full reading follows in MultigetChecks.
  std::string_view Begin;     // the data's first line
  // The words make the plural by adding an "s", so a noun put here must take one.
  std::string_view Noun;      // "card"
  std::string_view Format;    // "vCard"
  std::string_view What;      // "address book"
  // This rule and the three after it are the texts cited in the verdicts on the report set, the
  // multiget, the query and the data.
  std::string_view ReportsRule;
  std::string_view MultigetRule;
  std::string_view QueryRule;
  std::string_view DataRule;
};

// The values are matched to the fields by position and every field is a string_view, so two
// swapped entries would still compile and only show up in wrong requests or words.
constexpr TKind kBook{"carddav",
                      kCardDavNs,
                      "address-data",
                      "addressbook-multiget",
                      "addressbook-query",
                      "BEGIN:VCARD",
                      "card",
                      "vCard",
                      "address book",
                      "RFC 6352 sections 3 and 8",
                      "RFC 6352 section 8.7",
                      "RFC 6352 section 8.6",
                      "RFC 6350, RFC 2426"};
constexpr TKind kCalendar{"caldav",
                          kCalDavNs,
                          "calendar-data",
                          "calendar-multiget",
                          "calendar-query",
                          "BEGIN:VCALENDAR",
                          "calendar object",
                          "iCalendar",
                          "calendar",
                          "RFC 4791 sections 2 and 7",
                          "RFC 4791 section 7.9",
                          "RFC 4791 section 7.8",
                          "RFC 5545, RFC 4791 section 4.1"};

// Stands outside TKind because the sync report and its rule are the same for address books and
// calendars.
constexpr const char* kSyncRule = "RFC 6578 section 3.2";

// Makes group names and check ids alike: with kBook, "access" gives "carddav.access", and
// "reports.sync-collection" gives "carddav.reports.sync-collection".
std::string Id(const TKind& k, std::string_view rest) { return std::string(k.Family) + "." + std::string(rest); }

// Takes what follows the first bar: "DAV:|write-content" gives "write-content". A name without a
// bar comes back whole, because npos + 1 wraps round to 0.
std::string LocalName(std::string_view qname) { return std::string(qname.substr(qname.find('|') + 1)); }

// An element's name as the words show it: "CARDDAV:content-type".
std::string ShownName(const TPropfindElement& e) {
  // Both views point into e.Name, so they hold only as long as the element does.
  const std::string_view name = e.Name;
  const std::string_view ns = name.substr(0, name.find('|'));
  // A namespace that is none of the four known ones is shown in full between braces, so that a
  // server's private element can still be recognised in the words.
  const std::string prefix = ns == kDavNs              ? "DAV:"
                             : ns == kCardDavNs        ? "CARDDAV:"
                             : ns == kCalDavNs         ? "CALDAV:"
                             : ns == kCalendarServerNs ? "CS:"
                                                       : "{" + std::string(ns) + "}";
  // Attributes go in parentheses after the name, separated by spaces: a CardDAV element "x" with
  // a=1 and b=2 is shown as "CARDDAV:x (a=1 b=2)".
  std::string attributes;
  for (const auto& [key, value] : e.Attributes) attributes += (attributes.empty() ? "" : " ") + key + "=" + value;
  return prefix + LocalName(name) + (attributes.empty() ? "" : " (" + attributes + ")");
}

// An empty list gives an empty string, so a caller that wants a word such as "none" puts it in
// itself, as AccessCheck does.
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// The DAV:sync-token element of a multistatus, the report's new token: a
// server writes it before the responses or after them, so both ends of a
// body that was cut are searched.
std::optional<std::string> SyncTokenIn(const TFetch& f) {
  // Any namespace prefix or none is accepted, since the server chooses it, and the element may
  // carry attributes. Group 3 is the text up to the closing tag. The pattern is static so that it
  // is compiled once.
  static const std::regex token(R"(<([A-Za-z_][\w.-]*:)?sync-token(\s[^>]*)?>([^<]*)</)");
  // The body is searched before the tail and the first match wins.
  for (const std::string* text : {&f.Answer.Body, &f.Tail}) {
    std::smatch m;
    // An element with nothing but blanks in it gives an empty string, not nullopt; SyncCheck
    // treats the two alike.
    if (std::regex_search(*text, m, token)) return Trim(m[3].str());
  }
  return std::nullopt;
}

// The checks of one collection, for one call of Run. It keeps references to the run, the
// collection and its PROPFIND answer, so all three must outlive it. The one thing it learns on the
// way is firstComponent_, which the multiget step leaves for the query step.
class TCollectionChecks {
 public:
  // Any kind other than AddressBook is taken as a calendar, so a third collection kind would need
  // a choice of its own here.
  TCollectionChecks(TCheckRun& run, const TDavCollection& c, const TFetch& props)
      : run_(run), c_(c), k_(c.Kind == TCollectionKind::AddressBook ? kBook : kCalendar), props_(props) {}

  void Run() {
    // Nothing below can be judged without a usable answer for the collection itself. This test
    // also lets Property use the result of SelfResponse without testing it for null, so it has to
    // stay ahead of the checks.
    if (const std::optional<TVerdict> p = run_.ListingProblem(props_, "RFC 4918 section 9.1");
        p || SelfResponse(props_, c_.Url) == nullptr) {
      const TVerdict why = NotApplicable("the " + std::string(k_.What) + "'s PROPFIND cannot be used: " +
                                         (p ? p->Text : props_.Question + " answers for no other resource"));
      // Every selected check of this family is still reported, as not applicable and with the
      // reason, rather than silently missing. Scheduling and delegation are left out because they
      // concern the principal and are reported by SchedulingChecks.
      for (const TCheckInfo& check : CheckCatalogue())
        if (CheckFamily(check.Id) == k_.Family && CheckGroup(check.Id) != Id(k_, "scheduling") &&
            CheckGroup(check.Id) != Id(k_, "delegation") && run_.Selected(check.Id))
          Report(check.Id, why, {&props_});
      return;
    }
    if (run_.GroupSelected(Id(k_, "access"))) AccessCheck();
    // The data check reads the cards or objects that the multiget report brings, so selecting
    // either group runs the same requests. Report then drops the results of checks that were not
    // selected.
    if (run_.GroupSelected(Id(k_, "reports")) || run_.GroupSelected(Id(k_, "data"))) ReportChecks();
    if (run_.GroupSelected(Id(k_, "props"))) PropsChecks();
  }

 private:
  // The one way out for verdicts here. Callers need not ask whether a check is selected, and an
  // empty target stands for the collection's URL; only a single unreadable member is reported
  // under its own.
  void Report(std::string_view id, TVerdict v, std::vector<const TFetch*> fetches, std::string target = {}) {
    if (!run_.Selected(id)) return;
    run_.Report(id, target.empty() ? c_.Url : std::move(target), std::move(v), std::move(fetches));
  }

  // Dereferences SelfResponse directly, which holds only because Run returns early when there is
  // none. The result is null when the server did not give the property.
  const TPropfindProperty* Property(std::string_view ns, std::string_view local) const {
    return SelfResponse(props_, c_.Url)->Found(QName(ns, local));
  }

  // The words for the collection in a verdict: its quoted display name, or "the address book" or
  // "the calendar" when it has none.
  std::string Named() const { return c_.DisplayName.empty() ? "the " + std::string(k_.What) : Quoted(c_.DisplayName); }

  // The slash added to the prefix keeps siblings out: for a collection at /dav/work,
  // /dav/work/a.ics is inside while /dav/work2/a.ics is not. Whether the collection's own URL
  // passes depends on how its key is written, so callers test for it with SameResource as well.
  bool Inside(const std::string& url) const {
    std::string prefix = PathKey(c_.Url);
    if (!prefix.ends_with('/')) prefix += '/';
    return OriginText(url) == OriginText(c_.Url) && PathKey(url).starts_with(prefix);
  }

  // ---- access ---------------------------------------------------------

  void AccessCheck() {
    constexpr const char* kRule = "RFC 3744 sections 3 and 5.4";
    // Asked even when the privileges could not be read, because the answer is attached to the
    // report in both cases.
    const TFetch& options = run_.Fetch("OPTIONS", c_.Url);
    const TServerCheckRequest& r = run_.Request();
    const std::string who = r.Credentials.Enabled ? "for " + r.Credentials.Username : "without credentials";
    TVerdict v;
    // A set that was not read differs from one that was read and is empty: the first leaves the
    // question open, the second means read-only and is shown as "none".
    if (!c_.PrivilegesRead) {
      v = Warn(Named() + " gives no current-user-privilege-set: clients cannot tell whether they may write it", kRule);
    } else {
      std::vector<std::string> names;
      for (const std::string& p : c_.Privileges) names.push_back(LocalName(p));
      const std::string list = names.empty() ? "none" : Joined(names);
      // The Allow header of this answer counts first, and the one kept in the collection serves
      // when this answer has none. It only adds words to the read-only warning; the privileges
      // alone decide the verdict.
      const bool put = HasMember(ListMembers(options.Header("Allow").value_or(c_.Allow)), "PUT");
      if (c_.Writable())
        v = Ok(Named() + " may be written " + who + ": privileges " + list, kRule);
      else
        v = Warn("read-only " + who + ": clients cannot upload changes (privileges " + list + ")" +
                     (put ? "; yet OPTIONS' Allow offers PUT, which the privileges deny" : ""),
                 kRule);
    }
    Report(Id(k_, "access.current-user-privilege-set"), v, {&props_, &options});
  }

  // ---- reports --------------------------------------------------------

  bool InSet(std::string_view ns, std::string_view local) const {
    // Compares namespace and local name together, so a report with the same local name in another
    // namespace does not count.
    return std::ranges::find(c_.Reports, QName(ns, local)) != c_.Reports.end();
  }

  // Both forms are needed: the href goes back to the server as it was written, while the resolved
  // URL serves to compare resources and to name the target of a report.
  struct TMember {
    std::string Href;  // as the listing gave it
    std::string Url;
  };

  // Depth 1 lists the collection itself along with what is directly in it; Members uses the
  // resource type to tell the items from nested collections.
  const TFetch& Listing() {
    return run_.Propfind("1", PropfindBody("<D:prop><D:resourcetype/><D:getetag/><D:getcontenttype/></D:prop>"),
                         c_.Url);
  }

  // The members that are no collection, each once, in the listing's order.
  std::vector<TMember> Members(const TFetch& listing) const {
    std::vector<TMember> members;
    // Holds resource keys rather than hrefs, so two hrefs with the same key count as one member.
    std::set<std::string> seen;
    for (const TPropfindResponse& r : listing.Listing.Responses) {
      const std::string url = ResolveHref(c_.Url, r.Href);
      // The insertion comes last in the test, so the collection itself and URLs outside it never
      // enter the set. Of several responses for one resource the first is used.
      if (SameResource(url, c_.Url) || !Inside(url) || !seen.insert(ResourceKey(url)).second) continue;
      const TPropfindProperty* type = r.Found(QName(kDavNs, "resourcetype"));
      // When the server gives no resourcetype, a trailing slash is taken as the sign of a
      // collection.
      if (type != nullptr ? type->Contains(QName(kDavNs, "collection")) : url.ends_with('/')) continue;
      members.push_back({r.Href, url});
    }
    return members;
  }

  // The inner text is placed as it is after the prop element, so the caller must have escaped it
  // and may use just the prefixes D and R bound here. For the multiget it is the list of hrefs,
  // for the query the filter.
  std::string ReportBody(std::string_view report, std::string_view inner) const {
    return std::string(kXmlHead) + "<R:" + std::string(report) + " xmlns:D=\"DAV:\" xmlns:R=\"" + std::string(k_.Ns) +
           "\"><D:prop><D:getetag/><R:" + std::string(k_.Data) + "/></D:prop>" + std::string(inner) +
           "</R:" + std::string(report) + ">\r\n";
  }

  // The answer of a report, checked: 207, readable, hrefs inside the
  // collection, the data of the collection's kind; none when it holds.
  std::optional<TVerdict> ReportProblem(const TFetch& f, std::string_view name, bool inSet, std::string_view rule,
                                        bool data) const {
    // The tests run from the whole answer down to single responses, and the first that fails is
    // returned, so the later ones can rely on a listing that was read.
    if (std::optional<TVerdict> p = run_.AnswerProblem(f)) return p;
    const std::string came = std::string(name) + " answers " + Code(f.Status());
    // Any other status fails, other successes included. Whether the report was in the supported
    // set changes the words, not the verdict.
    if (f.Status() != 207)
      return Fail(came + (inSet ? ", though supported-report-set names it" : "") +
                      ": expected 207 Multi-Status; clients that sync with it get nothing",
                  std::string(rule));
    // Tested before Listed, so that a body cut at the limit is reported for its size and not as
    // one that cannot be read.
    if (f.Answer.Failure == TFailureKind::BodyTooLarge)
      return Fail(came + " with more than 16 MiB; the read stopped there", std::string(rule));
    if (!f.Listed) return Fail(came + " with a body that cannot be read: " + f.Listing.Error, "RFC 4918 section 14.16");
    for (const TPropfindResponse& r : f.Listing.Responses) {
      const std::string url = ResolveHref(c_.Url, r.Href);
      // Holds for every response, even one that carries an error status. The collection's own URL
      // is let through.
      if (!Inside(url) && !SameResource(url, c_.Url))
        return Fail(came + " listing " + r.Href + ", outside " + c_.Url + ": expected its members only",
                    std::string(rule));
      // Data is expected only of a response without a status of its own (0) or with a successful
      // one. A member answered with 404, deleted since the listing perhaps, is therefore no
      // failure.
      if (!data || (r.Status != 0 && !Success(static_cast<std::uint32_t>(r.Status)))) continue;
      const TPropfindProperty* d = r.Found(QName(k_.Ns, k_.Data));
      if (d == nullptr)
        return Fail(came + " with no " + std::string(k_.Data) + " for " + r.Href + ": expected the " +
                        std::string(k_.Format) + " asked for",
                    std::string(rule));
      // Blanks before the first line are forgiven, and only the start is compared. Text that
      // begins well but is broken further on passes here and is caught when MultigetChecks reads
      // it.
      if (!Trim(d->Text).starts_with(k_.Begin))
        return Fail(came + " with " + std::string(k_.Data) + " for " + r.Href + " that is no " +
                        std::string(k_.Format) + ": expected it to begin with " + std::string(k_.Begin),
                    std::string(rule));
    }
    return std::nullopt;
  }

  void ReportChecks() {
    // Looked up again although c_.Reports holds the names, because an empty list does not tell a
    // property that was not given from one that names no report.
    const TPropfindProperty* set = Property(kDavNs, "supported-report-set");
    const bool multigetInSet = InSet(k_.Ns, k_.Multiget), queryInSet = InSet(k_.Ns, k_.Query);
    TVerdict v;
    // A missing property is a warning, but a set that lacks either basic report is a failure. When
    // both are lacking only the multiget is named. Whatever the verdict, both reports are tried
    // below.
    if (set == nullptr)
      v = Warn(Named() + " gives no supported-report-set: clients cannot see which reports it offers",
               "RFC 3253 section 3.1.5");
    else if (!multigetInSet || !queryInSet)
      v = Fail("supported-report-set lacks " + std::string(!multigetInSet ? k_.Multiget : k_.Query) + ": every " +
                   (k_.Family == "carddav" ? "CardDAV" : "CalDAV") + " server offers it, and clients sync with it",
               std::string(k_.ReportsRule));
    else {
      std::vector<std::string> names;
      for (const std::string& r : c_.Reports) names.push_back(LocalName(r));
      v = Ok("supported-report-set names " + Joined(names), std::string(k_.ReportsRule));
    }
    Report(Id(k_, "reports.supported-report-set"), v, {&props_});

    // One listing supplies the members for the multiget, the data check and the query.
    const TFetch& listing = Listing();
    const std::string multigetId = Id(k_, std::string("reports.") + std::string(k_.Multiget));
    const std::string queryId = Id(k_, std::string("reports.") + std::string(k_.Query));
    const std::string dataId = Id(k_, k_.Family == "carddav" ? "data.vcard" : "data.icalendar");
    std::vector<TMember> members;
    // Without a listing there is nothing to ask for by href or UID, so those three checks are not
    // applicable. The sync check needs no members and still runs at the end.
    if (std::optional<TVerdict> p = run_.ListingProblem(listing, "RFC 4918 section 9.1")) {
      const TVerdict why = NotApplicable("the " + std::string(k_.What) + "'s members could not be listed: " + p->Text);
      for (const std::string& id : {multigetId, queryId, dataId}) Report(id, why, {&listing});
    } else {
      members = Members(listing);
      // An empty collection leaves nothing to fetch or read, but a query can still be judged:
      // asked for a UID that is not there, it must answer with no match.
      if (members.empty()) {
        const TVerdict none = NotApplicable(Named() + " holds no " + std::string(k_.Noun) + " to ask for");
        Report(multigetId, none, {&listing});
        Report(dataId, none, {&listing});
        QueryCheck(queryId, {}, "", queryInSet);
      } else {
        MultigetChecks(multigetId, dataId, queryId, listing, members, multigetInSet, queryInSet);
      }
    }
    SyncCheck();
  }

  void MultigetChecks(const std::string& multigetId, const std::string& dataId, const std::string& queryId,
                      const TFetch& listing, const std::vector<TMember>& members, bool multigetInSet, bool queryInSet) {
    // With 250 members, 200 are asked for and the words add that 50 were left out.
    const std::size_t asked = std::min(members.size(), kDavDataLimit);
    std::string hrefs;
    // The href is sent as the listing wrote it, not in its resolved form, and escaped because it
    // may contain an ampersand.
    for (std::size_t i = 0; i < asked; ++i) hrefs += "<D:href>" + XmlEscaped(members[i].Href) + "</D:href>";
    const TFetch& get = run_.Fetch("REPORT", c_.Url, {"Depth: 1"}, ReportBody(k_.Multiget, hrefs));
    const std::string rule(k_.MultigetRule);
    std::optional<TVerdict> problem = ReportProblem(get, k_.Multiget, multigetInSet, rule, true);
    // Which of the hrefs asked came back with data.
    std::map<std::string, const TPropfindResponse*> answered;
    // Both sides are compared by resource key, so an answer may write an href differently from the
    // request. The map points into the listing of get, and a second response for the same key is
    // ignored.
    if (!problem) {
      for (const TPropfindResponse& r : get.Listing.Responses)
        answered.emplace(ResourceKey(ResolveHref(c_.Url, r.Href)), &r);
      // Stops at the first href without a response, which is the one named: if 3 were asked and 2
      // came back, the words say 2 of the 3. A response with an error status counts as an answer.
      for (std::size_t i = 0; i < asked && !problem; ++i)
        if (!answered.contains(ResourceKey(members[i].Url)))
          problem = Fail(std::string(k_.Multiget) + " answers for " + std::to_string(answered.size()) + " of the " +
                             std::to_string(asked) + " hrefs asked; " + members[i].Href +
                             " is missing: expected a response for each",
                         rule);
    }
    const std::string leftOut = members.size() > asked
                                    ? "; " + std::to_string(members.size() - asked) + " left out, at most " +
                                          std::to_string(kDavDataLimit) + " are read"
                                    : "";
    Report(multigetId,
           problem ? *problem
                   : Ok(std::string(k_.Multiget) + " answers 207 with the " + std::string(k_.Format) + " of the " +
                            std::to_string(asked) + " " + std::string(k_.Noun) + (asked == 1 ? "" : "s") + " asked" +
                            leftOut,
                        rule),
           {&listing, &get});
    // No data was obtained, so the data check cannot be judged. The query still runs, for a UID no
    // member has, because that needs nothing from the multiget.
    if (problem) {
      const TVerdict why = NotApplicable(std::string(k_.Multiget) + " gave no data to read (" + multigetId + ")");
      Report(dataId, why, {&get});
      QueryCheck(queryId, {}, "", queryInSet);
      return;
    }
    // The data, each resource on its own.
    std::size_t read = 0, broken = 0;
    std::string firstUid, firstUrl;
    for (std::size_t i = 0; i < asked; ++i) {
      // The key is certain to be in the map, since the loop above made a problem of any missing
      // one and that case has returned. Without that guarantee the index would insert a null
      // pointer, which the next line dereferences.
      const TPropfindResponse* r = answered[ResourceKey(members[i].Url)];
      const TPropfindProperty* d = r->Found(QName(k_.Ns, k_.Data));
      if (d == nullptr) continue;  // gone since the listing
      // Counts members that came with data, so one that is gone lowers the total and not only the
      // number that read well.
      ++read;
      std::string why = k_.Family == "carddav" ? VCardProblem(d->Text) : ICalendarProblem(d->Text);
      // A calendar's member is an event, a to-do or a journal, not time zones alone.
      if (why.empty() && k_.Family == "caldav" && FirstComponent(d->Text).empty())
        why = "it holds no component but time zones";
      // Each unreadable member gets a report under its own URL, and the loop goes on, so one
      // broken item does not hide the next. The total for the collection follows after the loop.
      if (!why.empty()) {
        ++broken;
        Report(dataId,
               Warn(members[i].Href + " does not read as " + std::string(k_.Format) + ": " + why +
                        "; clients may drop it or stop the sync there",
                    std::string(k_.DataRule)),
               {&get}, members[i].Url);
      } else if (firstUid.empty()) {
        // Only data that reads well can supply the UID for the query. A member without a UID
        // leaves firstUid empty and the next one is tried, so UID, URL and component are set
        // together and belong to the same member.
        firstUid = UidOf(d->Text);
        firstUrl = members[i].Url;
        if (k_.Family == "caldav") firstComponent_ = FirstComponent(d->Text);
      }
    }
    // With 10 cards read and 2 of them broken, this says "8 of the 10 cards read as vCard". The
    // plural follows the total, not the number that read well.
    const std::string counted = std::to_string(read - broken) + " of the " + std::to_string(read) + " " +
                                std::string(k_.Noun) + (read == 1 ? "" : "s") + " read as " + std::string(k_.Format) +
                                leftOut;
    Report(dataId, broken > 0 ? Warn(counted, std::string(k_.DataRule)) : Ok(counted, std::string(k_.DataRule)),
           {&get});
    QueryCheck(queryId, firstUid, firstUrl, queryInSet);
  }

  // A query for one UID: the member that has it, or none when uid is empty.
  void QueryCheck(const std::string& id, const std::string& uid, const std::string& url, bool inSet) {
    // An empty uid turns the check round: it asks for a name meant to match nothing, and then any
    // response is the failure.
    const std::string wanted = uid.empty() ? std::string(kAbsentName) : uid;
    std::string filter;
    if (k_.Family == "carddav")
      // CardDAV servers need offer no i;octet: the default collation serves (RFC 6352 section 8.3).
      filter = "<R:filter><R:prop-filter name=\"UID\"><R:text-match match-type=\"equals\">" + XmlEscaped(wanted) +
               "</R:text-match></R:prop-filter></R:filter>";
    else
      filter = "<R:filter><R:comp-filter name=\"VCALENDAR\"><R:comp-filter name=\"" + ComponentOf(url) +
               "\"><R:prop-filter name=\"UID\"><R:text-match collation=\"i;octet\">" + XmlEscaped(wanted) +
               "</R:text-match></R:prop-filter></R:comp-filter></R:comp-filter></R:filter>";
    const TFetch& f = run_.Fetch("REPORT", c_.Url, {"Depth: 1"}, ReportBody(k_.Query, filter));
    const std::string rule(k_.QueryRule);
    std::optional<TVerdict> problem = ReportProblem(f, k_.Query, inSet, rule, true);
    // For a real UID it is enough that its member is among the responses; further ones are not
    // counted against the server. For the absent UID the list must be empty.
    if (!problem) {
      bool found = false;
      for (const TPropfindResponse& r : f.Listing.Responses)
        found = found || SameResource(ResolveHref(c_.Url, r.Href), url);
      if (!uid.empty() && !found)
        problem = Fail(std::string(k_.Query) + " for UID " + uid + " does not list " + url +
                           ", which has it: expected that " + std::string(k_.Noun),
                       rule);
      else if (uid.empty() && !f.Listing.Responses.empty())
        problem = Fail(std::string(k_.Query) + " for a UID no " + std::string(k_.Noun) + " has lists " +
                           f.Listing.Responses.front().Href + ": expected no match",
                       rule);
    }
    Report(id,
           problem ? *problem
           : uid.empty()
               ? Ok(std::string(k_.Query) + " for a UID no " + std::string(k_.Noun) + " has answers 207 with no match",
                    rule)
               : Ok(std::string(k_.Query) + " for UID " + uid + " answers 207 with the " + std::string(k_.Noun) +
                        " that has it",
                    rule),
           {&f});
  }

  // The component a calendar query filters on: that of the object found
  // first, else events.
  std::string ComponentOf(const std::string& url) const {
    // The filter must name the kind of component that holds the UID: a to-do looked for under
    // VEVENT would not be found, and a correct server would seem to fail. An empty url means no
    // member was chosen, and then events are asked for.
    return url.empty() || firstComponent_.empty() ? "VEVENT" : firstComponent_;
  }

  void SyncCheck() {
    const std::string id = Id(k_, "reports.sync-collection");
    // The report is sent only when the set names it, so a server without it gets no failure here.
    // PropsChecks uses the same fact to weigh a missing sync-token.
    if (!InSet(kDavNs, "sync-collection")) {
      Report(id, NotApplicable("supported-report-set does not name sync-collection: the server offers no sync"),
             {&props_});
      return;
    }
    // The empty sync-token asks for an initial sync, which lists all members. Depth is 0 as RFC
    // 6578 requires; how far the report reaches is set by the sync-level of 1.
    const TFetch& f = run_.Fetch("REPORT", c_.Url, {"Depth: 0"},
                                 std::string(kXmlHead) +
                                     "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token/><D:sync-level>1</D:sync-level>"
                                     "<D:prop><D:getetag/></D:prop></D:sync-collection>\r\n");
    // Only etags were requested, so the test for card or calendar data is switched off.
    std::optional<TVerdict> problem = ReportProblem(f, "sync-collection", true, kSyncRule, false);
    const std::optional<std::string> token = problem ? std::nullopt : SyncTokenIn(f);
    // A missing token and an empty one fail alike. This also means the success text below can
    // dereference the token, as it is built only when there is no problem.
    if (!problem && (!token || token->empty()))
      problem = Fail("sync-collection answers 207 without a DAV:sync-token: clients cannot ask for the changes since",
                     kSyncRule);
    Report(id,
           problem ? *problem
                   : Ok("sync-collection answers 207 with " + std::to_string(f.Listing.Responses.size()) +
                            (f.Listing.Responses.size() == 1 ? " member" : " members") + " and the token " + *token,
                        kSyncRule),
           {&f});
  }

  // ---- properties -----------------------------------------------------

  void PropsChecks() {
    // A second read of the two values that clients poll. Compared with those from the first
    // PROPFIND, it shows whether they stay the same while these checks write nothing.
    const TFetch& again = run_.Propfind("0", DavPropfindBody("<D:sync-token/><CS:getctag/>"), c_.Url);
    const TPropfindResponse* second = SelfResponse(again, c_.Url);
    // Gives nullopt both when the second answer has no response for the collection and when that
    // response lacks the property.
    const auto secondText = [&](std::string_view ns, std::string_view local) -> std::optional<std::string> {
      const TPropfindProperty* p = second != nullptr ? second->Found(QName(ns, local)) : nullptr;
      if (p == nullptr) return std::nullopt;
      return p->Text;
    };
    const std::optional<TVerdict> againProblem = run_.ListingProblem(again, "RFC 4918 section 9.1");

    {
      constexpr const char* kRule = "CalendarServer's ctag (caldav-ctag-02 section 4.1)";
      TVerdict v;
      const std::optional<std::string> later = secondText(kCalendarServerNs, "getctag");
      // The first read is judged before the second: a getctag that never came is reported as such
      // even if the second request failed too. A value missing from the second read differs from
      // the first and is shown as "none".
      if (c_.CTag.empty())
        v = Warn(Named() + " gives no getctag: clients that poll it list the whole " + std::string(k_.What) +
                     " to find changes",
                 kRule);
      else if (againProblem)
        v = *againProblem;
      else if (later != c_.CTag)
        v = Fail("getctag changes between two reads with nothing written (" + Quoted(c_.CTag) + ", then " +
                     Quoted(later.value_or("none")) + "): clients download the whole " + std::string(k_.What) +
                     " every time",
                 kRule);
      else
        v = Ok("getctag " + Quoted(c_.CTag) + ", the same on a second read", kRule);
      Report(Id(k_, "props.getctag"), v, {&props_, &again});
    }
    {
      constexpr const char* kRule = "RFC 6578 sections 3.1 and 4";
      // Decides how a missing token is judged: a failure when the server offers sync-collection,
      // which starts from that token, and otherwise a warning.
      const bool offered = InSet(kDavNs, "sync-collection");
      const std::optional<std::string> later = secondText(kDavNs, "sync-token");
      TVerdict v;
      // The cases run from absent to malformed to unstable. A URI begins with a scheme and a
      // colon, so a token such as "1234" is refused; the colon is the only part of the syntax
      // tested here.
      if (c_.SyncToken.empty())
        v = offered
                ? Fail(Named() + " offers sync-collection but gives no sync-token: expected the token to start from",
                       kRule)
                : Warn(Named() + " gives no sync-token: clients list the whole " + std::string(k_.What) +
                           " to find changes",
                       kRule);
      else if (c_.SyncToken.find(':') == std::string::npos)
        v = Fail("sync-token " + Quoted(c_.SyncToken) +
                     " is no URI: expected one, as the token's syntax; most clients pass it back as it is, those "
                     "that check it refuse it",
                 kRule);
      else if (againProblem)
        v = *againProblem;
      else if (later != c_.SyncToken)
        v = Fail("sync-token changes between two reads with nothing written (" + Quoted(c_.SyncToken) + ", then " +
                     Quoted(later.value_or("none")) + "): clients sync again every time",
                 kRule);
      else
        v = Ok("sync-token " + Quoted(c_.SyncToken) + ", the same on a second read", kRule);
      Report(Id(k_, "props.sync-token"), v, {&props_, &again});
    }
    Report(Id(k_, "props.max-resource-size"), MaxSizeVerdict(), {&props_});
    if (k_.Family == "carddav") {
      Report(Id(k_, "props.supported-address-data"), AddressDataVerdict(), {&props_});
    } else {
      Report(Id(k_, "props.supported-calendar-component-set"), ComponentSetVerdict(), {&props_});
      Report(Id(k_, "props.calendar-timezone"), TimezoneVerdict(), {&props_});
    }
  }

  TVerdict MaxSizeVerdict() const {
    const std::string rule = k_.Family == "carddav" ? "RFC 6352 section 6.2.3" : "RFC 4791 section 5.2.5";
    const TPropfindProperty* p = Property(k_.Ns, "max-resource-size");
    if (p == nullptr) return NotApplicable("max-resource-size is not given (it is optional)");
    const std::string& size = p->Text;
    // Plain digits only: a sign, a space or a unit makes it fail.
    const bool digits = !size.empty() && std::ranges::all_of(size, [](char ch) { return ch >= '0' && ch <= '9'; });
    // The value is never converted, so a very long number cannot overflow. "1048576" passes, while
    // an empty value, "0" and "000" fail.
    if (!digits || size.find_first_not_of('0') == std::string::npos)
      return Fail("max-resource-size " + Quoted(size) + ": expected a number of bytes above 0", rule);
    return Ok("max-resource-size " + size + " bytes", rule);
  }

  TVerdict AddressDataVerdict() const {
    constexpr const char* kRule = "RFC 6352 sections 5.1 and 6.2.2";
    const TPropfindProperty* p = Property(kCardDavNs, "supported-address-data");
    // Absence is fine here, because the standard then gives a default, unlike an element that is
    // present but names nothing, which fails below.
    if (p == nullptr) return Ok("supported-address-data is not given: clients send vCard 3.0, the default", kRule);
    std::vector<std::string> types, other;
    bool v3 = false;
    for (const TPropfindElement& e : p->Elements) {
      if (e.Name != QName(kCardDavNs, "address-data-type")) {
        other.push_back(ShownName(e));
        continue;
      }
      // Each missing attribute takes its default, so an element with only version 4.0 counts as
      // "text/vcard 4.0" and one with no attributes as "text/vcard 3.0".
      const std::string type = e.Attribute("content-type").empty() ? "text/vcard" : e.Attribute("content-type");
      const std::string version = e.Attribute("version").empty() ? "3.0" : e.Attribute("version");
      types.push_back(type + " " + version);
      // The media type is compared without regard to case, the version exactly as written.
      v3 = v3 || (LowerCase(type) == "text/vcard" && version == "3.0");
    }
    // A foreign element is reported first, even when valid types stand beside it, so the later
    // verdicts speak only of properties made up of the standard element.
    if (!other.empty())
      return Warn("supported-address-data holds " + Joined(other) +
                      ", which is no CARDDAV:address-data-type: clients that read the standard element see no data "
                      "type offered",
                  kRule);
    if (types.empty()) return Fail("supported-address-data names no address-data-type: expected text/vcard 3.0", kRule);
    if (!v3)
      return Warn("supported-address-data offers " + Joined(types) +
                      " but not text/vcard 3.0, which every CardDAV server takes and most clients send",
                  kRule);
    return Ok("supported-address-data offers " + Joined(types), kRule);
  }

  TVerdict ComponentSetVerdict() const {
    constexpr const char* kRule = "RFC 4791 section 5.2.3";
    const TPropfindProperty* p = Property(kCalDavNs, "supported-calendar-component-set");
    if (p == nullptr)
      return Ok("supported-calendar-component-set is not given: the calendar takes every component", kRule);
    std::vector<std::string> comps, other;
    for (const TPropfindElement& e : p->Elements) {
      // The name is kept as the server wrote it; its case is evened out only in the comparisons
      // below.
      if (e.Name == QName(kCalDavNs, "comp"))
        comps.push_back(e.Attribute("name"));
      else
        other.push_back(ShownName(e));
    }
    if (!other.empty())
      return Warn("supported-calendar-component-set holds " + Joined(other) +
                      ", which is no CALDAV:comp: clients cannot read what it takes",
                  kRule);
    if (comps.empty()) return Fail("supported-calendar-component-set names no component: expected one at least", kRule);
    // Warns only when to-dos are taken and events are not: VTODO alone, or with VJOURNAL. VJOURNAL
    // alone is accepted, and so is a set with both VEVENT and VTODO.
    if (std::ranges::none_of(comps, [](const std::string& n) { return UpperCase(n) == "VEVENT"; }) &&
        std::ranges::any_of(comps, [](const std::string& n) { return UpperCase(n) == "VTODO"; }))
      return Warn(Named() + " takes only " + Joined(comps) + ": clients that show events skip it", kRule);
    return Ok("supported-calendar-component-set: " + Joined(comps), kRule);
  }

  TVerdict TimezoneVerdict() const {
    constexpr const char* kRule = "RFC 4791 section 5.2.2";
    const TPropfindProperty* p = Property(kCalDavNs, "calendar-timezone");
    // An element holding only blanks is treated like one that is not given.
    if (p == nullptr || Trim(p->Text).empty()) return NotApplicable("calendar-timezone is not given (it is optional)");
    if (const std::string why = ICalendarProblem(p->Text); !why.empty())
      return Fail("calendar-timezone does not read as iCalendar: " + why, kRule);
    std::size_t zones = 0;
    // Counts opening lines, each comparison adding 0 or 1. The text has already read as iCalendar,
    // so this only decides whether there is exactly one zone; none and two both fail.
    for (const std::string& line : TextToLines(p->Text)) zones += UpperCase(Trim(line)) == "BEGIN:VTIMEZONE";
    if (zones != 1)
      return Fail("calendar-timezone holds " + std::to_string(zones) + " VTIMEZONE components: expected exactly one",
                  kRule);
    return Ok("calendar-timezone holds one VTIMEZONE", kRule);
  }

  // Escapes what would break element text, for hrefs and UIDs that come from the server. Quotes
  // are left as they are, so the result is meant for text between tags and not for attribute
  // values.
  static std::string XmlEscaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
      if (ch == '&')
        out += "&amp;";
      else if (ch == '<')
        out += "&lt;";
      else if (ch == '>')
        out += "&gt;";
      else
        out += ch;
    }
    return out;
  }

  TCheckRun& run_;
  const TDavCollection& c_;
  const TKind& k_;
  const TFetch& props_;
  // Component of the member whose UID the query looks for, set by MultigetChecks and read by
  // ComponentOf. It stays empty for address books and when no member could be read.
  std::string firstComponent_;
};

}  // namespace

// The checker lives for this one call, so its references to the arguments cannot outlast them and
// nothing carries over to the next collection.
void CollectionReadChecks(TCheckRun& run, const TDavCollection& c, const TFetch& props) {
  TCollectionChecks(run, c, props).Run();
}

}  // namespace halvorn::checks

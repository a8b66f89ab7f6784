// Which address books and calendars a run checks: the collection the URL
// names, or what Discover's walk finds, its steps reported as the discover
// group. The walk runs on the run's own connections.
#include "servercheck/check_run.h"
#include "servercheck/dav_groups.h"

namespace halvorn::checks {

namespace {

// Settles which collections are checked, reads their properties and passes them on. DavReadChecks
// drives it: if the URL's own resourcetype names an address book or calendar, that one is checked
// alone; otherwise RunWalk searches, ReportSteps reports the search, and the collections found are
// copied up to a limit per kind. ReadProperties has to fill a collection before
// CollectionReadChecks judges it, and SchedulingChecks comes last. What was found is returned to
// the caller, and is empty when the run is not about DAV.
constexpr std::string_view kBook = "addressbook";
constexpr std::string_view kCalendar = "calendar-access";

// Asks for the properties of both kinds at once, because the URL's kind is not known until this
// very answer is read. ReadProperties then picks those that fit the kind.
std::string CollectionPropsBody() {
  return DavPropfindBody(
      "<D:resourcetype/><D:displayname/><D:current-user-privilege-set/><D:supported-report-set/>"
      "<CS:getctag/><D:sync-token/><C:supported-address-data/><C:max-resource-size/>"
      "<CAL:supported-calendar-component-set/><CAL:max-resource-size/><CAL:calendar-timezone/>");
}

std::string_view StepId(TStepKind kind) {
  switch (kind) {
    case TStepKind::Dns:
      return "discover.dns";
    case TStepKind::Certificate:
      return "discover.certificate";
    case TStepKind::WellKnown:
      return "discover.well-known";
    case TStepKind::ContextPrincipal:
      return "discover.context-principal";
    case TStepKind::Principal:
      return "discover.principal";
    case TStepKind::HomeSet:
      return "discover.home-set";
    case TStepKind::Options:
      return "discover.options";
  }
  // Reached only by a value outside the enumerators above. The switch has no default, so compilers
  // that check for it can point out a new step kind left without an id.
  return "discover.dns";
}

// Compares whole members of the comma-separated header, not substrings. An empty header names no
// class, so callers may pass "" for a missing one.
bool NamesClass(std::string_view dav, std::string_view name) { return HasMember(ListMembers(dav), name); }

// The DAV header of an OPTIONS step's answer.
std::string StepDav(const TDiscoveryStep& step) {
  // Other kinds of step, and a step that exchanged nothing, give an empty text. Of several
  // exchanges the last one counts.
  if (step.Kind != TStepKind::Options || step.Exchanges.empty()) return {};
  return HeadValue(FinalHead(step.Exchanges.back().ResponseHead), "DAV").value_or("");
}

// The names of the elements within a property, those that only wrap others left out.
std::vector<std::string> InnerNames(const TPropfindProperty& p, std::initializer_list<std::string_view> wrappers) {
  std::vector<std::string> names;
  for (const TPropfindElement& e : p.Elements) {
    // Wrappers are matched in the DAV: namespace. Two privilege elements, one around read and one
    // around write, give just the names of read and write; a name met again is dropped and the
    // first order kept.
    if (std::ranges::any_of(wrappers, [&](std::string_view w) { return e.Name == QName(kDavNs, w); })) continue;
    if (std::ranges::find(names, e.Name) == names.end()) names.push_back(e.Name);
  }
  return names;
}

// What the collection's PROPFIND gave, into c.
void ReadProperties(const TFetch& f, TDavCollection& c) {
  const TPropfindResponse* r = SelfResponse(f, c.Url);
  // Without a usable response c keeps what it had, such as the name the walk gave it.
  if (r == nullptr) return;
  const auto text = [&](std::string_view ns, std::string_view local) {
    const TPropfindProperty* p = r->Found(QName(ns, local));
    return p != nullptr ? p->Text : std::string();
  };
  const bool book = c.Kind == TCollectionKind::AddressBook;
  // A name already known from the walk wins over the one read here.
  if (c.DisplayName.empty()) c.DisplayName = text(kDavNs, "displayname");
  if (const TPropfindProperty* p = r->Found(QName(kDavNs, "current-user-privilege-set"))) {
    // Tells a server that gave an empty privilege set from one that gave none; Privileges alone
    // would look the same in both cases.
    c.PrivilegesRead = true;
    c.Privileges = InnerNames(*p, {"privilege"});
  }
  if (const TPropfindProperty* p = r->Found(QName(kDavNs, "supported-report-set")))
    c.Reports = InnerNames(*p, {"supported-report", "report"});
  c.CTag = text(kCalendarServerNs, "getctag");
  c.SyncToken = text(kDavNs, "sync-token");
  // CardDAV and CalDAV each define a max-resource-size in their own namespace, so the kind decides
  // which is read.
  c.MaxResourceSize = text(book ? kCardDavNs : kCalDavNs, "max-resource-size");
  // The types are appended below, so without this a second read of the same collection would list
  // them twice.
  c.DataTypes.clear();
  if (book) {
    // A content-type of text/vcard with version 4.0 becomes "text/vcard 4.0"; without a version it
    // stays "text/vcard", with no trailing space.
    if (const TPropfindProperty* p = r->Found(QName(kCardDavNs, "supported-address-data")))
      for (const TPropfindElement& e : p->Elements)
        if (e.Name == QName(kCardDavNs, "address-data-type"))
          c.DataTypes.push_back(e.Attribute("content-type") +
                                (e.Attribute("version").empty() ? "" : " " + e.Attribute("version")));
  } else {
    if (const TPropfindProperty* p = r->Found(QName(kCalDavNs, "supported-calendar-component-set")))
      for (const TPropfindElement& e : p->Elements)
        if (e.Name == QName(kCalDavNs, "comp")) c.DataTypes.push_back(e.Attribute("name"));
    c.CalendarTimezone = text(kCalDavNs, "calendar-timezone");
  }
}

// The kind the URL's own resourcetype names; none when it is neither.
std::optional<TCollectionKind> GivenKind(const TFetch& f, const std::string& url) {
  // A failed or unmatched PROPFIND ends as no kind, which sends the caller on to the walk. The
  // address book is tested first, so a resource naming both types counts as one.
  const TPropfindResponse* r = SelfResponse(f, url);
  const TPropfindProperty* type = r != nullptr ? r->Found(QName(kDavNs, "resourcetype")) : nullptr;
  if (type == nullptr) return std::nullopt;
  if (type->Contains(QName(kCardDavNs, "addressbook"))) return TCollectionKind::AddressBook;
  if (type->Contains(QName(kCalDavNs, "calendar"))) return TCollectionKind::Calendar;
  return std::nullopt;
}

// Spreads one verdict over the family's selected checks, for cases where the whole family shares
// the same reason.
void ReportFamily(TCheckRun& run, std::string_view family, const TVerdict& verdict,
                  const std::vector<const TFetch*>& fetches) {
  for (const TCheckInfo& check : CheckCatalogue())
    if (CheckFamily(check.Id) == family && run.Selected(check.Id)) run.Report(check.Id, run.Url(), verdict, fetches);
}

TDiscoveryResult RunWalk(TCheckRun& run) {
  const TServerCheckRequest& r = run.Request();
  TDiscoveryRequest walk;
  walk.Url = run.Url();
  walk.AuthEnabled = r.Credentials.Enabled;
  walk.Username = r.Credentials.Username;
  walk.Password = r.Credentials.Password;
  walk.DnsServer = r.DnsServer;
  // A timeout of zero or less leaves the walk's own default in place.
  if (r.Options.Timeout > 0) walk.Timeout = r.Options.Timeout;
  walk.MaxBodySize = kCheckBodyLimit;
  walk.CAFile = r.Options.CAFile;
  walk.Proxy = r.Options.Proxy;
  walk.Cancel = r.Options.Cancel;
  // Captures run by reference, which holds because RunDiscovery is called before this function
  // returns. Through it the walk's requests are sent by the run.
  walk.Sender = [&run](TRequest request, const TRequestCredentials& credentials, const TQueryOptions& options) {
    return run.SendForWalk(std::move(request), credentials, options);
  };
  return RunDiscovery(walk);
}

// The walk's steps as the discover group's results: a result per verdict.
void ReportSteps(TCheckRun& run, const TDiscoveryResult& walk) {
  // The target of a step without a URL is what follows the last space of its question. With no
  // space at all, rfind gives npos, and npos + 1 wraps to 0, so the whole question is kept.
  for (const TDiscoveryStep& step : walk.Steps) {
    const std::string_view id = StepId(step.Kind);
    if (!run.Selected(id)) continue;
    // A lookup has no URL: its name stands in ("_carddavs._tcp.example.org").
    const std::string target = step.Url.empty() ? step.Question.substr(step.Question.rfind(' ') + 1) : step.Url;
    for (const TVerdict& v : step.Verdicts) {
      // A copy, because the walk is const and the advice is joined to the text for this result
      // only. Each verdict carries the step's full list of exchanges.
      TVerdict shown = v;
      if (!v.Fix.empty()) shown.Text += "; " + v.Fix;
      run.ReportExchanges(id, target, std::move(shown), step.Exchanges);
    }
  }
}

}  // namespace

// The properties go in as they are, so they must be well-formed XML using the prefixes declared
// here: D, C, CAL and CS.
std::string DavPropfindBody(std::string_view props) {
  return std::string(kXmlHead) +
         "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
         "xmlns:CAL=\"urn:ietf:params:xml:ns:caldav\" xmlns:CS=\"http://calendarserver.org/ns/\"><D:prop>" +
         std::string(props) + "</D:prop></D:propfind>\r\n";
}

// The pointer reaches into f and lives no longer than it does. Hrefs are resolved against url
// before they are compared, since servers often answer with a bare path.
const TPropfindResponse* SelfResponse(const TFetch& f, const std::string& url) {
  if (!f.Listed) return nullptr;
  for (const TPropfindResponse& r : f.Listing.Responses)
    if (SameResource(ResolveHref(url, r.Href), url)) return &r;
  // A lone response is taken even if its href does not match, as a Depth 0 question has one
  // subject. With two or more and no match there is no telling which is meant, so the result is
  // null.
  return f.Listing.Responses.size() == 1 ? &f.Listing.Responses.front() : nullptr;
}

TDavCollections DavReadChecks(TCheckRun& run) {
  TDavCollections found;
  // An empty group list means nothing was singled out, and the checks go ahead. A list that names
  // none of these three families ends here with nothing found.
  const bool named = run.FamilyNamed("discover") || run.FamilyNamed("carddav") || run.FamilyNamed("caldav");
  if (!named && !run.Request().Groups.empty()) return found;
  if (run.NotDav()) {
    // Said only where asked for: a plain web server has no address books to speak of.
    if (named)
      for (const std::string_view family : {"discover", "carddav", "caldav"})
        ReportFamily(run, family, NotApplicable(run.NotDavReason()), {&run.Options(), &run.Allprop("0")});
    return found;
  }
  const std::string urlDav = run.Options().Header("DAV").value_or("");
  const TFetch& own = run.Propfind("0", CollectionPropsBody(), run.Url());
  // This branch replaces the walk: Principals and the homes stay empty, and Given tells
  // SchedulingChecks why.
  if (const std::optional<TCollectionKind> kind = GivenKind(own, run.Url())) {
    found.Given = true;
    TDavCollection& c = found.Collections.emplace_back();
    c.Kind = *kind;
    c.Url = run.Url();
    c.Dav = urlDav;
    c.Allow = run.Options().Header("Allow").value_or("");
    // Before CollectionReadChecks, which is given c with these properties filled in.
    ReadProperties(own, c);
    ReportFamily(run, "discover",
                 NotApplicable("the URL is " + std::string(*kind == TCollectionKind::AddressBook ? "an " : "a ") +
                               CollectionKindName(*kind) + ": it is checked alone, without the walk"),
                 {&own});
    const bool book = *kind == TCollectionKind::AddressBook;
    if (run.FamilySelected(book ? "carddav" : "caldav")) CollectionReadChecks(run, c, own);
    // The other family gets its "not applicable" only when it was asked for by name; an unasked
    // run stays silent about it.
    if (run.FamilyNamed(book ? "caldav" : "carddav"))
      ReportFamily(run, book ? "caldav" : "carddav",
                   NotApplicable(std::string("the URL is ") + (book ? "an address book" : "a calendar") +
                                 ", checked alone: it holds no " + (book ? "calendar" : "address book")),
                   {&own});
    if (*kind == TCollectionKind::Calendar && run.FamilySelected("caldav"))
      SchedulingChecks(run, found, NamesClass(urlDav, "calendar-auto-schedule"));
    return found;
  }

  const TDiscoveryResult walk = RunWalk(run);
  // Passes the walk's failure to the run before Stopped is asked, so that a cancelled walk can end
  // things here, with no steps reported.
  run.NoteCancel(walk.Failure);
  if (run.Stopped()) return found;
  // What the server offers is pieced together from the URL's own OPTIONS, the walk's OPTIONS steps
  // and, for the first two flags, the collections found. One source is enough, so a flag once true
  // is never cleared in this gathering.
  bool books = NamesClass(urlDav, kBook), calendars = NamesClass(urlDav, kCalendar);
  bool autoSchedule = NamesClass(urlDav, "calendar-auto-schedule");
  for (const TDiscoveryStep& step : walk.Steps) {
    const std::string dav = StepDav(step);
    books = books || NamesClass(dav, kBook);
    calendars = calendars || NamesClass(dav, kCalendar);
    autoSchedule = autoSchedule || NamesClass(dav, "calendar-auto-schedule");
  }
  for (const TDiscoveredCollection& c : walk.Collections)
    (c.Kind == TCollectionKind::AddressBook ? books : calendars) = true;
  // Unasked, a server that offers neither is a WebDAV server and no more.
  books = run.FamilyNamed("carddav") || (run.Request().Groups.empty() && books);
  // From here the two flags say what to check, no longer what is offered. A family asked for by
  // name is checked even if not offered; with no groups given, the offer decides; with only other
  // groups given, it is off.
  calendars = run.FamilyNamed("caldav") || (run.Request().Groups.empty() && calendars);
  if (!books && !calendars && !run.FamilyNamed("discover")) return found;
  ReportSteps(run, walk);

  found.Principals = walk.Principals;
  found.AddressBookHomes = walk.AddressBookHomes;
  found.CalendarHomes = walk.CalendarHomes;
  std::size_t leftOut[2] = {0, 0};  // address books, calendars
  for (const TDiscoveredCollection& d : walk.Collections) {
    // Unwanted kinds are skipped before the limit is looked at, so they are not counted as left
    // out.
    if (d.Kind == TCollectionKind::AddressBook ? !books : !calendars) continue;
    if (found.OfKind(d.Kind).size() >= kDavCollectionLimit) {
      ++leftOut[d.Kind == TCollectionKind::AddressBook ? 0 : 1];
      continue;
    }
    // Takes over what the walk already knows; the remaining properties are read in the last loop,
    // just before the checks.
    TDavCollection& c = found.Collections.emplace_back();
    c.Kind = d.Kind;
    c.Url = d.Url;
    c.DisplayName = d.DisplayName;
    c.Dav = d.Dav;
    c.Allow = d.Allow;
  }
  for (const std::string_view family : {"carddav", "caldav"}) {
    const bool book = family == "carddav";
    if (!(book ? books : calendars)) continue;
    const std::vector<std::string>& homes = book ? found.AddressBookHomes : found.CalendarHomes;
    if (found.OfKind(book ? TCollectionKind::AddressBook : TCollectionKind::Calendar).empty()) {
      // With a home set, the writes make a collection of their own there and say so themselves.
      const TVerdict none = NotApplicable(std::string("the walk found no ") + (book ? "address book" : "calendar") +
                                          " (discover.home-set)");
      // The family's selected checks would otherwise end without a result. Those of its write
      // group are passed over when there is a home set; without one they are reported here too.
      for (const TCheckInfo& check : CheckCatalogue())
        if (CheckFamily(check.Id) == family && run.Selected(check.Id) &&
            !(!homes.empty() && CheckGroup(check.Id) == std::string(family) + ".write"))
          run.Report(check.Id, run.Url(), none, {});
    }
    // With n at 1 the text reads "1 more calendar was left out", with 3 "3 more calendars were
    // left out". The note is hung on the privilege check's id, as it needs some check to appear
    // under.
    const std::size_t n = leftOut[book ? 0 : 1];
    const std::string id = std::string(family) + ".access.current-user-privilege-set";
    if (n > 0 && run.Selected(id))
      run.Report(id, homes.empty() ? run.Url() : homes.front(),
                 NotApplicable(std::to_string(n) + " more " + (book ? "address book" : "calendar") +
                               (n == 1 ? " was" : "s were") + " left out: at most " +
                               std::to_string(kDavCollectionLimit) + " of each kind are checked"),
                 {});
  }
  // By reference, so that the properties read here also reach the caller in found. Stopped is
  // asked before each collection, to send no further requests once the run has ended.
  for (TDavCollection& c : found.Collections) {
    if (run.Stopped()) break;
    const TFetch& props = run.Propfind("0", CollectionPropsBody(), c.Url);
    ReadProperties(props, c);
    CollectionReadChecks(run, c, props);
  }
  // With no calendar found, the loop above has already reported the scheduling and delegation
  // checks as not applicable, and calling this as well would give them a second result.
  if (calendars && !found.OfKind(TCollectionKind::Calendar).empty() && !run.Stopped())
    SchedulingChecks(run, found, autoSchedule);
  return found;
}

}  // namespace halvorn::checks

// The address book and calendar writes' shared steps: their collection, the
// PUT of a resource of the run's own, its DELETE, and the counters and
// reports that show a client what changed.
#include "servercheck/dav_write.h"

#include "servercheck/dav_groups.h"

namespace halvorn::checks {

const TDavKind kAddressBookKind{TCollectionKind::AddressBook,
                                "carddav.write.",
                                "MKCOL",
                                kCardDavNs,
                                "addressbook",
                                "RFC 5689 section 3, RFC 6352 section 6.3.1",
                                ".vcf",
                                "text/vcard; charset=utf-8"};
const TDavKind kCalendarKind{TCollectionKind::Calendar,
                             "caldav.write.",
                             "MKCALENDAR",
                             kCalDavNs,
                             "calendar",
                             "RFC 4791 section 5.3.1",
                             ".ics",
                             "text/calendar; charset=utf-8"};

namespace {

std::string MakeBody(const TDavKind& kind) {
  const std::string name = "<D:displayname>Halvorn check, removed at the end of the run</D:displayname>";
  if (kind.Kind == TCollectionKind::AddressBook)
    return std::string(kXmlHead) + "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCardDavNs) +
           "\"><D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>" + name +
           "</D:prop></D:set></D:mkcol>\r\n";
  return std::string(kXmlHead) + "<C:mkcalendar xmlns:D=\"DAV:\" xmlns:C=\"" + std::string(kCalDavNs) +
         "\"><D:set><D:prop>" + name +
         "<C:supported-calendar-component-set><C:comp name=\"VEVENT\"/><C:comp name=\"VTODO\"/>"
         "</C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>\r\n";
}

std::string KindBody() {
  return PropfindBody(
      "<D:prop><D:resourcetype/><D:supported-report-set/><C:supported-calendar-component-set "
      "xmlns:C=\"" +
      std::string(kCalDavNs) + "\"/><A:supported-address-data xmlns:A=\"" + std::string(kCardDavNs) + "\"/></D:prop>");
}

bool IsKind(const TFetch& f, const std::string& url, const TDavKind& kind) {
  const TPropfindResponse* self = SelfResponse(f, url);
  const TPropfindProperty* type = self != nullptr ? self->Found(QName(kDavNs, "resourcetype")) : nullptr;
  return type != nullptr && type->Contains(QName(kind.Ns, kind.Type));
}

// supported-report-set names sync-collection.
bool OffersSync(const TFetch& f, const std::string& url) {
  const TPropfindResponse* self = SelfResponse(f, url);
  const TPropfindProperty* set = self != nullptr ? self->Found(QName(kDavNs, "supported-report-set")) : nullptr;
  return set != nullptr && set->Contains(QName(kDavNs, "sync-collection"));
}

// supported-address-data's versions of text/vcard ("3.0", "4.0").
std::vector<std::string> CardVersions(const TFetch& f, const std::string& url) {
  std::vector<std::string> versions;
  const TPropfindResponse* self = SelfResponse(f, url);
  const TPropfindProperty* set = self != nullptr ? self->Found(QName(kCardDavNs, "supported-address-data")) : nullptr;
  if (set == nullptr) return versions;
  for (const TPropfindElement& e : set->Elements)
    if (e.Name == QName(kCardDavNs, "address-data-type") && LowerCase(e.Attribute("content-type")) == "text/vcard")
      versions.push_back(e.Attribute("version"));
  return versions;
}

std::vector<std::string> Components(const TFetch& f, const std::string& url) {
  std::vector<std::string> names;
  const TPropfindResponse* self = SelfResponse(f, url);
  const TPropfindProperty* set =
      self != nullptr ? self->Found(QName(kCalDavNs, "supported-calendar-component-set")) : nullptr;
  if (set == nullptr) return names;
  for (const TPropfindElement& e : set->Elements)
    if (e.Name == QName(kCalDavNs, "comp")) names.push_back(UpperCase(e.Attribute("name")));
  return names;
}

// The first collection of the kind the user named for the writes.
std::string NamedCollection(TCheckRun& run, const TDavKind& kind, std::vector<const TFetch*>& fetches) {
  for (std::string url : run.Request().ScratchIn) {
    if (!url.ends_with('/')) url += '/';
    const TFetch& f = run.Fetch("PROPFIND", url, {"Depth: 0"}, KindBody());
    fetches.push_back(&f);
    if (IsKind(f, url, kind)) return url;
  }
  return {};
}

// Draws a free name under the home set and makes the collection there.
TVerdict MakeCollection(TCheckRun& run, const TDavKind& kind, std::string home, TDavScratch& s) {
  const std::string rule(kind.Rule);
  if (!home.ends_with('/')) home += '/';
  for (int attempt = 0; attempt < kScratchTries && !run.Stopped(); ++attempt) {
    const std::string url = home + std::string(kScratchStem) + TCheckRun::RandomHex() + "/";
    const TFetch& probe = run.Fetch("PROPFIND", url, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"));
    s.Fetches.push_back(&probe);
    if (std::optional<TVerdict> p = run.AnswerProblem(probe)) return *p;
    const bool free = TCheckRun::Absent(probe);
    if (!free && (probe.Status() == 207 || Success(probe.Status()))) continue;  // taken: draw another
    if (!free)
      return Fail(probe.Question + " answers " + Code(probe.Status()) + ": expected 404 for a free name",
                  "RFC 4918 section 9.1");
    run.ClaimCollection(url);
    const TFetch& make = run.Send(std::string(kind.Method), url, {}, MakeBody(kind), kXmlType);
    s.Fetches.push_back(&make);
    // Without an answer it may have been made: the cleanup asks.
    if (Success(make.Status()) || (!make.Answer.Answered && make.Refused.empty())) run.NoteMade(url);
    if (std::optional<TVerdict> p = run.AnswerProblem(make)) return *p;
    const std::string came =
        std::string(kind.Method) + " of a new " + CollectionKindName(kind.Kind) + " answers " + Code(make.Status());
    if (make.Status() == 403 || make.Status() == 405 || make.Status() == 501)
      return Warn(came + ": the server makes none for this user, so clients cannot add one", rule);
    if (!Success(make.Status())) return Fail(came + ": expected 201 Created", rule);
    const TFetch& check = run.Ask("PROPFIND", url, {"Depth: 0"}, KindBody());
    s.Fetches.push_back(&check);
    if (std::optional<TVerdict> p = run.ListingProblem(check, "RFC 4918 section 9.1")) return *p;
    if (!IsKind(check, url, kind))
      return Fail(came + " but PROPFIND then shows no " + std::string(kind.Type) + " in its resourcetype", rule);
    s.Url = url;
    s.Components = Components(check, url);
    s.CardVersions = CardVersions(check, url);
    s.SyncOffered = OffersSync(check, url);
    if (make.Status() != 201) return Warn(came + ": expected 201 Created; it is there all the same", rule);
    return Ok(came + " and PROPFIND shows it as " + CollectionKindName(kind.Kind), rule);
  }
  return run.Stopped() ? NotApplicable("cancelled")
                       : Fail("every name drawn for the run's " + CollectionKindName(kind.Kind) + " was taken", rule);
}

// The multistatus's own sync-token, before or after the responses: the
// text of the first sync-token element outside every response.
std::string TopLevelSyncToken(std::string_view body) {
  bool inResponse = false;
  for (std::size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    const bool end = at + 1 < body.size() && body[at + 1] == '/';
    const std::size_t from = at + (end ? 2 : 1);
    const std::size_t to = body.find_first_of(" \t\r\n/>", from);
    if (to == std::string_view::npos) return {};
    std::string_view name = body.substr(from, to - from);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (name == "response") {
      inResponse = !end;
      continue;
    }
    if (name != "sync-token" || end || inResponse) continue;
    const std::size_t close = body.find('>', to);
    if (close == std::string_view::npos || body[close - 1] == '/') return {};
    const std::size_t text = body.find('<', close);
    if (text == std::string_view::npos) return {};
    std::string token = Trim(body.substr(close + 1, text - close - 1));
    for (std::size_t amp; (amp = token.find("&amp;")) != std::string::npos;) token.replace(amp, 5, "&");
    return token;
  }
  return {};
}

std::string EscapedXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

bool Gone(std::uint32_t status) { return status == 404 || status == 410; }

}  // namespace

std::string LastSegment(std::string_view url) {
  std::string path = PathKey(url);
  return path.substr(path.rfind('/') + 1);
}

void ReportAll(TCheckRun& run, std::span<const std::string_view> ids, const std::string& target,
               const TVerdict& verdict, const std::vector<const TFetch*>& fetches) {
  for (const std::string_view id : ids) run.Report(id, target, verdict, fetches);
}

TDavScratch PrepareDavScratch(TCheckRun& run, const TDavKind& kind, const TDavCollections& found,
                              std::span<const std::string_view> ids) {
  TDavScratch s;
  if (run.NotDav()) {
    ReportAll(run, ids, run.Url(), NotApplicable(run.NotDavReason()), {&run.Options(), &run.Allprop("0")});
    return s;
  }
  if (!run.Request().Write) {
    ReportAll(run, ids, run.Url(), NotApplicable("needs --write"), {});
    return s;
  }
  std::vector<std::string> homes =
      kind.Kind == TCollectionKind::AddressBook ? found.AddressBookHomes : found.CalendarHomes;
  // A collection given alone: the run's own is made beside it.
  if (homes.empty() && found.Given)
    for (const TDavCollection* c : found.OfKind(kind.Kind)) {
      std::string parent = c->Url.substr(0, c->Url.find_first_of("?#", run.Origin().size()));
      if (parent.ends_with('/')) parent.pop_back();
      homes.push_back(parent.substr(0, parent.rfind('/') + 1));
    }
  const std::string kindName = CollectionKindName(kind.Kind);
  std::string target = homes.empty() ? run.Url() : homes.front();
  if (!homes.empty()) {
    s.Made = MakeCollection(run, kind, homes.front(), s);
    if (!s.Url.empty()) {
      run.Report(ids.front(), s.Url, s.Made, s.Fetches);
      return s;
    }
  } else {
    s.Made = NotApplicable("the run found no " + kindName + " home set to make one in");
  }
  std::vector<const TFetch*> named;
  const std::string collection = NamedCollection(run, kind, named);
  s.Fetches.insert(s.Fetches.end(), named.begin(), named.end());
  if (!collection.empty()) {
    s.Url = collection;
    s.Named = true;
    const TFetch& f = *named.back();
    s.Components = Components(f, collection);
    s.CardVersions = CardVersions(f, collection);
    s.SyncOffered = OffersSync(f, collection);
    s.Made.Text += "; the checks write in " + collection + " (--scratch-in), only resources of the run's own";
    run.Report(ids.front(), target, s.Made, s.Fetches);
    return s;
  }
  s.Why = "the run has no " + kindName + " to write in";
  if (!run.Request().ScratchIn.empty())
    s.Why += ": --scratch-in names no " + kindName;
  else if (!homes.empty())
    s.Why += ": name one of yours with --scratch-in";
  run.Report(ids.front(), target, s.Made, s.Fetches);
  ReportAll(run, ids.subspan(1), target, NotApplicable(s.Why + " (" + std::string(ids.front()) + ")"), s.Fetches);
  return s;
}

std::string AnswerEtag(const TFetch& put) {
  if (!Success(put.Status())) return {};
  const std::string etag = Trim(put.Header("ETag").value_or(""));
  return IsEntityTag(etag) ? etag : std::string();
}

const TFetch& PutResource(TCheckRun& run, const TDavScratch& scratch, const TDavKind& kind, const std::string& url,
                          const std::string& body, TLineList lines) {
  if (scratch.Named && !run.Claimed(url)) run.ClaimResource(url);
  const TFetch& put = run.Send("PUT", url, std::move(lines), body, kind.DataType);
  if (Success(put.Status()) || (!put.Answer.Answered && put.Refused.empty())) run.NoteMade(url, AnswerEtag(put));
  return put;
}

TVerdict PutNewVerdict(TCheckRun& run, const TFetch& put, const TFetch* get, std::string_view what) {
  constexpr const char* kRule = "RFC 9110 sections 9.3.4 and 13.1.2";
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  const std::string came = "PUT of " + std::string(what) + " with If-None-Match: * answers " + Code(put.Status());
  if (put.Status() == 412)
    return Fail(came + " for a name that did not exist: the server refuses new resources", kRule);
  if (!Success(put.Status())) {
    std::string why = Trim(put.Answer.Body.substr(0, 200));
    return Fail(came + ": expected 201 Created" + (why.empty() ? "" : " (it says: " + why + ")"), kRule);
  }
  std::string validator;
  if (const std::string etag = AnswerEtag(put); !etag.empty()) {
    validator = "with the ETag " + etag;
  } else if (get != nullptr) {
    if (std::optional<TVerdict> p = run.AnswerProblem(*get)) return *p;
    if (get->Status() != 200)
      return Fail(came + " without an ETag, and GET of it then answers " + Code(get->Status()) + ": expected 200",
                  kRule);
    validator = "without an ETag; GET then gives it back";
  }
  if (put.Status() != 201) return Warn(came + ": expected 201 Created for a new resource; " + validator, kRule);
  return Ok(came + " " + validator, kRule);
}

TVerdict PreconditionVerdict(TCheckRun& run, const TFetch& put, std::string_view what, std::string rule) {
  if (std::optional<TVerdict> p = run.AnswerProblem(put)) return *p;
  const std::string came = std::string(what) + " answers " + Code(put.Status());
  if (put.Status() == 412) return Ok(came, std::move(rule));
  if (Success(put.Status()))
    return Fail(came +
                    ": it was written over; expected 412, so that a client never overwrites a change it has not "
                    "seen",
                std::move(rule));
  return Fail(came + ": expected 412 Precondition Failed", std::move(rule));
}

TDeleted DeleteResource(TCheckRun& run, const std::string& url, const std::string& etag, bool named) {
  constexpr const char* kRule = "RFC 4918 section 9.6";
  TDeleted d;
  TLineList lines;
  std::string match = etag;
  if (match.empty()) {
    // Never a resource changed since it was read: its ETag of now.
    const TFetch& now = run.Ask("PROPFIND", url, {"Depth: 0"}, PropfindBody("<D:prop><D:getetag/></D:prop>"));
    const TPropfindResponse* self = SelfResponse(now, url);
    const TPropfindProperty* tag = self != nullptr ? self->Found(QName(kDavNs, "getetag")) : nullptr;
    if (tag != nullptr && IsEntityTag(tag->Text)) match = tag->Text;
    if (match.empty() && named) {
      d.Get = &now;
      d.Verdict = NotApplicable(
          "the server gives the resource no ETag, and in a collection of the user's the run "
          "deletes only with If-Match");
      return d;
    }
  }
  if (!match.empty()) lines.push_back("If-Match: " + match);
  d.Delete = &run.Send("DELETE", url, lines);
  d.Get = &run.Ask("GET", url);
  const std::string ifMatch = match.empty() ? "" : " with If-Match";
  if (std::optional<TVerdict> p = run.AnswerProblem(*d.Delete))
    d.Verdict = *p;
  else if (!Success(d.Delete->Status()))
    d.Verdict =
        Fail("DELETE" + ifMatch + " of the resource answers " + Code(d.Delete->Status()) + ": expected 204 No Content",
             kRule);
  else if (std::optional<TVerdict> q = run.AnswerProblem(*d.Get))
    d.Verdict = *q;
  else if (!Gone(d.Get->Status()))
    d.Verdict = Fail("DELETE" + ifMatch + " answers " + Code(d.Delete->Status()) + " but GET then answers " +
                         Code(d.Get->Status()) + ": expected 404 Not Found",
                     kRule);
  else
    d.Verdict = Ok(
        "DELETE" + ifMatch + " answers " + Code(d.Delete->Status()) + " and GET then answers " + Code(d.Get->Status()),
        kRule);
  return d;
}

TCounter ReadCtag(TCheckRun& run, const std::string& collection) {
  TCounter c;
  c.Fetch =
      &run.Ask("PROPFIND", collection, {"Depth: 0"},
               PropfindBody("<D:prop><CS:getctag xmlns:CS=\"" + std::string(kCalendarServerNs) + "\"/></D:prop>"));
  const TPropfindResponse* self = SelfResponse(*c.Fetch, collection);
  const TPropfindProperty* tag = self != nullptr ? self->Found(QName(kCalendarServerNs, "getctag")) : nullptr;
  if (tag != nullptr) c.Value = tag->Text;
  return c;
}

TVerdict CtagVerdict(const std::vector<TCounter>& ctags, const std::vector<std::string>& writes) {
  constexpr const char* kRule = "CalendarServer getctag (caldav-ctag-03 section 4.1)";
  if (ctags.empty() || ctags.front().Value.empty())
    return NotApplicable("the collection gives no getctag: clients poll sync-token or the ETags instead");
  for (std::size_t i = 1; i < ctags.size() && i <= writes.size(); ++i) {
    if (ctags[i].Value.empty()) return Fail("getctag is gone after " + writes[i - 1], kRule);
    if (ctags[i].Value == ctags[i - 1].Value)
      return Fail("getctag stays " + Quoted(ctags[i].Value) + " after " + writes[i - 1] +
                      ": clients that poll it miss the change",
                  kRule);
  }
  return Ok("getctag changed after each of the " + std::to_string(ctags.size() - 1) + " writes", kRule);
}

bool TSync::Lists(const std::string& url, int status) const {
  for (const auto& [href, s] : Listed)
    if (SameResource(href, url) && (status == 404 ? Gone(s) : Success(s))) return true;
  return false;
}

TSync SyncCollection(TCheckRun& run, const std::string& collection, const std::string& token) {
  TSync s;
  const std::string tokenElement =
      token.empty() ? "<D:sync-token/>" : "<D:sync-token>" + EscapedXml(token) + "</D:sync-token>";
  s.Fetch = &run.Ask("REPORT", collection, {"Depth: 0"},
                     std::string(kXmlHead) + "<D:sync-collection xmlns:D=\"DAV:\">" + tokenElement +
                         "<D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>\r\n");
  if (std::optional<TVerdict> p = run.AnswerProblem(*s.Fetch)) {
    s.Problem = p;
  } else if (s.Fetch->Status() != 207 || !s.Fetch->Listed) {
    s.Problem = Fail(s.Fetch->Question + " answers " + Code(s.Fetch->Status()) +
                         (s.Fetch->Status() == 207 ? " whose body cannot be read" : ": expected 207 Multi-Status"),
                     "RFC 6578 section 3.2");
  }
  if (s.Problem) return s;
  for (const TPropfindResponse& r : s.Fetch->Listing.Responses)
    s.Listed[ResolveHref(collection, r.Href)] = r.Status != 0 ? r.Status : 200;
  s.Token = TopLevelSyncToken(s.Fetch->Answer.Body);
  return s;
}

TVerdict SyncVerdict(bool offered, const TSync& first, const TSync& afterPut, const TSync& afterDelete,
                     const std::string& put) {
  constexpr const char* kRule = "RFC 6578 sections 3.2 and 3.5";
  const std::string name = LastSegment(put);
  if (first.Problem && !offered)
    return NotApplicable("the collection's supported-report-set names no sync-collection, and " +
                         first.Fetch->Question + " answers " + Code(first.Fetch->Status()));
  if (first.Problem) return *first.Problem;
  if (first.Token.empty()) return Fail("sync-collection with an empty token answers with no sync-token", kRule);
  // One step: the write, then the REPORT with the token from before it.
  const auto step = [&](const TSync& before, const TSync& after, std::string_view write, int status,
                        std::string_view loss) -> std::optional<TVerdict> {
    const std::string done = "after the " + std::string(write) + " of " + name + ", sync-collection ";
    if (after.Problem) return after.Problem;
    if (!after.Lists(put, status))
      return Fail(done + "with the token before it does not list " + name + (status == 404 ? " with 404" : "") +
                      ": clients that sync " + std::string(loss),
                  kRule);
    if (after.Token.empty() || after.Token == before.Token)
      return Fail(done + "gives " + (after.Token.empty() ? "no token" : "the same token " + Quoted(after.Token)),
                  kRule);
    return std::nullopt;
  };
  if (std::optional<TVerdict> v = step(first, afterPut, "PUT", 200, "miss new resources")) return *v;
  if (std::optional<TVerdict> v = step(afterPut, afterDelete, "DELETE", 404, "keep a deleted resource")) return *v;
  return Ok("sync-collection lists " + name +
                " after its PUT, then with 404 after its DELETE, with a new token each "
                "time",
            kRule);
}

void DeleteAndSync(TCheckRun& run, const TDavScratch& scratch, std::string_view deleteId, std::string_view syncId,
                   const std::string& url, const std::string& etag, const TFetch* put, const TSync& first,
                   const TSync& afterPut, TCounters& counters, std::string_view what) {
  const TDeleted del = DeleteResource(run, url, etag, scratch.Named);
  run.Report(deleteId, url, del.Verdict, {del.Delete, del.Get});
  if (del.Delete == nullptr) {
    run.Report(syncId, scratch.Url, NotApplicable("the run deleted nothing (" + std::string(deleteId) + ")"),
               {first.Fetch, put, afterPut.Fetch});
    return;
  }
  if (Success(del.Delete->Status())) {
    counters.Ctags.push_back(ReadCtag(run, scratch.Url));
    counters.Writes.push_back("the DELETE of " + std::string(what));
  }
  const TSync afterDelete = SyncCollection(run, scratch.Url, afterPut.Token);
  run.Report(syncId, scratch.Url, SyncVerdict(scratch.SyncOffered, first, afterPut, afterDelete, url),
             {first.Fetch, put, afterPut.Fetch, del.Delete, afterDelete.Fetch});
}

bool TListed::Lists(const std::string& url) const {
  return std::ranges::any_of(Hrefs, [&](const std::string& h) { return SameResource(h, url); });
}

TListed Report(TCheckRun& run, const std::string& collection, const std::string& body, std::string_view dataName) {
  TListed l;
  l.Fetch = &run.Ask("REPORT", collection, {"Depth: 1"}, body);
  if (std::optional<TVerdict> p = run.AnswerProblem(*l.Fetch)) {
    l.Problem = p;
    return l;
  }
  if (l.Fetch->Status() != 207 || !l.Fetch->Listed) {
    l.Problem = Fail(l.Fetch->Question + " answers " + Code(l.Fetch->Status()) +
                         (l.Fetch->Status() == 207 ? " whose body cannot be read" : ": expected 207 Multi-Status"),
                     "RFC 4918 section 14.16");
    return l;
  }
  for (const TPropfindResponse& r : l.Fetch->Listing.Responses) {
    const std::string href = ResolveHref(collection, r.Href);
    if (SameResource(href, collection) || (r.Status != 0 && !Success(r.Status))) continue;
    l.Hrefs.push_back(href);
    if (const TPropfindProperty* data = dataName.empty() ? nullptr : r.Found(dataName)) l.Data[href] = data->Text;
  }
  return l;
}

}  // namespace halvorn::checks

// The read-only battery: OPTIONS, PROPFIND, GET and HEAD on the URL and
// its members, each answer fetched once, when the first check that needs it
// runs, and every check that rests on it keeps its exchanges. With Write,
// the write groups run after it, inside the run's scratch collection.
#include "servercheck/check_run.h"
#include "servercheck/dav_groups.h"
#include "servercheck/dav_write.h"
#include "servercheck/write_groups.h"

namespace halvorn {

namespace {

using namespace checks;

// Serves twice, as the property NamedBody asks for last and as the root element of the report
// ReportChecks sends. Both checks rest on no server knowing the name, so it must not become a real
// property or report.
constexpr std::string_view kUnknownLocal = "no-such-property";
// Broken in two ways: text stands before the first tag, and that tag is not closed. A server that
// answers this with a listing cannot have parsed it.
constexpr std::string_view kNotXml = "this body is not XML: <propfind";

// The live properties asked for by name, and the unknown one after them.
constexpr std::string_view kLiveProperties[] = {"resourcetype",   "getetag",      "getlastmodified", "getcontentlength",
                                                "getcontenttype", "creationdate", "displayname"};

// The fragment uses the prefixes D and H without declaring them, so they have to be bound by what
// PropfindBody puts around it. NamedVerdict looks for the same names under kDavNs and kCheckNs; a
// property added to kLiveProperties is asked for here and demanded there at once.
std::string NamedBody() {
  std::string props = "<D:prop>";
  for (const std::string_view name : kLiveProperties) props += "<D:" + std::string(name) + "/>";
  return PropfindBody(props + "<H:" + std::string(kUnknownLocal) + "/></D:prop>");
}

// all_of is true for an empty range, hence the separate test for emptiness. A sign or a blank is
// refused as well: "12" passes, "+12" and "12 " do not.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A resource of the Depth: 1 listing that the per-resource checks look at.
struct TResource {
  // The href of the response already resolved against the checked URL, so that it can be fetched
  // and compared as it stands.
  std::string Url;
  // Borrowed from the listing of the Named("1") answer, so that fetch has to outlive the resource.
  const TPropfindResponse* Response = nullptr;
  bool Collection = false;
  bool Self = false;
};

// Runs the checks group by group. A group asks for the answers it needs, hands them to a verdict
// function that only judges, and passes the verdict to Report with the exchanges it rests on. The
// verdict functions share an order: first AnswerProblem or ListingProblem for an answer that
// cannot be used, then the check's own rule, with the success text last. Since groups ask for the
// same answers again, a request has to be worded the same way in each of them to be shared.
class TBattery : public TCheckRun {
 public:
  using TCheckRun::TCheckRun;

  // OPTIONS goes first, whatever groups are selected, because its answer decides whether there is
  // a server to check. The result is moved out at the end, so Run is good for one call per object.
  TServerCheckResult Run() {
    const TFetch& options = Options();
    Result().Server = options.Header("Server").value_or("");
    Result().Dav = options.Header("DAV").value_or("");
    // The Stopped test keeps a cancel during OPTIONS from being reported as a server that cannot
    // be reached. Such a run goes on to the loop below, leaves it at the first test and still
    // reaches the cleanup.
    if (!Stopped() && !options.Answer.Answered) {
      // Nothing answers there: every check would say the same.
      Result().Failure = options.Answer.Failure;
      // The dereference relies on AnswerProblem having a verdict for a fetch that got no answer.
      const TVerdict unreachable = *AnswerProblem(options);
      for (const TCheckInfo& check : CheckCatalogue()) {
        // The address books' and calendars' groups are said only when asked for: nothing shows they are there.
        const std::string family = CheckFamily(check.Id);
        // A check outside the webdav family must be selected and have its family named as well. Of
        // those that pass, only webdav.options.dav-class carries the failure itself; the others
        // are marked not applicable, so one outage counts once.
        if (!Selected(check.Id) || (family != "webdav" && !FamilyNamed(family))) continue;
        Report(check.Id, Url(),
               check.Id == "webdav.options.dav-class"
                   ? unreachable
                   : NotApplicable("the server could not be reached: " + unreachable.Text),
               {&options});
      }
      // Leaves without the cleanup below: OPTIONS is the only request sent so far, so there is
      // nothing to remove. The move is needed because Result() gives a reference, which would
      // otherwise be copied.
      return std::move(Result());
    }
    // The order here is the order of the run. DavReadChecks has to stand before the two entries
    // that end in .write, because it fills dav_, from which WritesKind decides; moved behind them,
    // it would leave both without a collection and they would do nothing. The read groups also
    // come before those that change the server, so they see it as it was.
    const std::pair<std::string_view, std::function<void()>> groups[] = {
        {"options", [this] { OptionsChecks(); }},
        {"props", [this] { PropsChecks(); }},
        {"live", [this] { LiveChecks(); }},
        {"multistatus", [this] { MultistatusChecks(); }},
        {"get", [this] { GetChecks(); }},
        {"report", [this] { ReportChecks(); }},
        {"errors", [this] { ErrorChecks(); }},
        {"", [this] { dav_ = DavReadChecks(*this); }},
        {"basic", [this] { BasicWriteChecks(*this); }},
        {"copy", [this] { CopyWriteChecks(*this); }},
        {"proppatch", [this] { PropertyWriteChecks(*this); }},
        {"locks", [this] { LockChecks(*this); }},
        {"conditional", [this] { ConditionalChecks(*this); }},
        {"carddav.write",
         [this] {
           if (WritesKind(TCollectionKind::AddressBook)) CardDavWriteChecks(*this, dav_);
         }},
        {"caldav.write",
         [this] {
           if (WritesKind(TCollectionKind::Calendar)) CalDavWriteChecks(*this, dav_);
         }},
    };
    // An entry without a group decides for itself what it runs.
    for (const auto& [group, checks] : groups) {
      // Asked again before each group, so a cancel drops the groups that are left but not the
      // cleanup after the loop.
      if (Stopped()) break;
      if (group.empty() || GroupSelected(group)) checks();
    }
    // Whatever ended the run: the end, a cancel, a failure on the way.
    Cleanup();
    CleanupClaims();
    return std::move(Result());
  }

 private:
  // The same depth gives the same request. The props, live, multistatus and get groups all rely on
  // this one, and changing its body changes what each of them judges.
  const TFetch& Named(std::string_view depth) { return Propfind(depth, NamedBody(), Url()); }

  TDavCollections dav_;  // what the walk found, for the write groups

  // The address book and calendar writes, where the walk found the kind;
  // where it found none, the read checks said so for the whole family.
  bool WritesKind(TCollectionKind kind) const {
    // A home is enough even when no collection of the kind was found in it, and so is a collection
    // without a known home. Before DavReadChecks has run both are empty and the answer is no.
    const auto& homes = kind == TCollectionKind::AddressBook ? dav_.AddressBookHomes : dav_.CalendarHomes;
    return !homes.empty() || !dav_.OfKind(kind).empty();
  }

  // ---- options --------------------------------------------------------

  void OptionsChecks() {
    const TFetch& o = Options();
    const std::optional<TVerdict> problem = AnswerProblem(o);
    // Empty when the header is absent and also when it names nothing; the code below treats the
    // two alike.
    const std::vector<std::string> dav = ListMembers(o.Header("DAV").value_or(""));
    if (problem) {
      Report("webdav.options.dav-class", Url(), *problem, {&o});
      Report("webdav.options.allow", Url(), NotApplicable("OPTIONS got no usable answer (webdav.options.dav-class)"),
             {&o});
    } else {
      const TVerdict classes = DavClassVerdict(o, dav);
      // Without a DAV header the verdict rests on a PROPFIND as well.
      Report("webdav.options.dav-class", Url(), classes, {&o, dav.empty() ? &Allprop("0") : nullptr});
      // The second argument makes PROPFIND in Allow a demand only where a DAV header was sent.
      // Without one, any Allow header passes here, and the missing class is left to the check
      // before.
      Report("webdav.options.allow", Url(), AllowVerdict(o, !dav.empty()), {&o});
    }
    const std::string star = Origin() + "/*";
    // Asked whatever became of the OPTIONS on the URL itself, since a server may answer one and
    // not the other.
    const TFetch& s = Fetch("OPTIONS", star);
    TVerdict verdict;
    // The verdict falls by status: 200 passes, a refusal such as 404 only warns, and the rest,
    // such as 301 or 500, fails.
    if (std::optional<TVerdict> p = AnswerProblem(s))
      verdict = *p;
    else if (Success(s.Status()))
      verdict = Ok("OPTIONS * answers " + Code(s.Status()) + ": the server answers for itself as a whole",
                   "RFC 9110 section 9.3.7");
    else if (s.Status() >= 400 && s.Status() < 500)
      verdict = Warn("OPTIONS * answers " + Code(s.Status()) +
                         ": expected 200 with the server's options; clients that probe the server this way learn "
                         "nothing",
                     "RFC 9110 section 9.3.7");
    else
      verdict = Fail("OPTIONS * answers " + Code(s.Status()) + ": expected 200, or a refusal in 4xx",
                     "RFC 9110 section 9.3.7");
    Report("webdav.options.server-wide", star, verdict, {&s});
  }

  TVerdict DavClassVerdict(const TFetch& o, const std::vector<std::string>& dav) {
    constexpr const char* kRule = "RFC 4918 sections 10.1 and 18.1";
    if (!Success(o.Status()))
      return Fail("OPTIONS answers " + Code(o.Status()) +
                      ": expected 200 with a DAV header naming class 1; clients cannot see that the URL does WebDAV",
                  kRule);
    // Both ways out of this branch fail. The PROPFIND only decides what the user is told: with 207
    // the server does WebDAV but hides it from clients that ask OPTIONS first, with another status
    // the URL does not do WebDAV at all.
    if (dav.empty()) {
      const TFetch& p = Allprop("0");
      if (p.Status() == 207)
        return Fail(
            "OPTIONS has no DAV header, yet PROPFIND answers 207: expected DAV: 1; clients that ask OPTIONS "
            "first take it for no WebDAV server",
            kRule);
      return Fail(
          "OPTIONS has no DAV header and PROPFIND answers " + Code(p.Status()) + ": the URL is not served by WebDAV",
          kRule);
    }
    const std::string header = o.Header("DAV").value_or("");
    // The class must be a member of its own: "1, 2" passes, while a header of "2" alone fails even
    // though it claims a higher class.
    if (!HasMember(dav, "1"))
      return Fail("DAV: " + header + " does not name class 1: expected 1, which every WebDAV resource claims", kRule);
    return Ok("DAV: " + header + ": class 1 is claimed", kRule);
  }

  TVerdict AllowVerdict(const TFetch& o, bool dav) {
    constexpr const char* kRule = "RFC 9110 section 10.2.1, RFC 4918 section 9.1";
    const std::optional<std::string> allow = o.Header("Allow");
    if (!allow)
      return Warn("OPTIONS answers without Allow: expected the methods the URL supports; clients cannot see them",
                  kRule);
    if (dav && !HasMember(ListMembers(*allow), "PROPFIND"))
      return Fail("Allow: " + *allow + " lacks PROPFIND, which every WebDAV resource supports", kRule);
    return Ok("Allow: " + *allow, kRule);
  }

  // ---- props ----------------------------------------------------------

  void PropsChecks() {
    if (SkippedWithoutDav("props")) return;
    constexpr const char* kRule = "RFC 4918 section 9.1";
    // Two depths with three questions each make six reports, and the infinite depth adds a
    // seventh. The flag one picks both the shape that is demanded and the id reported, so the two
    // cannot drift apart.
    for (const std::string_view depth : {"0", "1"}) {
      const bool one = depth == "1";
      const TFetch& all = Allprop(depth);
      TVerdict v;
      // The shape is judged before the content because the later branches read the listing:
      // WithoutResourcetype walks it and ResponsesText counts on at least one response. The next
      // two questions keep the same order.
      if (std::optional<TVerdict> p = ListingShapeProblem(all, one))
        v = *p;
      else if (const TPropfindResponse* bare = WithoutResourcetype(all))
        v = Fail(all.Question + " gives no resourcetype for " + bare->Href +
                     ": expected every live property RFC 4918 defines",
                 kRule);
      else
        v = Ok(all.Question + " answers 207 for " + ResponsesText(all), kRule);
      Report(one ? "webdav.props.allprop-depth1" : "webdav.props.allprop-depth0", Url(), v, {&all});

      const TFetch& names = Propname(depth);
      if (std::optional<TVerdict> p = ListingShapeProblem(names, one))
        v = *p;
      else
        v = PropnameVerdict(names);
      Report(one ? "webdav.props.propname-depth1" : "webdav.props.propname-depth0", Url(), v, {&names});

      const TFetch& named = Named(depth);
      if (std::optional<TVerdict> p = ListingShapeProblem(named, one))
        v = *p;
      else
        v = NamedVerdict(named);
      Report(one ? "webdav.props.named-depth1" : "webdav.props.named-depth0", Url(), v, {&named});
    }
    // The verdict and the exchange list both call Infinity. Whichever is evaluated first sends the
    // request, and the other gets the kept answer.
    Report("webdav.props.depth-infinity", Url(), InfinityVerdict(), {&Infinity()});
  }

  // No value means the listing can be judged further. At Depth: 0 there must be exactly one
  // response and it must be for the URL; at Depth: 1 DepthOneProblem decides instead.
  std::optional<TVerdict> ListingShapeProblem(const TFetch& f, bool depthOne) const {
    if (std::optional<TVerdict> p = ListingProblem(f, "RFC 4918 section 9.1")) return p;
    if (depthOne) return DepthOneProblem(f);
    if (f.Listing.Responses.size() != 1)
      return Fail(f.Question + " answers " + std::to_string(f.Listing.Responses.size()) +
                      " responses: expected one, for the URL itself",
                  "RFC 4918 section 9.1");
    // The count test above is what makes Responses[0] valid. The href is resolved first because a
    // server may send a path alone where the checked URL is absolute.
    if (!SameResource(ResolveHref(Url(), f.Listing.Responses[0].Href), Url()))
      return Fail(f.Question + " answers for " + f.Listing.Responses[0].Href + ": expected the URL itself",
                  "RFC 4918 section 9.1");
    return std::nullopt;
  }

  // Returns the first response that lacks the property, so that the verdict can name it. The
  // pointer aims into the listing of f; null means that none lacks it.
  static const TPropfindResponse* WithoutResourcetype(const TFetch& f) {
    for (const TPropfindResponse& r : f.Listing.Responses)
      if (r.Found(QName(kDavNs, "resourcetype")) == nullptr) return &r;
    return nullptr;
  }

  static std::string ResponsesText(const TFetch& f) {
    const std::size_t n = f.Listing.Responses.size();
    // Expects at least one response, since n - 1 would wrap around at zero. One gives "the URL",
    // two give "the URL and 1 member", four give "the URL and 3 members".
    return n == 1 ? "the URL" : "the URL and " + std::to_string(n - 1) + (n == 2 ? " member" : " members");
  }

  TVerdict PropnameVerdict(const TFetch& f) const {
    constexpr const char* kRule = "RFC 4918 section 9.1";
    std::size_t names = 0;
    for (const TPropfindResponse& r : f.Listing.Responses) {
      if (r.Properties.empty())
        return Fail(f.Question + " names no property of " + r.Href + ": expected at least the live ones", kRule);
      for (const TPropfindProperty& p : r.Properties) {
        // A value may be text or child elements, as in resourcetype with a collection inside, so
        // both have to be empty for a property to count as named only.
        if (!p.Text.empty() || !p.Elements.empty())
          return Fail(f.Question + " gives the value of " + p.Name + " for " + r.Href +
                          ": expected the names alone, as empty elements",
                      kRule);
      }
      // Counts names per resource, not distinct ones: three resources with five properties each
      // give 15 in the text.
      names += r.Properties.size();
    }
    return Ok(
        f.Question + " names " + std::to_string(names) + " properties of " + ResponsesText(f) + ", values left out",
        kRule);
  }

  TVerdict NamedVerdict(const TFetch& f) const {
    constexpr const char* kRule = "RFC 4918 section 9.1";
    const std::string unknown = QName(kCheckNs, kUnknownLocal);
    for (const TPropfindResponse& r : f.Listing.Responses) {
      for (const std::string_view live : kLiveProperties) {
        const std::string name = QName(kDavNs, live);
        // Looks for the name alone and ignores the status, so a property answered with 404 counts
        // as answered. Only one that the response does not mention at all fails here.
        if (std::ranges::none_of(r.Properties, [&](const TPropfindProperty& p) { return p.Name == name; }))
          return Fail(f.Question + " leaves out " + std::string(live) + " for " + r.Href +
                          ": expected every property asked for, found or with 404",
                      kRule);
      }
      // The unknown property is held to more than the live ones: it must be mentioned, and its
      // status must be 404. A server that leaves it out fails just as one that answers 200 for it
      // does. The first resource that breaks a rule ends the check.
      const auto it = std::ranges::find_if(r.Properties, [&](const TPropfindProperty& p) { return p.Name == unknown; });
      if (it == r.Properties.end())
        return Fail(f.Question + " leaves out the property no server has for " + r.Href +
                        ": expected it in a propstat with 404 Not Found",
                    kRule);
      if (it->Status != 404)
        return Fail(f.Question + " answers " + Code(static_cast<std::uint32_t>(it->Status)) +
                        " for the property no server has on " + r.Href + ": expected 404 Not Found",
                    kRule);
    }
    return Ok(
        f.Question + " answers every property asked for on " + ResponsesText(f) + "; the one no server has with 404",
        kRule);
  }

  // Asks for a single property, which keeps the answer small when the server walks the whole tree.
  const TFetch& Infinity() { return Propfind("infinity", PropfindBody("<D:prop><D:resourcetype/></D:prop>"), Url()); }

  TVerdict InfinityVerdict() {
    constexpr const char* kRule = "RFC 4918 section 9.1";
    const TFetch& f = Infinity();
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    // Has to come before ListingProblem: a body cut at the limit stops in the middle of its XML,
    // and parsing it would blame the server for the cut.
    if (f.Status() == 207 && f.Answer.Failure == TFailureKind::BodyTooLarge)
      return Warn(f.Question + " answers 207 with more than 16 MiB; the read stopped there, so the rest is unchecked",
                  kRule);
    if (f.Status() == 207) {
      if (std::optional<TVerdict> p = ListingProblem(f, kRule)) return *p;
      return Ok(f.Question + " answers 207 with " + std::to_string(f.Listing.Responses.size()) + " responses", kRule);
    }
    if (f.Status() == 403) {
      // Searches the raw body for the element's local name, so it matches under whatever namespace
      // prefix the server chose.
      if (f.Answer.Body.find("propfind-finite-depth") != std::string::npos)
        return Ok(f.Question + " is refused with 403 and DAV:propfind-finite-depth, as documented", kRule);
      return Warn(f.Question +
                      " is refused with 403 but without DAV:propfind-finite-depth: expected that precondition, so "
                      "that clients know to ask Depth: 1 instead",
                  kRule);
    }
    return Fail(f.Question + " answers " + Code(f.Status()) + ": expected 207, or 403 with DAV:propfind-finite-depth",
                kRule);
  }

  // ---- live properties ------------------------------------------------

  // The URL and its first members, from the Depth: 1 answer for the live
  // properties; empty with the reason when that answer cannot be used.
  std::vector<TResource> Resources(std::string& reason) {
    // The same answer the props group judges. When it cannot be used, the reason points to that
    // check, so the fault itself is reported there and the callers only mark theirs as not
    // applicable.
    const TFetch& f = Named("1");
    std::vector<TResource> resources;
    if (std::optional<TVerdict> p = ListingProblem(f, "")) {
      reason = "the Depth: 1 answer for the live properties cannot be used (webdav.props.named-depth1): " + p->Text;
      return resources;
    }
    std::set<std::string> seen;
    for (const TPropfindResponse& r : f.Listing.Responses) {
      TResource resource{ResolveHref(Url(), r.Href), &r, false, false};
      resource.Self = SameResource(resource.Url, Url());
      // An href outside the URL is dropped before the insert, and a repeated one after it, so
      // neither takes up a member's place. Both are judged in the multistatus group, not here.
      if ((!resource.Self && !Inside(resource.Url)) || !seen.insert(PathKey(resource.Url)).second) continue;
      const TPropfindProperty* type = r.Found(QName(kDavNs, "resourcetype"));
      // The trailing slash decides only where the server gave no resourcetype; ResourcetypeVerdict
      // fails that resource anyway, but the other checks still need to know whether to GET it.
      resource.Collection = type != nullptr ? type->Contains(QName(kDavNs, "collection")) : resource.Url.ends_with('/');
      // The URL goes to the front wherever the server lists it. The limit has one place more for
      // it, so with the URL listed first exactly kCheckMemberLimit members follow. The loop runs
      // on past the limit because the URL may still come.
      if (resource.Self)
        resources.insert(resources.begin(), resource);
      else if (resources.size() < kCheckMemberLimit + 1)
        resources.push_back(resource);
    }
    return resources;
  }

  void LiveChecks() {
    if (SkippedWithoutDav("live")) return;
    std::string reason;
    const std::vector<TResource> resources = Resources(reason);
    const TFetch& listing = Named("1");
    constexpr std::string_view kIds[] = {"webdav.live.resourcetype", "webdav.live.getetag",
                                         "webdav.live.getlastmodified", "webdav.live.getcontentlength",
                                         "webdav.live.creationdate"};
    if (resources.empty()) {
      for (const std::string_view id : kIds) Report(id, Url(), NotApplicable(reason), {&listing});
      return;
    }
    // A resource was kept, so there is at least one response and the subtraction cannot wrap. This
    // counts all that the server listed, not just those kept under the limit.
    const std::size_t members = listing.Listing.Responses.size() - 1;
    for (const TResource& r : resources) Report(kIds[0], r.Url, ResourcetypeVerdict(r, members), {&listing});
    // One loop per check keeps the reports of a check together. A collection is not fetched and
    // passes a null get, which GetHeader and the verdicts take as no answer to compare with. For a
    // file, this loop and the next two share one GET.
    for (const TResource& r : resources) {
      const TFetch* get = r.Collection ? nullptr : &Get(r.Url);
      Report(kIds[1], r.Url, EtagVerdict(r, get), {&listing, get});
    }
    for (const TResource& r : resources) {
      const TFetch* get = r.Collection ? nullptr : &Get(r.Url);
      Report(kIds[2], r.Url, LastModifiedVerdict(r, get), {&listing, get});
    }
    for (const TResource& r : resources) {
      const TFetch* get = r.Collection ? nullptr : &Get(r.Url);
      Report(kIds[3], r.Url, ContentLengthVerdict(r, get), {&listing, get});
    }
    for (const TResource& r : resources) Report(kIds[4], r.Url, CreationdateVerdict(r), {&listing});
  }

  static const TPropfindProperty* Live(const TResource& r, std::string_view name) {
    return r.Response->Found(QName(kDavNs, name));
  }

  // The header of a GET that was answered 2xx; none otherwise.
  static std::optional<std::string> GetHeader(const TFetch* get, std::string_view name) {
    // The headers of an error answer describe the error page, not the file, so they must not be
    // compared with its properties.
    if (get == nullptr || !Success(get->Status())) return std::nullopt;
    return get->Header(name);
  }

  static TVerdict ResourcetypeVerdict(const TResource& r, std::size_t members) {
    constexpr const char* kRule = "RFC 4918 section 15.9";
    const TPropfindProperty* type = Live(r, "resourcetype");
    if (type == nullptr)
      return Fail("no resourcetype: expected one on every resource; clients cannot tell a collection from a file",
                  kRule);
    // Only the URL itself is judged by its members, since nothing below the others was listed. The
    // property is known to be there by now, so Collection reflects what it says and not a trailing
    // slash.
    if (r.Self && members > 0 && !r.Collection)
      return Fail("lists " + std::to_string(members) +
                      " members, yet its resourcetype names no DAV:collection: expected a collection",
                  kRule);
    return Ok(r.Collection ? "resourcetype names a DAV:collection" : "resourcetype is empty: a plain resource", kRule);
  }

  static TVerdict EtagVerdict(const TResource& r, const TFetch* get) {
    constexpr const char* kRule = "RFC 4918 section 15.6";
    const TPropfindProperty* etag = Live(r, "getetag");
    // Without the property the verdict depends on what GET shows: an ETag there proves that the
    // server has one and holds it back, which fails; no ETag, or no usable GET, only warns.
    if (etag == nullptr) {
      if (r.Collection) return NotApplicable("a collection needs no getetag, and none is given");
      if (const std::optional<std::string> header = GetHeader(get, "ETag"))
        return Fail(
            "no getetag, yet GET gives ETag " + *header + ": expected getetag on every resource that has an ETag",
            kRule);
      return Warn(
          "no getetag, and GET gives no ETag: clients cannot tell a changed file from an unchanged one "
          "without downloading it",
          kRule);
    }
    if (!IsEntityTag(etag->Text))
      return Fail("getetag is " + Quoted(etag->Text) + ": expected an entity tag in quotes, such as \"abc\"",
                  "RFC 4918 section 15.6, RFC 9110 section 8.8.3");
    const std::optional<std::string> header = GetHeader(get, "ETag");
    // Compares the text as it stands, so W/"a" against "a" counts as a difference. Without a
    // header to compare, as for a collection, the right form alone is enough to pass.
    if (header && *header != etag->Text)
      return Fail("getetag is " + etag->Text + " but GET gives ETag " + *header + ": expected the same entity tag",
                  kRule);
    return Ok("getetag " + etag->Text + (header ? ", the ETag GET gives" : ""), kRule);
  }

  static TVerdict LastModifiedVerdict(const TResource& r, const TFetch* get) {
    constexpr const char* kRule = "RFC 4918 section 15.7, RFC 9110 section 5.6.7";
    const TPropfindProperty* date = Live(r, "getlastmodified");
    // The GET's date serves only to tell a property held back from one the server does not have.
    // When the property is given, its form is judged and not whether it equals that date.
    if (date == nullptr) {
      if (r.Collection) return NotApplicable("no getlastmodified is given for this collection, which needs none");
      if (const std::optional<std::string> header = GetHeader(get, "Last-Modified"))
        return Fail("no getlastmodified, yet GET gives Last-Modified: " + *header +
                        ": expected getlastmodified on every resource that has a Last-Modified",
                    kRule);
      return Warn("no getlastmodified: clients cannot tell when the file changed", kRule);
    }
    if (!ImfFixdate(date->Text))
      return Fail("getlastmodified is " + Quoted(date->Text) +
                      ": expected an HTTP date such as \"Sun, 06 Nov 1994 08:49:37 GMT\"",
                  kRule);
    return Ok("getlastmodified " + date->Text + ", an HTTP date", kRule);
  }

  static TVerdict ContentLengthVerdict(const TResource& r, const TFetch* get) {
    constexpr const char* kRule = "RFC 4918 section 15.4";
    const TPropfindProperty* length = Live(r, "getcontentlength");
    if (length == nullptr) {
      if (r.Collection) return NotApplicable("a collection needs no getcontentlength, and none is given");
      if (const std::optional<std::string> header = GetHeader(get, "Content-Length"))
        return Fail("no getcontentlength, yet GET gives Content-Length: " + *header +
                        ": expected getcontentlength on every resource that has one",
                    kRule);
      return Warn("no getcontentlength: clients cannot show the file's size", kRule);
    }
    // Must come before the comparison further down, which is between texts and not numbers: "0012"
    // would pass here and then differ from "12".
    if (!AllDigits(length->Text))
      return Fail("getcontentlength is " + Quoted(length->Text) + ": expected a number of bytes", kRule);
    // What a GET of a collection sends is not its length in any defined sense, so a well-formed
    // number is all that is asked of it.
    if (r.Collection) return Ok("getcontentlength " + length->Text, kRule);
    if (get == nullptr || !Success(get->Status()))
      return NotApplicable("the GET that measures the body answers " + Code(get ? get->Status() : 0) +
                           ", so getcontentlength " + length->Text + " cannot be compared");
    std::string measured = std::to_string(get->BodySize);
    std::string how = "GET sends " + measured + " bytes";
    // When the read stopped at the limit, the full length was not measured. The Content-Length the
    // server announced stands in for it, and the text says so.
    if (get->Answer.Failure == TFailureKind::BodyTooLarge) {
      measured = get->Header("Content-Length").value_or("?");
      how = "GET's body passed 16 MiB, and its Content-Length is " + measured;
    }
    if (measured != length->Text)
      return Fail("getcontentlength is " + length->Text + " but " + how + ": expected the body's length", kRule);
    return Ok("getcontentlength " + length->Text + ", the length of the body GET sends", kRule);
  }

  static TVerdict CreationdateVerdict(const TResource& r) {
    constexpr const char* kRule = "RFC 4918 section 15.1, RFC 3339 section 5.6";
    const TPropfindProperty* date = Live(r, "creationdate");
    // The one live property here whose absence is no fault even for a file.
    if (date == nullptr) return NotApplicable("the server gives no creationdate, which is optional");
    if (!IsRfc3339DateTime(date->Text))
      return Fail("creationdate is " + Quoted(date->Text) +
                      ": expected an RFC 3339 date-time such as \"1997-12-01T17:42:21-08:00\"",
                  kRule);
    return Ok("creationdate " + date->Text + ", an RFC 3339 date-time", kRule);
  }

  // ---- multistatus ----------------------------------------------------

  std::vector<const TFetch*> DepthOneListings() { return {&Allprop("1"), &Propname("1"), &Named("1")}; }

  void MultistatusChecks() {
    if (SkippedWithoutDav("multistatus")) return;
    // Six answers: three questions at two depths. They are the requests of the props group, so
    // this group sends them itself only when that group did not run.
    std::vector<const TFetch*> all = {&Allprop("0"), &Propname("0"), &Named("0")};
    const std::vector<const TFetch*> depthOne = DepthOneListings();
    all.insert(all.end(), depthOne.begin(), depthOne.end());

    int bodies = 0;
    std::optional<TVerdict> broken;
    for (const TFetch* f : all) {
      // An answer of another status is left to the props checks, and a cut body could not be
      // well-formed through no fault of the server's.
      if (f->Status() != 207 || f->Answer.Failure == TFailureKind::BodyTooLarge) continue;
      // Counted before the test for an earlier fault, so the number covers each 207 that was read
      // whole. With four such answers of which the second and third are broken, bodies is 4 and
      // broken tells of the second.
      ++bodies;
      if (broken) continue;
      if (!f->Listed)
        broken = Fail("the 207 answer to " + f->Question + " is not well-formed: " + f->Listing.Error,
                      "RFC 4918 section 14.16");
      else if (f->Listing.Responses.empty())
        broken = Fail("the 207 answer to " + f->Question + " holds no DAV:response: expected one per resource",
                      "RFC 4918 section 14.16");
    }
    Report("webdav.multistatus.well-formed", Url(),
           broken ? *broken
           : bodies > 0
               ? Ok(std::to_string(bodies) + " answers of 207, each well-formed XML with DAV:response elements",
                    "RFC 4918 sections 13 and 14.16")
               : NotApplicable("no PROPFIND was answered with 207 (webdav.props)"),
           all);

    std::vector<const TFetch*> readable;
    // The two href checks need a parsed listing, but one is enough: with propname unreadable they
    // judge allprop and the named properties alone, and their texts then speak of 2 answers.
    for (const TFetch* f : depthOne)
      if (f->Listed) readable.push_back(f);
    if (readable.empty()) {
      const char* reason = "no Depth: 1 answer could be read (webdav.props.allprop-depth1)";
      Report("webdav.multistatus.hrefs-inside", Url(), NotApplicable(reason), depthOne);
      Report("webdav.multistatus.href-once", Url(), NotApplicable(reason), depthOne);
      return;
    }
    Report("webdav.multistatus.hrefs-inside", Url(), HrefsInsideVerdict(readable), readable);
    Report("webdav.multistatus.href-once", Url(), HrefOnceVerdict(readable), readable);
  }

  TVerdict HrefsInsideVerdict(const std::vector<const TFetch*>& listings) const {
    for (const TFetch* f : listings) {
      for (const TPropfindResponse& r : f->Listing.Responses) {
        const std::string href = ResolveHref(Url(), r.Href);
        // The URL itself is tested apart from its members. Resolving first lets "/a/b" and the
        // same address written in full come out alike.
        if (!SameResource(href, Url()) && !Inside(href))
          return Fail(f->Question + " lists " + r.Href + ", outside the URL: expected hrefs of the URL and its members",
                      "RFC 4918 section 9.1");
      }
    }
    return Ok("every href of the " + std::to_string(listings.size()) + " Depth: 1 answers lies inside the URL",
              "RFC 4918 section 9.1");
  }

  TVerdict HrefOnceVerdict(const std::vector<const TFetch*>& listings) const {
    for (const TFetch* f : listings) {
      // A fresh set for each answer: the same href in the allprop and the propname answer is
      // expected, and only a repeat within one answer is a fault.
      std::set<std::string> seen;
      for (const TPropfindResponse& r : f->Listing.Responses) {
        const std::string href = ResolveHref(Url(), r.Href);
        // The origin is part of the key because hrefs outside the URL are not filtered out here;
        // the same path on two hosts is no repeat.
        if (!seen.insert(OriginText(href) + PathKey(href)).second)
          return Fail(f->Question + " answers for " + r.Href + " more than once: expected each href once",
                      "RFC 4918 section 14.24");
      }
    }
    return Ok("each href is answered once in the " + std::to_string(listings.size()) + " Depth: 1 answers",
              "RFC 4918 section 14.24");
  }

  // ---- GET and HEAD ---------------------------------------------------

  // The file the GET checks use: the first among the members, or the URL
  // itself when it is no collection. Empty with the reason when there is none.
  std::string FirstFile(std::string& reason) {
    if (NotDav()) {
      // Nothing lists the members; a URL that names a file is the file.
      if (!PathKey(Url()).ends_with('/') && !Url().ends_with('/')) return Url();
      reason = NotDavReason();
      return {};
    }
    std::vector<TResource> resources = Resources(reason);
    // Resources puts the URL first, so a checked URL that is itself a file is chosen before
    // anything else.
    for (const TResource& r : resources)
      if (!r.Collection) return r.Url;
    // With no resources at all, reason already holds what Resources wrote about the listing and
    // must not be overwritten.
    if (!resources.empty()) reason = "the URL and its members hold no file to GET";
    return {};
  }

  void GetChecks() {
    constexpr std::string_view kIds[] = {"webdav.get.head-agrees", "webdav.get.validators", "webdav.get.if-none-match",
                                         "webdav.get.if-modified-since", "webdav.get.range"};
    std::string reason;
    const std::string file = FirstFile(reason);
    if (file.empty()) {
      for (const std::string_view id : kIds) Report(id, Url(), NotApplicable(reason), {&Named("1")});
      return;
    }
    const TFetch& get = Get(file);
    const TFetch& head = Fetch("HEAD", file);
    // Reported before the GET is judged, because HeadVerdict deals with a failed GET itself: a
    // HEAD and a GET that both answer 404 still agree on the status.
    Report(kIds[0], file, HeadVerdict(get, head), {&head, &get});

    const std::optional<std::string> etag = get.Header("ETag");
    const std::optional<std::string> modified = get.Header("Last-Modified");
    const std::optional<TVerdict> problem = AnswerProblem(get);
    if (problem || !Success(get.Status())) {
      const TVerdict v = problem
                             ? *problem
                             : Fail(get.Question + " answers " + Code(get.Status()) + ": expected 200 with the file",
                                    "RFC 9110 section 9.3.1");
      Report(kIds[1], file, v, {&get});
      // A failed GET is told once, under webdav.get.validators. The loop starts at 2 because the
      // entries 0 and 1 have been reported by then; an id added to kIds must keep those two in
      // front.
      for (std::size_t i = 2; i < std::size(kIds); ++i)
        Report(kIds[i], file, NotApplicable("GET of the file fails (webdav.get.validators)"), {&get});
      return;
    }
    Report(kIds[1], file, ValidatorsVerdict(etag, modified), {&get});

    // A tag of the wrong form has already failed in ValidatorsVerdict. Sending it back would test
    // how the server parses its own mistake and not whether it handles the condition.
    if (!etag || !IsEntityTag(*etag)) {
      Report(kIds[2], file, NotApplicable("GET gives no ETag to send back (webdav.get.validators)"), {&get});
    } else {
      // The tag goes back exactly as it came, so an unchanged file has to match it and the right
      // answer is 304.
      const TFetch& f = Get(file, {"If-None-Match: " + *etag});
      Report(kIds[2], file, ConditionalVerdict(f, true), {&get, &f});
    }
    if (!modified || !ImfFixdate(*modified)) {
      Report(kIds[3], file, NotApplicable("GET gives no Last-Modified date to send back (webdav.get.validators)"),
             {&get});
    } else {
      const TFetch& f = Get(file, {"If-Modified-Since: " + *modified});
      Report(kIds[3], file, ConditionalVerdict(f, false), {&get, &f});
    }
    // Both ends of a byte range are inclusive, so 0-0 asks for one byte, the first.
    const TFetch& range = Get(file, {"Range: bytes=0-0"});
    Report(kIds[4], file, RangeVerdict(get, range), {&get, &range});
  }

  TVerdict HeadVerdict(const TFetch& get, const TFetch& head) const {
    constexpr const char* kRule = "RFC 9110 section 9.3.2";
    if (std::optional<TVerdict> p = AnswerProblem(head)) return *p;
    if (std::optional<TVerdict> p = AnswerProblem(get)) return *p;
    // Ends the check at once: with different statuses the headers describe different answers, and
    // listing their differences would say nothing more.
    if (head.Status() != get.Status())
      return Fail(
          "HEAD answers " + Code(head.Status()) + " and GET " + Code(get.Status()) + ": expected the same status",
          kRule);
    std::string differ;
    for (const std::string_view name : {"Content-Type", "Content-Length", "ETag", "Last-Modified"}) {
      const std::optional<std::string> h = head.Header(name);
      const std::optional<std::string> g = get.Header(name);
      // A HEAD may leave out the length it would send.
      if (name == "Content-Length" && !h) continue;
      // A header that both leave out counts as equal, one that only one side sends as a
      // difference. All differences are gathered into one text, such as ETag (HEAD none, GET "a"),
      // Last-Modified (...), so a single run shows them all.
      if (h != g)
        differ += (differ.empty() ? "" : ", ") + std::string(name) + " (HEAD " + h.value_or("none") + ", GET " +
                  g.value_or("none") + ")";
    }
    if (!differ.empty()) return Fail("HEAD and GET differ in " + differ + ": expected the head GET would send", kRule);
    return Ok("HEAD and GET agree on the status, Content-Type, Content-Length, ETag and Last-Modified", kRule);
  }

  static TVerdict ValidatorsVerdict(const std::optional<std::string>& etag,
                                    const std::optional<std::string>& modified) {
    constexpr const char* kRule = "RFC 9110 sections 8.8.2 and 8.8.3";
    // A wrong form is judged before a missing header, so a malformed ETag fails even where a good
    // Last-Modified stands beside it. After that, both missing fails and one missing only warns.
    if (etag && !IsEntityTag(*etag))
      return Fail("GET gives ETag: " + *etag + ": expected an entity tag in quotes", "RFC 9110 section 8.8.3");
    if (modified && !ImfFixdate(*modified))
      return Fail("GET gives Last-Modified: " + *modified + ": expected an HTTP date", "RFC 9110 section 5.6.7");
    if (!etag && !modified)
      return Fail(
          "GET gives neither ETag nor Last-Modified: clients and caches cannot ask whether the file "
          "changed and download it whole every time",
          kRule);
    if (!etag) return Warn("GET gives Last-Modified but no ETag: changes within a second go unseen", kRule);
    if (!modified) return Warn("GET gives an ETag but no Last-Modified", kRule);
    return Ok("GET gives ETag " + *etag + " and Last-Modified " + *modified, kRule);
  }

  TVerdict ConditionalVerdict(const TFetch& f, bool entityTag) const {
    const char* rule = entityTag ? "RFC 9110 sections 13.1.2 and 15.4.5" : "RFC 9110 sections 13.1.3 and 15.4.5";
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    if (f.Status() == 304) return Ok(f.Question + " answers 304 Not Modified", rule);
    const std::string came = f.Question + " answers " + Code(f.Status());
    if (f.Status() == 200) {
      const std::string text = came + ": expected 304 Not Modified; clients download the unchanged file again";
      // The flag sets how much a full answer matters, besides the rule that is quoted: a 200 to
      // If-None-Match fails, a 200 to If-Modified-Since only warns. A status other than 200 and
      // 304 fails for both.
      return entityTag ? Fail(text, rule) : Warn(text, rule);
    }
    return Fail(came + ": expected 304 Not Modified", rule);
  }

  TVerdict RangeVerdict(const TFetch& get, const TFetch& range) const {
    constexpr const char* kRule = "RFC 9110 sections 14.2 and 15.3.7";
    if (std::optional<TVerdict> p = AnswerProblem(range)) return *p;
    const std::string& whole = get.Answer.Body;  // its start
    // When cut is set, the whole file and its size are unknown, so the tests below drop the
    // comparisons that need them and keep those on the first byte.
    const bool cut = get.Answer.Failure == TFailureKind::BodyTooLarge;
    if (range.Status() == 206) {
      const std::string contentRange = range.Header("Content-Range").value_or("none");
      const std::string size = cut ? "" : std::to_string(get.BodySize);
      const bool rangeRight = contentRange.starts_with("bytes 0-0/") &&
                              (cut || contentRange == "bytes 0-0/" + size || contentRange == "bytes 0-0/*");
      if (!rangeRight)
        return Fail("Range: bytes=0-0 answers 206 with Content-Range: " + contentRange + ": expected bytes 0-0/" +
                        (cut ? "the length" : size),
                    kRule);
      // The order matters: the two tests in front make sure that both bodies have a first byte
      // before the last one reads it. They also fail a 206 for an empty file, which has no byte 0
      // to send.
      if (range.BodySize != 1 || whole.empty() || range.Answer.Body[0] != whole[0])
        return Fail("Range: bytes=0-0 answers 206 with " + std::to_string(range.BodySize) +
                        " bytes: expected the file's first byte alone",
                    kRule);
      return Ok("Range: bytes=0-0 answers 206 with the first byte and Content-Range: " + contentRange, kRule);
    }
    if (range.Status() == 200) {
      // A server may ignore Range and send everything, but then it must be the same file. The
      // sizes are compared besides the bytes, and neither when GET's body was cut.
      if (!cut && (range.BodySize != get.BodySize || range.Answer.Body != whole))
        return Fail("Range: bytes=0-0 answers 200 with a body other than GET's: expected 206, or the whole file",
                    kRule);
      return Ok("Range: bytes=0-0 answers 200 with the whole file: ranges are not offered, which is allowed", kRule);
    }
    // Right only for an empty file, where no byte satisfies the range; for a file with content the
    // same 416 falls through to the failure below.
    if (range.Status() == 416 && whole.empty() && !cut)
      return Ok("Range: bytes=0-0 of an empty file answers 416, as it must", kRule);
    return Fail("Range: bytes=0-0 answers " + Code(range.Status()) + ": expected 206 with the first byte, or 200",
                kRule);
  }

  // ---- REPORT ---------------------------------------------------------

  void ReportChecks() {
    constexpr const char* kId = "webdav.report.unsupported";
    constexpr const char* kRule = "RFC 3253 section 3.6";
    if (SkippedWithoutDav("report")) return;
    const TFetch& o = Options();
    // An Allow header that lacks REPORT settles the matter without a request. Without any Allow
    // header nothing is known, so the report is sent and its status decides.
    if (const std::optional<std::string> allow = o.Header("Allow");
        allow && !HasMember(ListMembers(*allow), "REPORT")) {
      Report(kId, Url(), NotApplicable("the server does not offer REPORT (Allow: " + *allow + ")"), {&o});
      return;
    }
    const TFetch& f = Fetch("REPORT", Url(), {"Depth: 0"},
                            std::string(kXmlHead) + "<H:" + std::string(kUnknownLocal) + " xmlns:H=\"" +
                                std::string(kCheckNs) + "\"/>\r\n");
    TVerdict v;
    const std::string came = "REPORT for a report no server has answers " + Code(f.Status());
    // The order of the branches carries the meaning: 405, 501 and the documented 403 must be taken
    // out before the range of 4xx, which would turn them into warnings. What is left, a success
    // above all, fails.
    if (std::optional<TVerdict> p = AnswerProblem(f))
      v = *p;
    else if (f.Status() == 405 || f.Status() == 501)
      v = NotApplicable("the server does not offer REPORT: " + came);
    else if (f.Status() == 403 && f.Answer.Body.find("supported-report") != std::string::npos)
      v = Ok(came + " with DAV:supported-report, as documented", kRule);
    else if (f.Status() >= 400 && f.Status() < 500)
      v = Warn(came + ": expected 403 with DAV:supported-report, so that clients learn the report is not there", kRule);
    else
      v = Fail(came + ": expected 403 with DAV:supported-report; clients take the answer for the report's", kRule);
    Report(kId, Url(), v, {&o, &f});
  }

  // ---- errors ---------------------------------------------------------

  std::string AbsentUrl() const {
    const std::string& url = Url();
    const std::size_t cut = url.find_first_of("?#", url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
    std::string base = url.substr(0, cut);
    return base.substr(0, base.rfind('/') + 1) + std::string(kAbsentName);
  }

  void ErrorChecks() {
    constexpr std::string_view kPropfindIds[] = {"webdav.errors.propfind-not-xml", "webdav.errors.missing-propfind"};
    // Only the two checks listed in kPropfindIds depend on WebDAV. The GET of an absent name below
    // makes sense on a plain web server too and runs either way.
    if (!SkippedWithoutDav("errors", kPropfindIds)) PropfindErrorChecks();
    const TFetch& get = Get(AbsentUrl());
    Report("webdav.errors.missing-get", AbsentUrl(), MissingVerdict(get, "GET"), {&get});
  }

  void PropfindErrorChecks() {
    const TFetch& notXml = Fetch("PROPFIND", Url(), {"Depth: 0"}, std::string(kNotXml));
    TVerdict v;
    // Only 400 passes. Another refusal, such as 415, warns because the client still learns that
    // the request was bad; a 207 or a 500 fails.
    if (std::optional<TVerdict> p = AnswerProblem(notXml))
      v = *p;
    else if (notXml.Status() == 400)
      v = Ok("PROPFIND with a body that is not XML is refused with 400", "RFC 4918 section 8.2");
    else if (notXml.Status() >= 400 && notXml.Status() < 500)
      v = Warn("PROPFIND with a body that is not XML answers " + Code(notXml.Status()) + ": expected 400 Bad Request",
               "RFC 4918 section 8.2");
    else
      v = Fail("PROPFIND with a body that is not XML answers " + Code(notXml.Status()) +
                   ": expected 400 Bad Request; the server acts on a request it cannot have read",
               "RFC 4918 section 8.2");
    Report("webdav.errors.propfind-not-xml", Url(), v, {&notXml});

    const std::string absent = AbsentUrl();
    // Needs the same absent name as the GET check, or the two reports would not speak of the same
    // resource.
    const TFetch& propfind = Propfind("0", PropfindBody("<D:allprop/>"), absent);
    Report("webdav.errors.missing-propfind", absent, MissingVerdict(propfind, "PROPFIND"), {&propfind});
  }

  TVerdict MissingVerdict(const TFetch& f, std::string_view method) const {
    constexpr const char* kRule = "RFC 9110 section 15.5.5";
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    const std::string came = std::string(method) + " of a name that does not exist answers " + Code(f.Status());
    // Gone says as clearly as Not Found that nothing is there. A success gets a text of its own,
    // because it misleads clients more than a wrong error such as 403 or 500 does.
    if (f.Status() == 404 || f.Status() == 410) return Ok(came, kRule);
    if (Success(f.Status()))
      return Fail(came + ": expected 404 Not Found; clients take the resource for one that exists", kRule);
    return Fail(came + ": expected 404 Not Found", kRule);
  }
};

}  // namespace

// Each call gets a TBattery of its own, so what the walk stored in dav_ does not reach the next
// run. The object ends with this statement; the result has been moved out of it by then.
TServerCheckResult RunServerCheck(const TServerCheckRequest& request) { return TBattery(request).Run(); }

}  // namespace halvorn

// The principal's side of calendars: where invitations arrive and leave
// (RFC 6638) when the server schedules, and whom the user acts for.
#include "servercheck/check_run.h"
#include "servercheck/dav_groups.h"

namespace halvorn::checks {

namespace {

// Judges the principal's scheduling and delegation from one Depth 0 PROPFIND. SchedulingChecks
// first sees to it that a group is wanted and a principal was read, then hands the first principal
// to TScheduling. Its Run reads the answer and passes the inbox and outbox to BoxCheck, which
// follows each href with a PROPFIND of its own. Results from the class go through its Report,
// which drops unselected ids. The fetches are held by reference across later requests, so what
// Propfind returns has to stay valid while the checks run.
constexpr std::string_view kInboxId = "caldav.scheduling.schedule-inbox-url";
constexpr std::string_view kOutboxId = "caldav.scheduling.schedule-outbox-url";
constexpr std::string_view kAddressId = "caldav.scheduling.calendar-user-address-set";
constexpr std::string_view kProxyId = "caldav.delegation.calendar-proxy";

// One request serves the four ids. The CAL and CS prefixes are declared by DavPropfindBody, so a
// property in another namespace needs its prefix added there first.
std::string PrincipalBody() {
  return DavPropfindBody(
      "<CAL:schedule-inbox-URL/><CAL:schedule-outbox-URL/><CAL:calendar-user-address-set/>"
      "<CS:calendar-proxy-read-for/><CS:calendar-proxy-write-for/>");
}

// Two hrefs "/a/" and "/b/" give "/a/, /b/": the separator is left out while the text is still
// empty.
std::string Listed(const std::vector<std::string>& hrefs) {
  if (hrefs.empty()) return "no one";
  std::string out;
  for (const std::string& h : hrefs) out += (out.empty() ? "" : ", ") + h;
  return out;
}

class TScheduling {
 public:
  TScheduling(TCheckRun& run, std::string principal) : run_(run), principal_(std::move(principal)) {}

  // An unusable answer settles the four ids at once. A server without auto-schedule settles three
  // of them, and delegation is judged either way because it does not hang on the DAV header.
  void Run(bool autoSchedule) {
    const TFetch& f = run_.Propfind("0", PrincipalBody(), principal_);
    if (std::optional<TVerdict> p = run_.ListingProblem(f, "RFC 4918 section 9.1");
        p || SelfResponse(f, principal_) == nullptr) {
      // When p is empty the listing itself was fine but no response could be matched to the
      // principal, so the text is built from the question instead. Not applicable rather than
      // failed: nothing was learned about scheduling.
      const TVerdict why = NotApplicable("the principal's PROPFIND cannot be used: " +
                                         (p ? p->Text : f.Question + " answers for no other resource"));
      for (const std::string_view id : {kInboxId, kOutboxId, kAddressId, kProxyId}) Report(id, why, {&f});
      return;
    }
    // Cannot be null here, since the return above took that case. It points into f's listing.
    const TPropfindResponse& r = *SelfResponse(f, principal_);
    if (!autoSchedule) {
      const TVerdict why =
          NotApplicable("the DAV header names no calendar-auto-schedule: the server does not schedule");
      for (const std::string_view id : {kInboxId, kOutboxId, kAddressId}) Report(id, why, {&f});
    } else {
      BoxCheck(kInboxId, f, r, "schedule-inbox-URL", "schedule-inbox", "RFC 6638 section 2.2.1",
               "clients cannot receive invitations");
      BoxCheck(kOutboxId, f, r, "schedule-outbox-URL", "schedule-outbox", "RFC 6638 section 2.1.1",
               "clients cannot send invitations or ask for free-busy time");
      constexpr const char* kRule = "RFC 6638 section 2.4.1";
      const TPropfindProperty* set = r.Found(QName(kCalDavNs, "calendar-user-address-set"));
      // A property that is present but holds no href counts as missing, because an empty set names
      // no address either.
      Report(kAddressId,
             set == nullptr || set->Hrefs.empty()
                 ? Fail("the DAV header names calendar-auto-schedule but the principal gives no "
                        "calendar-user-address-set: clients cannot tell which attendee is the user",
                        kRule)
                 : Ok("calendar-user-address-set: " + Listed(set->Hrefs), kRule),
             {&f});
    }
    constexpr const char* kProxyRule = "CalendarServer's delegation (caldav-proxy-02 section 5.3)";
    const TPropfindProperty* read = r.Found(QName(kCalendarServerNs, "calendar-proxy-read-for"));
    const TPropfindProperty* write = r.Found(QName(kCalendarServerNs, "calendar-proxy-write-for"));
    // One of the two properties is enough for a result. With "/a/" to read and the write property
    // absent, the text says the user reads the calendars of /a/ and writes those of "no one (not
    // offered)"; a property present but empty gives plain "no one".
    if (read == nullptr && write == nullptr)
      Report(kProxyId, NotApplicable("the principal offers no calendar-proxy-read-for or -write-for"), {&f});
    else
      Report(kProxyId,
             Ok("the user reads the calendars of " + (read ? Listed(read->Hrefs) : "no one (not offered)") +
                    " and writes those of " + (write ? Listed(write->Hrefs) : "no one (not offered)"),
                kProxyRule),
             {&f});
  }

 private:
  // An empty target stands for the principal; BoxCheck passes the box's URL once it has one.
  void Report(std::string_view id, TVerdict v, std::vector<const TFetch*> fetches, std::string target = {}) {
    if (run_.Selected(id)) run_.Report(id, target.empty() ? principal_ : std::move(target), std::move(v), fetches);
  }

  // A box the principal names: there, on the same origin, and of its type.
  void BoxCheck(std::string_view id, const TFetch& f, const TPropfindResponse& r, std::string_view property,
                std::string_view type, const char* rule, std::string_view without) {
    const TPropfindProperty* p = r.Found(QName(kCalDavNs, property));
    if (p == nullptr || p->Hrefs.empty()) {
      Report(id,
             Fail("the DAV header names calendar-auto-schedule but the principal gives no " + std::string(property) +
                      ": " + std::string(without),
                  rule),
             {&f});
      return;
    }
    // The first href alone is followed. It may be a bare path, so it is resolved against the
    // principal before its origin can be compared.
    const std::string box = ResolveHref(principal_, p->Hrefs.front());
    // Has to come before the PROPFIND below, or the request would go to an origin other than the
    // principal's.
    if (OriginText(box) != OriginText(principal_)) {
      Report(id, Warn(std::string(property) + " " + box + " lies on another origin: it was not asked", rule), {&f},
             box);
      return;
    }
    const TFetch& g = run_.Propfind("0", PropfindBody("<D:prop><D:resourcetype/></D:prop>"), box);
    // Null when the answer held no listing, so kind is null too. The listing problem is therefore
    // tested first below: otherwise a failed request would be reported as a wrong resourcetype.
    const TPropfindResponse* self = SelfResponse(g, box);
    const TPropfindProperty* kind = self != nullptr ? self->Found(QName(kDavNs, "resourcetype")) : nullptr;
    if (std::optional<TVerdict> problem = run_.ListingProblem(g, rule))
      Report(id, *problem, {&f, &g}, box);
    else if (kind == nullptr || !kind->Contains(QName(kCalDavNs, type)))
      Report(id,
             Fail(std::string(property) + " names " + box + ", whose resourcetype is no " + std::string(type) + ": " +
                      std::string(without),
                  rule),
             {&f, &g}, box);
    else
      Report(id, Ok(std::string(property) + " names " + box + ", a " + std::string(type), rule), {&f, &g}, box);
  }

  TCheckRun& run_;
  std::string principal_;
};

}  // namespace

void SchedulingChecks(TCheckRun& run, const TDavCollections& found, bool autoSchedule) {
  if (!run.GroupSelected("caldav.scheduling") && !run.GroupSelected("caldav.delegation")) return;
  if (found.Principals.empty()) {
    // Principals is empty for two reasons, and Given tells them apart: no walk was made, or the
    // walk came back without one.
    const TVerdict why = NotApplicable(found.Given ? "the URL is a calendar checked alone: no principal was read"
                                                   : "the walk read no principal (discover.principal)");
    for (const std::string_view id : {kInboxId, kOutboxId, kAddressId, kProxyId})
      if (run.Selected(id)) run.Report(id, run.Url(), why, {});
    return;
  }
  TScheduling(run, found.Principals.front()).Run(autoSchedule);
}

}  // namespace halvorn::checks

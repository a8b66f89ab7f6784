// The lock checks: exclusive and shared write locks taken, found, refreshed
// and honoured, on a resource, a collection and an unmapped URL, all inside
// the scratch collection. Every lock is noted with the run, whose cleanup
// releases what the checks leave.
#include "servercheck/check_run.h"
#include "servercheck/locks.h"
#include "servercheck/write_groups.h"

namespace halvorn::checks {

namespace {

// The two bodies differ on purpose: put-with-token compares what GET returns with kChangedBody, so
// a PUT that answers 2xx but leaves kLockedBody in place is caught.
constexpr std::string_view kLockedBody = "locked by the Halvorn server check\n";
constexpr std::string_view kChangedBody = "written with the lock's token\n";
// PropertyUpdate writes this local name in kCheckNs and PropertyStatus looks up the same pair, so
// both must go on using this one constant.
constexpr std::string_view kLockedProperty = "locked-prop";

// The DAV header's classes, every DAV line of the answer read.
std::vector<std::string> DavClasses(const TFetch& options) {
  std::vector<std::string> classes;
  for (const std::string& line : options.Head()) {
    const std::size_t colon = line.find(':');
    // A line without a colon, such as the status line, is skipped, and the field name is compared
    // in lower case. An answer with "DAV: 1, 2" and a further "dav: 3" therefore gives the members
    // of both lines in one list.
    if (colon == std::string::npos || LowerCase(Trim(line.substr(0, colon))) != "dav") continue;
    for (std::string& c : ListMembers(line.substr(colon + 1))) classes.push_back(std::move(c));
  }
  return classes;
}

// The value goes into the XML unescaped, so a caller must pass text without markup characters.
std::string PropertyUpdate(std::string_view value) {
  return std::string(kXmlHead) + "<D:propertyupdate xmlns:D=\"DAV:\" xmlns:H=\"" + std::string(kCheckNs) +
         "\"><D:set><D:prop><H:" + std::string(kLockedProperty) + ">" + std::string(value) +
         "</H:" + std::string(kLockedProperty) + "></D:prop></D:set></D:propertyupdate>\r\n";
}

// The status of the one property a PROPPATCH set, as its 207 names it; 0
// when it names none.
int PropertyStatus(const TFetch& f) {
  // The 0 matters to Let, which accepts nothing but 200: an answer that is no 207, or that leaves
  // the property out, ends as a failure there.
  if (f.Status() != 207) return 0;
  // The first match in any response counts and its href is not compared, since the PROPPATCH was
  // sent to a single URL.
  for (const TPropfindResponse& r : ReadMultistatus(f.Answer.Body).Responses)
    for (const TPropfindProperty& p : r.Properties)
      if (p.Name == QName(kCheckNs, kLockedProperty)) return p.Status;
  return 0;
}

// A 207 that names 423 for a resource, as a response's own status or a
// property's; the href it names it for ("" for none).
std::optional<std::string> LockedIn(const TFetch& f) {
  // Nothing returned means that no 423 was found, while an empty string means that one was found
  // without an href. Callers must test the optional and not the text.
  if (f.Status() != 207) return std::nullopt;
  for (const TPropfindResponse& r : ReadMultistatus(f.Answer.Body).Responses) {
    // The response's own status is looked at before those of its properties, and the first 423 in
    // document order supplies the href.
    if (r.Status == 423) return r.Href;
    for (const TPropfindProperty& p : r.Properties)
      if (p.Status == 423) return r.Href;
  }
  return std::nullopt;
}

// Runs the group against one TCheckRun. Each step sends its requests through the run, turns the
// answers into a verdict with Granted, Refused or Let, and hands it to Report with the fetches
// that prove it. The references to earlier answers are still read after later requests were sent,
// so the run has to keep every fetch where it is until the checks end.
class TLockChecks {
 public:
  explicit TLockChecks(TCheckRun& run) : run_(run) {}

  void Run();

 private:
  // Takes a lock and notes its token before anyone judges the answer. A lock that a verdict later
  // calls wrong, such as a second exclusive one that should have been refused, is thus still known
  // to the cleanup. Locks should be taken through here and not with a bare Send.
  const TFetch& Lock(const std::string& url, std::string_view scope, std::string_view depth) {
    const TFetch& f =
        run_.Send("LOCK", url, {"Depth: " + std::string(depth), "Timeout: Second-60"}, LockInfoBody(scope), kXmlType);
    if (Success(f.Status()))
      if (const std::string token = Token(f); !token.empty()) run_.NoteLock(token, url);
    return f;
  }
  // A missing header is read as an empty one. Callers take an empty token to mean that there is no
  // lock to work with.
  static std::string Token(const TFetch& f) { return CodedUrlToken(f.Header("Lock-Token").value_or("")); }

  // A LOCK answer that grants the lock: 2xx (another than expected is a
  // warning), a Lock-Token header for a new lock, and the lockdiscovery in
  // its body naming the token with the scope. A refresh gives the token it
  // refreshes as known: its answer need not name it in a header.
  TVerdict Granted(const TFetch& f, std::uint32_t expected, std::string_view what, std::string_view scope,
                   std::string rule, const std::string& known = {}) const {
    if (std::optional<TVerdict> p = run_.AnswerProblem(f)) return *p;
    const std::string came = std::string(what) + " answers " + Code(f.Status());
    // Only a status outside 2xx ends the matter here. Another 2xx than the expected one goes on to
    // the token and scope tests first, because a wrong lock is a failure and a merely unexpected
    // code is a warning.
    if (!Success(f.Status())) return Fail(came + ": expected " + Code(expected) + " with the lock", std::move(rule));
    const std::string token = known.empty() ? Token(f) : known;
    if (token.empty())
      return Fail(came + " with " +
                      (f.Header("Lock-Token") ? "a Lock-Token that is no <token>" : "no Lock-Token header") +
                      ": expected the new lock's token in it",
                  std::move(rule));
    const TLockAnswer body = ReadLockAnswer(f.Answer.Body);
    if (!body.Problem.empty())
      return Fail(came + ", but " + body.Problem + ": expected the lockdiscovery", std::move(rule));
    // The lock is sought by token and not taken as the first in the list, since the body may name
    // others too: after a second shared LOCK, both locks can stand in the lockdiscovery.
    const auto lock = std::ranges::find(body.Locks, token, &TActiveLock::Token);
    if (lock == body.Locks.end())
      return Fail(came + ", but its lockdiscovery names no lock with the token " + token, std::move(rule));
    if (lock->Scope != scope)
      return Fail(came + ", but its lockdiscovery gives the lock " +
                      (lock->Scope.empty() ? std::string("no scope") : "the scope " + lock->Scope) + ": expected " +
                      std::string(scope),
                  std::move(rule));
    const std::string held = " with the " + std::string(scope) + " lock " + token + " in its lockdiscovery";
    // Reached only once token and scope are right. For example, an unmapped URL expects 201, so a
    // 200 that carries the proper lock ends as a warning here.
    if (f.Status() != expected) return Warn(came + held + ": expected " + Code(expected), std::move(rule));
    return Ok(came + held, std::move(rule));
  }

  // A write that a lock must refuse: 423, or a 207 that names 423 for the
  // resource or the locked collection above it.
  TVerdict Refused(const TFetch& f, std::string_view what, const char* rule = "RFC 4918 sections 7 and 11.3") const {
    if (std::optional<TVerdict> p = run_.AnswerProblem(f)) return *p;
    const std::string came = std::string(what) + " without the lock's token answers " + Code(f.Status());
    if (f.Status() == 423) return Ok(came, rule);
    // A 207 lies within 2xx yet may carry the refusal inside, so its body is read before the
    // answer is called a failure. A DELETE that answers 204 has no such way out and fails.
    if (const std::optional<std::string> href = LockedIn(f)) return Ok(came + " naming 423 for " + *href, rule);
    return Fail(came + ": expected 423 Locked", rule);
  }

  // A write that the token lets through: any 2xx, and for a PROPPATCH 200
  // for the property.
  TVerdict Let(const TFetch& f, std::string_view what, bool proppatch) const {
    constexpr const char* kRule = "RFC 4918 sections 7.5 and 10.4";
    if (std::optional<TVerdict> p = run_.AnswerProblem(f)) return *p;
    const std::string came = std::string(what) + " answers " + Code(f.Status());
    if (!Success(f.Status())) return Fail(came + ": expected 2xx, the token submitted", kRule);
    // A plain 2xx to a PROPPATCH gives no status for the property. That is a warning, and it must
    // return before the next test, where PropertyStatus would give 0 and make it a failure.
    if (proppatch && f.Status() != 207)
      return Warn(came + ": the token let it through, but a PROPPATCH answers 207 with a status per property",
                  "RFC 4918 section 9.2");
    // A 207 has passed the 2xx test above even if the property inside it stands at 423, so the
    // property's own status has the last word.
    if (proppatch && PropertyStatus(f) != 200)
      return Fail(came + " with no 200 for the property: expected it set, the token submitted", kRule);
    return Ok(came, kRule);
  }

  void Report(std::string_view name, const std::string& target, TVerdict verdict, std::vector<const TFetch*> fetches) {
    run_.Report("webdav.locks." + std::string(name), target, std::move(verdict), std::move(fetches));
  }
  // Reports the same reason under several names, so that checks which could not run still appear
  // in the results. The fetches are copied for each name, because Report takes its list by value
  // and moves it on.
  void NotApplicableAll(std::initializer_list<std::string_view> names, const std::string& target,
                        const std::string& reason, std::vector<const TFetch*> fetches) {
    for (const std::string_view name : names) Report(name, target, NotApplicable(reason), fetches);
  }

  // Each of the four works on a URL of its own in the scratch collection, so a lock that one of
  // them leaves behind does not stand in the way of the next.
  void ResourceChecks();
  void SharedChecks();
  void CollectionChecks();
  void UnmappedChecks();

  TCheckRun& run_;
};

void TLockChecks::Run() {
  if (!run_.ReadyToWrite("locks")) return;
  const std::vector<std::string> classes = DavClasses(run_.Options());
  // Without class 2 no LOCK is sent and the whole group is reported as not applicable. With "1, 3"
  // the reason reads "OPTIONS names the DAV classes 1, 3, not class 2".
  if (!HasMember(classes, "2")) {
    std::string named;
    for (const std::string& c : classes) named += (named.empty() ? "" : ", ") + c;
    run_.ReportGroup("locks",
                     NotApplicable("OPTIONS names " + (named.empty() ? "no DAV class" : "the DAV classes " + named) +
                                   ", not class 2: the server offers no locks (webdav.options.dav-class)"),
                     {&run_.Options()});
    return;
  }
  ResourceChecks();
  SharedChecks();
  CollectionChecks();
  UnmappedChecks();
}

// One lock carries most of these checks, so their order counts: the lock is taken, contested,
// found and refreshed, then writes are tried without and with its token, then it is released.
// Deleting comes last, under a second lock, because it removes the resource that the others need.
void TLockChecks::ResourceChecks() {
  const std::string url = run_.Scratch() + "locked.txt";
  const TFetch& put = run_.Send("PUT", url, {}, std::string(kLockedBody), kTextType);
  if (!Success(put.Status())) {
    // Each way out of this method reports all eleven names once. A check added further down also
    // belongs in this list and in the one for a lock that was not taken.
    NotApplicableAll(
        {"exclusive", "conflict", "discovery", "refresh", "put-without-token", "delete-without-token",
         "proppatch-without-token", "put-with-token", "proppatch-with-token", "unlock", "delete-with-token"},
        url, "PUT made no resource to lock: it answers " + Code(put.Status()), {&put});
    return;
  }
  const TFetch& lock = Lock(url, "exclusive", "0");
  TVerdict granted =
      Granted(lock, 200, "LOCK of a resource, exclusive", "exclusive", "RFC 4918 sections 9.10 and 10.5");
  const std::string token = Token(lock);
  // Worked out before the verdict is moved into Report, after which it must not be read. A warning
  // still counts as locked: a LOCK answered with 201 instead of 200 gives a token the later steps
  // can use.
  const bool locked = granted.Level != TVerdictLevel::Failure && !token.empty();
  Report("exclusive", url, std::move(granted), {&put, &lock});
  if (!locked) {
    NotApplicableAll(
        {"conflict", "discovery", "refresh", "put-without-token", "delete-without-token", "proppatch-without-token",
         "put-with-token", "proppatch-with-token", "unlock", "delete-with-token"},
        url, "no lock was taken (webdav.locks.exclusive)", {&lock});
    return;
  }

  const TFetch& second = Lock(url, "exclusive", "0");
  Report("conflict", url,
         run_.StatusVerdict(second, 423, "a second exclusive LOCK of the locked resource", "RFC 4918 section 9.10.5"),
         {&lock, &second});

  const TFetch& found =
      run_.Send("PROPFIND", url, {"Depth: 0"}, PropfindBody("<D:prop><D:lockdiscovery/></D:prop>"), kXmlType);
  TVerdict discovered;
  if (std::optional<TVerdict> p = run_.AnswerProblem(found)) {
    discovered = *p;
  } else if (found.Status() != 207) {
    discovered = Fail("PROPFIND for lockdiscovery answers " + Code(found.Status()) + ": expected 207 with the lock",
                      "RFC 4918 section 15.8");
  } else {
    // The pointer found below points into this listing, so the two have to stay in the same scope.
    const TLockListing listing = ReadLockListing(found.Answer.Body);
    const TActiveLock* active = nullptr;
    for (const TLockListing::TEntry& e : listing.Entries)
      for (const TActiveLock& l : e.Locks)
        if (l.Token == token) active = &l;
    // An unreadable body is reported ahead of a missing lock, since it would leave nothing to find
    // and the second message would hide the cause.
    if (!listing.Problem.empty())
      discovered = Fail("PROPFIND for lockdiscovery answers 207 whose body cannot be read: " + listing.Problem,
                        "RFC 4918 section 14.16");
    else if (active == nullptr)
      discovered = Fail("PROPFIND for lockdiscovery lists no lock with the token " + token, "RFC 4918 section 15.8");
    else if (active->Scope != "exclusive" || active->Depth != "0")
      discovered = Fail("PROPFIND for lockdiscovery lists the lock " + token + " with scope \"" + active->Scope +
                            "\" and depth \"" + active->Depth + "\": expected exclusive and 0, as asked",
                        "RFC 4918 section 15.8");
    else
      discovered = Ok("PROPFIND for lockdiscovery lists the exclusive lock " + token + " with depth 0 and timeout " +
                          (active->Timeout.empty() ? std::string("none") : active->Timeout),
                      "RFC 4918 section 15.8");
  }
  Report("discovery", url, std::move(discovered), {&found});

  // A refresh has no body and names the lock in If. It goes through Send and not Lock because it
  // makes no new lock, and the token is already noted. Granted is given that token as known, so it
  // looks for the lock in the body without asking for a Lock-Token header.
  const TFetch& refresh = run_.Send("LOCK", url, {"If: (<" + token + ">)", "Timeout: Second-60"});
  Report("refresh", url,
         Granted(refresh, 200, "LOCK with If: (<token>) and no body", "exclusive", "RFC 4918 section 9.10.2", token),
         {&refresh});

  const TFetch& putWithout = run_.Send("PUT", url, {}, std::string(kChangedBody), kTextType);
  Report("put-without-token", url, Refused(putWithout, "PUT"), {&putWithout});
  const TFetch& deleteWithout = run_.Send("DELETE", url);
  Report("delete-without-token", url, Refused(deleteWithout, "DELETE"), {&deleteWithout});
  const TFetch& patchWithout = run_.Send("PROPPATCH", url, {}, PropertyUpdate("without"), kXmlType);
  Report("proppatch-without-token", url, Refused(patchWithout, "PROPPATCH"), {&patchWithout});

  // This If list has no URL and so applies to the request's own resource. The PROPPATCH and DELETE
  // below put the URL before the list, so both forms of the header are tried.
  const TFetch& putWith = run_.Send("PUT", url, {"If: (<" + token + ">)"}, std::string(kChangedBody), kTextType);
  // The GET has to come before the PUT that follows UNLOCK, which writes kLockedBody again.
  const TFetch& getAfter = run_.Send("GET", url);
  TVerdict written = Let(putWith, "PUT with If: (<token>)", false);
  if (written.Level == TVerdictLevel::Ok && getAfter.Answer.Body != kChangedBody)
    written = Fail("PUT with If: (<token>) answers " + Code(putWith.Status()) + " but GET then gives " +
                       std::to_string(getAfter.Answer.Body.size()) + " bytes other than those PUT",
                   "RFC 4918 sections 7.5 and 10.4");
  Report("put-with-token", url, std::move(written), {&putWith, &getAfter});
  const TFetch& patchWith =
      run_.Send("PROPPATCH", url, {"If: <" + url + "> (<" + token + ">)"}, PropertyUpdate("with"), kXmlType);
  Report("proppatch-with-token", url, Let(patchWith, "PROPPATCH with If: <URL> (<token>)", true), {&patchWith});

  // Lock-Token takes the token in angle brackets alone, while If wants it in a parenthesised list
  // as well.
  const TFetch& unlock = run_.Send("UNLOCK", url, {"Lock-Token: <" + token + ">"});
  // The lock is struck off only when the server says it is gone. After a failed UNLOCK it stays
  // noted for the cleanup.
  if (Success(unlock.Status())) run_.NoteReleased(token);
  // Sent without a token, this PUT shows whether the lock is really gone. It must stand between
  // the UNLOCK and the next LOCK, which would make a refusal correct again.
  const TFetch& putAfter = run_.Send("PUT", url, {}, std::string(kLockedBody), kTextType);
  TVerdict unlocked = run_.StatusVerdict(unlock, 204, "UNLOCK with Lock-Token: the token", "RFC 4918 section 9.11");
  if (unlocked.Level == TVerdictLevel::Ok && !Success(putAfter.Status()))
    unlocked = Fail("UNLOCK answers 204, but a PUT without the token then answers " + Code(putAfter.Status()) +
                        ": expected the lock gone",
                    "RFC 4918 section 9.11");
  Report("unlock", url, std::move(unlocked), {&unlock, &putAfter});

  // The first lock was given up above, so the DELETE needs a new one. Its answer is not judged
  // again with Granted; only the token is needed here.
  const TFetch& again = Lock(url, "exclusive", "0");
  const std::string second_token = Token(again);
  if (second_token.empty()) {
    Report("delete-with-token", url, NotApplicable("the second LOCK took no lock: it answers " + Code(again.Status())),
           {&again});
    return;
  }
  const TFetch& del = run_.Send("DELETE", url, {"If: <" + url + "> (<" + second_token + ">)"});
  const TFetch& gone = run_.Send("GET", url);
  // Deleting a resource ends its lock, so no UNLOCK follows. The lock is struck off only if the
  // DELETE succeeded and GET confirms it with 404 or 410; otherwise it is left to the cleanup.
  if (Success(del.Status()) && (gone.Status() == 404 || gone.Status() == 410)) run_.NoteReleased(second_token);
  TVerdict deleted = Let(del, "DELETE with If: <URL> (<token>)", false);
  if (deleted.Level == TVerdictLevel::Ok && gone.Status() != 404 && gone.Status() != 410)
    deleted = Fail("DELETE with the token answers " + Code(del.Status()) + " but GET then answers " +
                       Code(gone.Status()) + ": expected 404 Not Found",
                   "RFC 4918 sections 7.5 and 10.4");
  Report("delete-with-token", url, std::move(deleted), {&again, &del, &gone});
}

void TLockChecks::SharedChecks() {
  const std::string url = run_.Scratch() + "shared.txt";
  const TFetch& put = run_.Send("PUT", url, {}, std::string(kLockedBody), kTextType);
  if (!Success(put.Status())) {
    NotApplicableAll({"shared", "shared-conflict"}, url,
                     "PUT made no resource to lock: it answers " + Code(put.Status()), {&put});
    return;
  }
  const TFetch& first = Lock(url, "shared", "0");
  // The second LOCK is sent before the first is judged, so both answers can be shown in the report
  // whichever of them fails.
  const TFetch& second = Lock(url, "shared", "0");
  TVerdict verdict = Granted(first, 200, "the first shared LOCK", "shared", "RFC 4918 sections 6.2 and 9.10.5");
  if (verdict.Level != TVerdictLevel::Failure)
    verdict = Granted(second, 200, "a second shared LOCK", "shared", "RFC 4918 sections 6.2 and 9.10.5");
  // Equal tokens mean that the server gave out the same lock twice, though each answer looks right
  // when read alone.
  if (verdict.Level != TVerdictLevel::Failure && Token(first) == Token(second))
    verdict = Fail("both shared LOCKs answer the token " + Token(first) + ": expected a token of its own for each",
                   "RFC 4918 section 6.5");
  // The text so far speaks of the second LOCK only, so it is replaced with one that covers both.
  if (verdict.Level == TVerdictLevel::Ok)
    verdict.Text = "two shared LOCKs answer " + Code(first.Status()) + " and " + Code(second.Status()) +
                   ", each with a token of its own";
  const bool shared = verdict.Level != TVerdictLevel::Failure;
  Report("shared", url, std::move(verdict), {&first, &second});
  if (!shared) {
    Report("shared-conflict", url, NotApplicable("no shared lock was taken (webdav.locks.shared)"), {&first});
    return;
  }
  // This needs the shared locks still held, which is why it runs only after they were granted and
  // before anything releases them.
  const TFetch& exclusive = Lock(url, "exclusive", "0");
  Report("shared-conflict", url,
         run_.StatusVerdict(exclusive, 423, "an exclusive LOCK of a resource with shared locks",
                            "RFC 4918 section 9.10.5"),
         {&exclusive});
}

void TLockChecks::CollectionChecks() {
  const std::string collection = run_.Scratch() + "locked-collection/";
  const std::string member = collection + "member.txt";
  const TFetch& mkcol = run_.Send("MKCOL", collection);
  // The collection has to exist before a member can be put into it, so the MKCOL goes first. Both
  // answers are tested together afterwards.
  const TFetch& put = run_.Send("PUT", member, {}, std::string(kLockedBody), kTextType);
  if (!Success(mkcol.Status()) || !Success(put.Status())) {
    Report("collection", collection,
           NotApplicable("MKCOL and PUT made no collection with a member to lock: they answer " + Code(mkcol.Status()) +
                         " and " + Code(put.Status())),
           {&mkcol, &put});
    return;
  }
  constexpr const char* kRule = "RFC 4918 sections 7.4 and 9.10.3";
  const TFetch& lock = Lock(collection, "exclusive", "infinity");
  TVerdict verdict = Granted(lock, 200, "LOCK Depth: infinity of a collection", "exclusive", kRule);
  const std::string token = Token(lock);
  // A warning with a token goes on, since the lock it speaks of can still be tried on the members.
  // A failure, or a lock without a token, ends the check here.
  if (verdict.Level == TVerdictLevel::Failure || token.empty()) {
    Report("collection", collection, std::move(verdict), {&lock});
    return;
  }
  const TFetch& putWithout = run_.Send("PUT", member, {}, std::string(kChangedBody), kTextType);
  const std::string added = collection + "added.txt";
  // Adding a member is tried apart from changing one, because it alters the collection itself and
  // a server may guard the one and not the other.
  const TFetch& addWithout = run_.Send("PUT", added, {}, std::string(kChangedBody), kTextType);
  // The lock was taken on the collection, yet its token is submitted for the member's URL: Depth:
  // infinity makes it cover everything below.
  const TFetch& putWith = run_.Send("PUT", member, {"If: (<" + token + ">)"}, std::string(kChangedBody), kTextType);
  const TVerdict memberRefused = Refused(putWithout, "PUT of a member", kRule);
  const TVerdict addRefused = Refused(addWithout, "PUT of a new member", kRule);
  // The first problem decides the verdict, and refusals come before the write with the token. If
  // the member's PUT was let through without it, that is reported even when the later write also
  // failed.
  if (memberRefused.Level != TVerdictLevel::Ok)
    verdict = memberRefused;
  else if (addRefused.Level != TVerdictLevel::Ok)
    verdict = addRefused;
  else if (std::optional<TVerdict> r = run_.AnswerProblem(putWith))
    verdict = *r;
  else if (!Success(putWith.Status()))
    verdict =
        Fail("PUT of a member with If: (<the collection's token>) answers " + Code(putWith.Status()) + ": expected 2xx",
             kRule);
  else
    verdict = Ok("LOCK of the collection answers " + Code(lock.Status()) + "; " + memberRefused.Text + "; " +
                     addRefused.Text + "; PUT of the member with its token answers " + Code(putWith.Status()),
                 kRule);
  Report("collection", collection, std::move(verdict), {&lock, &putWithout, &addWithout, &putWith});
}

// No PUT comes first, since the URL must be unmapped when the LOCK arrives. The expected code is
// 201 and not 200 because the LOCK creates a resource there.
void TLockChecks::UnmappedChecks() {
  const std::string url = run_.Scratch() + "unmapped.txt";
  const TFetch& lock = Lock(url, "exclusive", "0");
  TVerdict verdict = Granted(lock, 201, "LOCK of an unmapped URL", "exclusive", "RFC 4918 sections 7.3 and 9.10.4");
  Report("unmapped", url, std::move(verdict), {&lock});
}

}  // namespace

void LockChecks(TCheckRun& run) { TLockChecks(run).Run(); }

}  // namespace halvorn::checks

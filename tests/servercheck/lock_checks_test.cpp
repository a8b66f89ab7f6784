// The lock and conditional write checks against an in-memory store with
// locks and entity tags behind the sender: the right store passes, each
// fault fails the check meant for it, and the cleanup leaves no lock and no
// scratch collection, a lock whose LOCK answer was lost included.
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/text.h"
#include "net/cancel.h"
#include "servercheck/locks.h"
#include "servercheck/server_check.h"
#include "tests/servercheck/store_answer.h"

namespace halvorn {
namespace {

// Runs the lock and conditional checks with TLockStore::Answer in place of the network. A test
// sets the store's faults or flags, builds a request with LockRequest, calls RunServerCheck, then
// compares the returned verdicts and cleanup report with what the store still holds and with the
// requests it recorded. Answer changes the store's files, versions and locks request by request,
// so a store is set up before the run and serves one run only. Two table tests need no store: they
// call checks::CodedUrlToken and WriteRefusal directly.
constexpr const char* kBase = "http://127.0.0.1:9/dav/";

// What a store does wrong: each name breaks one rule.
using TFaults = std::set<std::string>;

// Keeps just enough WebDAV state to grant, enforce, list and release locks. Faults are looked up
// at the moment a rule applies, so one fault bends one rule and leaves the rest of the store's
// behaviour as it was.
struct TLockStore {
  struct TLock {
    // Token is held without angle brackets; they are added for the Lock-Token header and when an
    // UNLOCK is compared. Root is a path as in the request target. Scope is "exclusive" or
    // "shared" and is pasted into the XML as an element name, so it must be spelled exactly so.
    std::string Token, Root, Scope;
    bool Infinity = false;
  };
  // Collection paths end in a slash and file paths do not. The prefix tests in Covering, PROPFIND
  // and DELETE rely on it.
  std::set<std::string> Collections{"/dav/"};
  std::map<std::string, std::string> Files;
  // A DELETE leaves the count in place, so a file deleted at version 2 and written again gets
  // version 3 and never shows an old tag for new content.
  std::map<std::string, int> Versions;  // the ETag of each file
  std::vector<TLock> Locks;
  TFaults Faults;
  // Sent as the DAV header of the OPTIONS answer; without class 2 in it the lock checks do not
  // apply.
  std::string Dav = "1, 2";
  std::vector<std::string> Sent;  // "METHOD path", in order
  int NextToken = 1;
  bool LostLockAnswer = false;   // the first LOCK is taken, and its answer never comes
  bool SilentAfterLock = false;  // after the first LOCK's answer, nothing more is answered
  // Someone else's lock on /dav/ that every listing shows (with its lockroot
  // or, as Apache lists it, without) and that this store does not enforce.
  enum { kNoForeignLock, kForeignWithRoot, kForeignWithoutRoot } ForeignLock = kNoForeignLock;
  std::vector<std::string> Unlocked;  // the Lock-Token of every UNLOCK

  bool Has(const char* fault) const { return Faults.contains(fault); }
  static std::string Parent(const std::string& path) { return testing::ParentPath(path); }
  // Finds the first header of that name and returns its value trimmed. Only the header's side is
  // lowered, so the name must be passed in lower case. An absent header and one with an empty
  // value give the same result.
  static std::string Line(const TRequest& r, std::string_view name) {
    for (const std::string& line : r.HeaderLines)
      if (LowerCase(line.substr(0, line.find(':'))) == name) return Trim(line.substr(line.find(':') + 1));
    return {};
  }
  // The locks that a change of path must hold the token of.
  std::vector<const TLock*> Covering(const std::string& path) const {
    // A lock covers its own root at either depth, and an infinite one also covers what lies below.
    // The root must end in a slash for that, so a lock on "/dav/a" does not reach "/dav/ab". With
    // depth-ignored the root itself stays covered. The pointers lead into Locks and hold only
    // until Locks changes.
    std::vector<const TLock*> covering;
    for (const TLock& l : Locks)
      if (l.Root == path || (l.Infinity && !Has("depth-ignored") && path.starts_with(l.Root) && l.Root.ends_with('/')))
        covering.push_back(&l);
    return covering;
  }
  // The tokens the If header submits, its untagged and tagged lists alike.
  std::set<std::string> Submitted(const TRequest& r) const {
    std::set<std::string> tokens;
    const std::string value = Line(r, "if");
    // A header that starts with a resource tag is a tagged list, one that starts with a
    // parenthesis an untagged list. The two faults can therefore drop one form and still honour
    // the other.
    const bool tagged = value.starts_with("<");
    if ((tagged && Has("tagged-if-ignored")) || (!tagged && Has("untagged-if-ignored"))) return tokens;
    // Only a token right after an opening parenthesis counts. In "(<urn:uuid:1>)" the match is at
    // 0, the token starts at 2 and the next ">" is at 12, so 12 - 0 - 2 = 10 characters are taken:
    // "urn:uuid:1". A resource tag has no parenthesis before it and is passed over.
    for (std::size_t at = value.find("(<"); at != std::string::npos; at = value.find("(<", at + 1))
      tokens.insert(value.substr(at + 2, value.find('>', at) - at - 2));
    return tokens;
  }
  // True when some covering lock's token is missing from the If header. The fault named by
  // ignoring switches the test off, which lets PUT, DELETE and PROPPATCH each break the rule
  // separately.
  bool Blocked(const TRequest& r, const std::string& path, const char* ignoring) const {
    if (Has(ignoring)) return false;
    const std::set<std::string> tokens = Submitted(r);
    for (const TLock* l : Covering(path))
      if (!tokens.contains(l->Token)) return true;
    return false;
  }

  // The same element goes into LOCK answers, refresh answers and PROPFIND listings, so a token
  // read from one can be found in another. The timeout is fixed text: locks in this store do not
  // expire.
  std::string ActiveLock(const TLock& l) const {
    return "<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope><D:" + l.Scope + "/></D:lockscope><D:depth>" +
           (l.Infinity ? "infinity" : "0") +
           "</D:depth><D:owner><D:href>mailto:x@example.org</D:href></D:owner><D:timeout>Second-60</D:timeout>"
           "<D:locktoken><D:href>" +
           l.Token + "</D:href></D:locktoken><D:lockroot><D:href>" + l.Root + "</D:href></D:lockroot></D:activelock>";
  }
  // Inherited locks are listed too: a file in a collection locked at infinite depth shows the
  // collection's lock, with the collection as lockroot. A reader must go by the lockroot, not by
  // the resource listed, to know where to send the UNLOCK.
  std::string Discovery(const std::string& path) const {
    std::string xml = "<D:lockdiscovery>";
    if (!Has("empty-discovery"))
      for (const TLock* l : Covering(path)) xml += ActiveLock(*l);
    if (ForeignLock != kNoForeignLock) {
      // The foreign lock is built for the listing and never enters Locks. Blocked does not see it,
      // so the scratch collection can still be written and deleted under it.
      std::string foreign = ActiveLock({"urn:uuid:theirs", "/dav/", "exclusive", true});
      // The closing tag is 13 characters long; adding them takes the erased range to its end, so
      // the XML stays well formed.
      if (ForeignLock == kForeignWithoutRoot)
        foreign.erase(foreign.find("<D:lockroot>"), foreign.find("</D:lockroot>") + 13 - foreign.find("<D:lockroot>"));
      xml += foreign;
    }
    return xml + "</D:lockdiscovery>";
  }

  TQueryResult Answer(const TRequest& r, const TQueryOptions& o) {
    TQueryResult a;
    if (!testing::StartAnswer(o, a)) return a;
    const std::string& path = r.Url.Target;
    // Recorded before the silence below is decided, so tests can also count the requests that got
    // no answer.
    Sent.push_back(r.Method + " " + path);
    // Nothing is processed from here on, not even an UNLOCK, so Locks stays filled and the silence
    // lasts to the end of the run.
    if (SilentAfterLock && !Locks.empty()) {
      TQueryResult silent;
      silent.Failure = {TFailureKind::TimedOut, "nothing arrived within 10 s"};
      return silent;
    }
    // Sets the status in the answer and returns a copy of it. A branch that adds a header or a
    // body ignores the copy, fills the answer afterwards and returns that.
    const auto status = [&](std::uint32_t code) {
      testing::SetStatus(a, code);
      return a;
    };
    // Both are read before the request changes anything. A PUT that creates a file still answers
    // 201 after storing it, and LOCK can tell an unmapped path from an existing one.
    const bool collection = Collections.contains(path);
    const bool file = Files.contains(path);
    // A file written twice has the tag "v2", quotes included. With etag-fixed it stays "v1"
    // whatever is written, which is what the etag-changes check has to notice.
    const std::string etag = file ? "\"v" + std::to_string(Has("etag-fixed") ? 1 : Versions[path]) + "\"" : "";
    if (r.Method == "OPTIONS") {
      status(200);
      a.HeaderLines.push_back("DAV: " + Dav);
      return a;
    }
    if (r.Method == "PROPFIND") {
      if (!collection && !file) return status(404);
      const std::string depth = Line(r, "depth");
      // Refusing only this depth makes the caller walk the tree with Depth: 1 instead.
      if (depth == "infinity" && Has("no-depth-infinity")) return status(403);
      std::vector<std::string> listed{path};
      // Depth 0 lists the resource alone. Infinity takes everything under the prefix, while
      // another value takes only what has the path as its direct parent.
      if (depth != "0") {
        for (const std::string& c : Collections)
          if (c != path && c.starts_with(path) && (depth == "infinity" || Parent(c) == path)) listed.push_back(c);
        for (const auto& [f, body] : Files)
          if (f.starts_with(path) && (depth == "infinity" || Parent(f) == path)) listed.push_back(f);
      }
      status(207);
      a.Body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
      for (const std::string& p : listed)
        a.Body += "<D:response><D:href>" + p + "</D:href><D:propstat><D:prop><D:resourcetype>" +
                  (Collections.contains(p) ? "<D:collection/>" : "") + "</D:resourcetype>" + Discovery(p) +
                  "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
      a.Body += "</D:multistatus>";
      return a;
    }
    if (r.Method == "MKCOL") {
      if (collection || file) return status(405);
      if (!Collections.contains(Parent(path))) return status(409);
      // A new member changes the locked collection above it, so MKCOL needs the token as PUT does,
      // and the same fault switches both off.
      if (Blocked(r, path, "ignore-locks-put")) return status(423);
      Collections.insert(path);
      return status(201);
    }
    if (r.Method == "PUT") {
      if (!Collections.contains(Parent(path))) return status(409);
      if (Blocked(r, path, "ignore-locks-put")) return status(423);
      // The lock is tested before the preconditions, so a locked file answers 423 even when its
      // tag would not match either.
      const std::string ifMatch = Line(r, "if-match");
      if (Line(r, "if-none-match") == "*" && (Has("none-match-new-412") || (file && !Has("none-match-ignored"))))
        return status(412);
      // With the file at "v2", an If-Match of "v1" answers 412 and one of "v2" goes through. The
      // match-refused fault turns both away, and match-ignored lets both write.
      if (!ifMatch.empty() && !Has("match-ignored") && (Has("match-refused") || ifMatch != etag)) return status(412);
      Files[path] = r.Body;
      ++Versions[path];
      return status(file ? 204 : 201);
    }
    if (r.Method == "GET") {
      if (!file) return status(404);
      status(200);
      a.HeaderLines.push_back("ETag: " + etag);
      a.Body = Files[path];
      return a;
    }
    if (r.Method == "DELETE") {
      if (!collection && !file) return status(404);
      if (Blocked(r, path, "ignore-locks-delete")) return status(423);
      // A lock on a file inside also stops the DELETE of its collection, even when the collection
      // itself is unlocked. This is how a lock that was not released shows up in the cleanup as
      // 423.
      for (const auto& [f, body] : Files)
        if (f.starts_with(path) && !Has("ignore-locks-delete") && Blocked(r, f, "")) return status(423);
      // Only a DELETE that submits a token is answered without being done; one without tokens
      // still removes the files, collections and locks.
      if (Has("delete-keeps") && !Submitted(r).empty()) return status(204);
      std::erase_if(Collections, [&](const std::string& p) { return p.starts_with(path); });
      std::erase_if(Files, [&](const auto& f) { return f.first.starts_with(path); });
      // Locks go with their resources, so a lock whose file was deleted needs no UNLOCK.
      std::erase_if(Locks, [&](const TLock& l) { return l.Root.starts_with(path); });
      return status(204);
    }
    if (r.Method == "PROPPATCH") {
      if (!file && !collection) return status(404);
      if (Blocked(r, path, "ignore-locks-proppatch")) return status(423);
      status(207);
      a.Body =
          "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:H=\"urn:x-halvorn:check\"><D:response>"
          "<D:href>" +
          path +
          "</D:href><D:propstat><D:prop><H:locked-prop/></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
          "</D:propstat></D:response></D:multistatus>";
      return a;
    }
    if (r.Method == "LOCK") {
      // An empty body asks to refresh a held lock, and the lock is found by the token in the If
      // header. With no token submitted, or an unknown one, the answer is 412 and no new lock is
      // made.
      if (r.Body.empty()) {  // a refresh
        const std::set<std::string> tokens = Submitted(r);
        const auto held = std::ranges::find_if(Locks, [&](const TLock& l) { return tokens.contains(l.Token); });
        if (held == Locks.end() || Has("refresh-fails")) return status(412);
        status(200);
        a.Body = "<?xml version=\"1.0\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>" + ActiveLock(*held) +
                 "</D:lockdiscovery></D:prop>";
        return a;
      }
      const bool shared = r.Body.find("<D:shared/>") != std::string::npos;
      // An exclusive lock bars any second one. A shared lock bars only an exclusive request, so
      // shared locks can pile up on one path.
      for (const TLock* l : Covering(path)) {
        if (l->Scope == "exclusive" && !Has("grant-conflict")) return status(423);
        if (l->Scope == "shared" && !shared && !Has("exclusive-over-shared")) return status(423);
      }
      // Locking an unmapped path creates an empty file there at version 1 and answers 201. The
      // conflict test comes first, so a refused LOCK creates nothing.
      const bool created = !file && !collection;
      if (created) {
        if (Has("unmapped-404")) return status(404);
        if (!Collections.contains(Parent(path))) return status(409);
        Files[path] = "";
        ++Versions[path];
      }
      // Tokens count up from lock-1. With same-shared-token each shared lock gets lock-0, a number
      // no exclusive lock can have.
      const std::string token = "urn:uuid:lock-" + std::to_string(Has("same-shared-token") && shared ? 0 : NextToken++);
      Locks.push_back({token, path, shared ? "shared" : "exclusive", Line(r, "depth") == "infinity"});
      // The lock is already in Locks here: the store holds it, but the caller never learns the
      // token. The flag is cleared so that later LOCKs are answered.
      if (LostLockAnswer) {
        LostLockAnswer = false;
        TQueryResult lost;
        lost.Failure = {TFailureKind::ConnectionClosed, "the connection closed"};
        return lost;
      }
      status(created ? 201 : 200);
      // Only the header is dropped by the fault; the body still names the token.
      if (!Has("no-lock-token")) a.HeaderLines.push_back("Lock-Token: <" + token + ">");
      a.Body = "<?xml version=\"1.0\"?><D:prop xmlns:D=\"DAV:\"><D:lockdiscovery>" + ActiveLock(Locks.back()) +
               "</D:lockdiscovery></D:prop>";
      return a;
    }
    if (r.Method == "UNLOCK") {
      const std::string token = Line(r, "lock-token");
      // Noted before the outcome is known, so refused UNLOCKs and ones with an unknown token count
      // as well.
      Unlocked.push_back(token);
      if (Has("unlock-refused")) return status(403);
      const auto held = std::ranges::find_if(Locks, [&](const TLock& l) { return "<" + l.Token + ">" == token; });
      if (held == Locks.end()) return status(409);
      // With unlock-keeps the answer is still 204, so only a look at the resource afterwards can
      // tell that the lock stayed.
      if (!Has("unlock-keeps")) Locks.erase(held);
      return status(204);
    }
    return status(501);
  }
};

// The sender keeps a reference to the store, so the store must outlive every run of the request. A
// test may still change the options or callbacks before the run.
TServerCheckRequest LockRequest(TLockStore& store, std::vector<std::string> groups = {"locks", "conditional"}) {
  TServerCheckRequest request;
  request.Url = ReadUrl(kBase, kRequestUrl);
  request.Groups = std::move(groups);
  request.Write = true;
  request.Sender = [&store](TRequest r, const TQueryOptions& o) { return store.Answer(r, o); };
  return request;
}

// Nothing of the run is left: the store holds what it held, and no lock.
void ExpectNothingLeft(const TLockStore& store, const TServerCheckResult& r) {
  EXPECT_FALSE(r.ScratchLeft) << r.LeftBehind;
  EXPECT_EQ(r.LeftBehind, "");
  EXPECT_EQ(store.Collections, std::set<std::string>{"/dav/"});
  EXPECT_TRUE(store.Files.empty());
  // The text after << is evaluated only when the expectation fails, and then Locks is not empty,
  // so front() is valid.
  EXPECT_TRUE(store.Locks.empty()) << store.Locks.front().Token << " on " << store.Locks.front().Root;
}

TEST(LockChecks, PassOnARightStoreAndReleaseEveryLock) {
  TLockStore store;
  const TServerCheckResult r = RunServerCheck(LockRequest(store));
  std::set<std::string> ids;
  for (const TCheckResult& c : r.Results) {
    ids.insert(c.Id);
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Id << ": " << c.Verdict.Line();
  }
  // Looks from the catalogue to the results: a check that is listed but gave no result would pass
  // the loop above unnoticed.
  for (const TCheckInfo& info : CheckCatalogue())
    if (CheckGroup(info.Id) == "locks" || CheckGroup(info.Id) == "conditional")
      EXPECT_TRUE(ids.contains(std::string(info.Id))) << info.Id;
  ExpectNothingLeft(store, r);
  // The shared locks and the collection's were left to the cleanup, which
  // released them before the DELETE.
  const auto del = std::ranges::find_if(store.Sent, [](const std::string& s) {
    // The search starts at 20, past the slashes at 7 and 11 of "DELETE /dav/halvorn-check-". The
    // next slash must be the last character, which picks the DELETE of the scratch collection
    // itself and not of something inside it.
    return s.starts_with("DELETE /dav/halvorn-check-") && s.ends_with("/") && s.find('/', 20) == s.size() - 1;
  });
  ASSERT_NE(del, store.Sent.end());
  EXPECT_GE(std::count_if(store.Sent.begin(), del, [](const std::string& s) { return s.starts_with("UNLOCK"); }), 4);
}

TEST(LockChecks, EachFaultFailsTheCheckMeantForIt) {
  // Each row holds the fault to switch on, the check that must fail for it, and words its verdict
  // must contain, so that a failure for another reason does not count.
  const struct {
    const char* Fault;
    const char* Id;
    const char* Words;
  } cases[] = {
      {"no-lock-token", "webdav.locks.exclusive", "no Lock-Token header"},
      {"grant-conflict", "webdav.locks.conflict", "expected 423"},
      {"empty-discovery", "webdav.locks.discovery", "lists no lock with the token"},
      {"refresh-fails", "webdav.locks.refresh", "answers 412: expected 200"},
      {"ignore-locks-put", "webdav.locks.put-without-token", "expected 423 Locked"},
      {"ignore-locks-delete", "webdav.locks.delete-without-token", "expected 423 Locked"},
      {"ignore-locks-proppatch", "webdav.locks.proppatch-without-token", "expected 423 Locked"},
      {"untagged-if-ignored", "webdav.locks.put-with-token", "expected 2xx"},
      {"tagged-if-ignored", "webdav.locks.proppatch-with-token", "expected 2xx"},
      {"unlock-keeps", "webdav.locks.unlock", "expected the lock gone"},
      {"delete-keeps", "webdav.locks.delete-with-token", "expected 404"},
      {"same-shared-token", "webdav.locks.shared", "a token of its own"},
      {"exclusive-over-shared", "webdav.locks.shared-conflict", "expected 423"},
      {"depth-ignored", "webdav.locks.collection", "expected 423 Locked"},
      {"unmapped-404", "webdav.locks.unmapped", "answers 404: expected 201"},
      {"none-match-new-412", "webdav.conditional.if-none-match-new", "expected 201"},
      {"none-match-ignored", "webdav.conditional.if-none-match-existing", "expected 412"},
      {"match-refused", "webdav.conditional.if-match-current", "expected 2xx"},
      {"etag-fixed", "webdav.conditional.etag-changes", "expected a new one"},
      {"match-ignored", "webdav.conditional.if-match-stale", "expected 412"},
  };
  // Collects the checks the table reaches. The loop at the end compares it with the catalogue, so
  // a new lock or conditional check without a fault of its own fails this test.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    covered.insert(c.Id);
    TLockStore store;
    store.Faults = {c.Fault};
    // Only the group of the expected check is run, on a fresh store, so no fault or leftover
    // carries over from the row before.
    const TServerCheckResult r = RunServerCheck(LockRequest(store, {CheckGroup(c.Id)}));
    const auto hit = std::ranges::find(r.Results, std::string(c.Id), &TCheckResult::Id);
    ASSERT_NE(hit, r.Results.end());
    EXPECT_EQ(hit->Verdict.Level, TVerdictLevel::Failure) << hit->Verdict.Line();
    EXPECT_NE(hit->Verdict.Text.find(c.Words), std::string::npos) << hit->Verdict.Line();
    EXPECT_FALSE(hit->Verdict.Rule.empty());
    // A store that keeps an unlocked lock keeps it from the cleanup too.
    if (std::string(c.Fault) != "unlock-keeps") EXPECT_TRUE(store.Locks.empty()) << store.Locks.front().Root;
  }
  for (const TCheckInfo& info : CheckCatalogue())
    if (CheckGroup(info.Id) == "locks" || CheckGroup(info.Id) == "conditional")
      EXPECT_TRUE(covered.contains(std::string(info.Id))) << info.Id;
}

TEST(LockChecks, AreNotApplicableWithoutDavClassTwo) {
  TLockStore store;
  store.Dav = "1";
  const TServerCheckResult r = RunServerCheck(LockRequest(store, {"locks"}));
  ASSERT_FALSE(r.Results.empty());
  for (const TCheckResult& c : r.Results) {
    EXPECT_EQ(c.Verdict.Level, TVerdictLevel::NotApplicable) << c.Id;
    EXPECT_NE(c.Verdict.Text.find("the DAV classes 1, not class 2"), std::string::npos) << c.Verdict.Text;
  }
  // "UNLOCK" does not start with "LOCK", so this rules out lock requests alone: the checks must
  // give up after reading the DAV header, before locking anything.
  for (const std::string& sent : store.Sent) EXPECT_FALSE(sent.starts_with("LOCK")) << sent;
}

// The LOCK is taken but its answer never comes: the token is lost, and lock
// discovery finds the lock, at Depth: infinity or collection by collection.
TEST(LockCleanup, FindsAndReleasesALockWhoseAnswerWasLost) {
  for (const bool deep : {true, false}) {
    SCOPED_TRACE(deep ? "Depth: infinity" : "Depth: 1, collection by collection");
    TLockStore store;
    store.LostLockAnswer = true;
    // Answers Depth: infinity with 403, so the lock has to be found by listing one collection
    // after another.
    if (!deep) store.Faults = {"no-depth-infinity"};
    const TServerCheckResult r = RunServerCheck(LockRequest(store, {"locks"}));
    ASSERT_FALSE(r.Results.empty());
    EXPECT_NE(r.Results.front().Verdict.Text.find("no answer"), std::string::npos) << r.Results.front().Verdict.Line();
    ExpectNothingLeft(store, r);
    EXPECT_NE(std::ranges::find(store.Sent, "UNLOCK " + r.ScratchUrl.substr(18) + "locked.txt"), store.Sent.end());
  }
}

TEST(LockCleanup, ACancelInTheLockChecksReleasesTheLockTaken) {
  TLockStore store;
  TServerCheckRequest request = LockRequest(store, {"locks"});
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  // Raised on the first result, when the first lock has been taken. Nothing lowers the signal
  // again, so the cleanup has to get its requests through while it is still raised.
  request.OnResult = [&](const TCheckResult&) { cancel.Raise(); };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
  ASSERT_EQ(r.Results.size(), 1u);
  ExpectNothingLeft(store, r);
}

TEST(LockCleanup, ALockThatCannotBeReleasedIsSaidWithItsUrl) {
  TLockStore store;
  // Each UNLOCK answers 403 and the lock stays, so the DELETE of the scratch collection is
  // answered 423. The report must name both the collection and the lock that holds it.
  store.Faults = {"unlock-refused"};
  const TServerCheckResult r = RunServerCheck(LockRequest(store, {"locks"}));
  EXPECT_TRUE(r.ScratchLeft);
  EXPECT_NE(r.LeftBehind.find("its DELETE answers 423"), std::string::npos) << r.LeftBehind;
  EXPECT_NE(r.LeftBehind.find("the lock on " + r.ScratchUrl + "shared.txt could not be released: UNLOCK answers 403"),
            std::string::npos)
      << r.LeftBehind;
}

// A lock rooted at the scratch collection or above it is not the run's:
// the cleanup leaves it alone, whether the server names its root or not.
TEST(LockCleanup, LeavesSomeoneElsesLockAlone) {
  for (const auto foreign : {TLockStore::kForeignWithRoot, TLockStore::kForeignWithoutRoot}) {
    SCOPED_TRACE(foreign == TLockStore::kForeignWithRoot ? "with its lockroot" : "without");
    TLockStore store;
    store.ForeignLock = foreign;
    store.LostLockAnswer = true;  // so that the cleanup has a lock to look for
    const TServerCheckResult r = RunServerCheck(LockRequest(store, {"locks"}));
    ExpectNothingLeft(store, r);
    // Unlocked keeps the header value as sent, so the token is compared with its angle brackets.
    EXPECT_EQ(std::ranges::find(store.Unlocked, "<urn:uuid:theirs>"), store.Unlocked.end());
    // Shows that locks really were released in this run; without it the line above would also pass
    // if no UNLOCK had been sent.
    EXPECT_GE(store.Unlocked.size(), 5u);
  }
}

TEST(LockValues, OnlyATokenThatCanGoIntoAHeaderIsTaken) {
  // Space and tab around the value are trimmed, but the brackets must be there and enclose
  // something. A token with a line break would start a header line of its own when sent back, so
  // it is refused whole, as are inner spaces, inner brackets and control characters.
  const struct {
    const char* Value;
    const char* Token;  // "" when none is taken
  } cases[] = {
      {"<urn:uuid:1>", "urn:uuid:1"},
      {"  <opaquelocktoken:a-b>\t", "opaquelocktoken:a-b"},
      {"urn:uuid:1", ""},
      {"<>", ""},
      {"<urn:uuid:1", ""},
      {"<urn:uuid:1\r\nX-Added: 1>", ""},
      {"<urn:uuid:1 2>", ""},
      {"<urn:<uuid>:1>", ""},
      {"<urn:uuid:\x7f>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checks::CodedUrlToken(c.Value), c.Token) << c.Value;
}

// A server that stops answering costs the cleanup one wait for the locks,
// not one per lock and listing, and what stays is said.
TEST(LockCleanup, GivesUpOnLocksOnceTheServerStopsAnswering) {
  TLockStore store;
  store.SilentAfterLock = true;
  const TServerCheckResult r = RunServerCheck(LockRequest(store, {"locks"}));
  EXPECT_TRUE(r.ScratchLeft);
  EXPECT_NE(r.LeftBehind.find("its DELETE got no answer"), std::string::npos) << r.LeftBehind;
  EXPECT_NE(r.LeftBehind.find("the lock on " + r.ScratchUrl + "locked.txt could not be released: UNLOCK got no answer"),
            std::string::npos)
      << r.LeftBehind;
  const std::string scratch = r.ScratchUrl.substr(18);
  // Guards the step back by three from end() below.
  ASSERT_GE(store.Sent.size(), 3u);
  // One UNLOCK goes unanswered, then come the DELETE and a single PROPFIND. Another UNLOCK or a
  // search for locks after the first silence would change these last three entries.
  EXPECT_EQ(std::vector<std::string>(store.Sent.end() - 3, store.Sent.end()),
            (std::vector<std::string>{"UNLOCK " + scratch + "locked.txt", "DELETE " + scratch, "PROPFIND " + scratch}));
}

TEST(LockCleanup, TheGateHoldsTheIfHeadersResourcesToTheScratchCollection) {
  constexpr const char* kScratch = "http://127.0.0.1:9/dav/halvorn-check-00ff/";
  // An If header may name resources other than the request's own. Untagged lists pass, and each
  // tag must be a full URL inside the scratch collection: the second tag of a header counts as
  // much as the first, and a path without a host is refused.
  const struct {
    const char* If;
    const char* Words;  // in the refusal; "" when the write may go
  } cases[] = {
      {"(<urn:uuid:1>)", ""},
      {"(Not <urn:uuid:1> [\"e\"])", ""},
      {"<http://127.0.0.1:9/dav/halvorn-check-00ff/a.txt> (<urn:uuid:1>)", ""},
      {"<http://127.0.0.1:9/dav/a.txt> (<urn:uuid:1>)", "the If header's resource"},
      {"<http://127.0.0.1:9/dav/halvorn-check-00ff/a.txt> (<urn:uuid:1>) <http://127.0.0.1:9/dav/> (<urn:uuid:2>)",
       "the If header's resource"},
      {"</dav/halvorn-check-00ff/a.txt> (<urn:uuid:1>)", "outside the scratch collection"},
      {"<http://127.0.0.1:9/dav/halvorn-check-00ff/../a.txt> (<urn:uuid:1>)", "\"..\" segment"},
      {"(<urn:uuid:1>", "cannot be read"},
      {"((<urn:uuid:1>))", "cannot be read"},
      {"<http://127.0.0.1:9/dav/halvorn-check-00ff/a.txt (<urn:uuid:1>)", "the If header's resource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.If);
    // The write's own URL lies inside the scratch collection in each row, so a refusal can come
    // only from the If header. The name is sent as "IF" to show that its case does not matter.
    const std::string refusal = WriteRefusal(kScratch, std::string(kScratch) + "a.txt", {std::string("IF: ") + c.If});
    if (*c.Words == '\0')
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Words), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace halvorn

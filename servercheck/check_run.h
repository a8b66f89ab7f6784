#pragma once
// What every group of checks shares: the run's request and sender, each
// answer fetched once, the writes sent through the gate, the scratch
// collection they work in, and the results reported as they come.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>

#include "base/text.h"
#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "discovery/verdicts.h"
#include "http/url.h"
#include "query/query_session.h"
#include "servercheck/server_check.h"
#include "servercheck/values.h"

namespace halvorn::checks {

inline constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
// The types of the bodies the write checks send.
inline constexpr std::string_view kXmlType = "application/xml; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
// A namespace of our own, so that no server can know the property in it.
inline constexpr std::string_view kCheckNs = "urn:x-halvorn:check";
// The name asked for in place of a resource that does not exist.
inline constexpr std::string_view kAbsentName = "halvorn-check-absent-7f3a9c";
// The bytes of a body kept once it has been read and measured.
inline constexpr std::size_t kKeptBody = 64 * 1024;
// The scratch collection's name before its random part, and the most names
// tried when the ones drawn are taken.
inline constexpr std::string_view kScratchStem = "halvorn-check-";
inline constexpr int kScratchTries = 4;
// Each wait of the cleanup, whatever the run's own time-out: a cancelled run
// must end soon.
inline constexpr std::int32_t kCleanupTimeoutMs = 10000;

inline std::string PropfindBody(std::string_view inner) {
  return std::string(kXmlHead) + "<D:propfind xmlns:D=\"DAV:\" xmlns:H=\"" + std::string(kCheckNs) + "\">" +
         std::string(inner) + "</D:propfind>\r\n";
}

inline TVerdict Ok(std::string text, std::string rule) {
  return {TVerdictLevel::Ok, std::move(text), std::move(rule), {}};
}
inline TVerdict Warn(std::string text, std::string rule) {
  return {TVerdictLevel::Warning, std::move(text), std::move(rule), {}};
}
inline TVerdict Fail(std::string text, std::string rule) {
  return {TVerdictLevel::Failure, std::move(text), std::move(rule), {}};
}
inline TVerdict NotApplicable(std::string reason) { return {TVerdictLevel::NotApplicable, std::move(reason), "", {}}; }

inline std::string Code(std::uint32_t status) { return std::to_string(status); }
inline bool Success(std::uint32_t status) { return status >= 200 && status < 300; }
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

inline bool HasMember(const std::vector<std::string>& list, std::string_view member) {
  return std::ranges::any_of(list, [&](const std::string& m) { return UpperCase(m) == UpperCase(member); });
}

// A path as a server may write it: percent-decoded, without a final "/".
inline std::string PathKey(std::string_view url) {
  std::string path = PercentDecoded(PathOf(url));
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// One answer the battery asked for.
struct TFetch {
  std::string Question;        // "PROPFIND Depth: 1 http://..."
  TQueryResult Answer;         // its Body cut to kKeptBody once read
  std::uint64_t BodySize = 0;  // of the whole body as it came
  std::string Tail;            // the body's last 4 KiB when it was cut to kKeptBody
  TPropfindResult Listing;     // read when the answer is a 207
  bool Listed = false;         // a 207 with a body that reads
  std::string Refused;         // why the write gate kept it back, unsent
  std::uint32_t Status() const { return Answer.Answered ? Answer.StatusCode : 0; }
  TLineList Head() const { return FinalHead(Answer.HeaderLines); }
  std::optional<std::string> Header(std::string_view name) const { return HeadValue(Head(), name); }
};

// The response of a read listing for the URL; the only one when none names
// it. None when the answer held none.
inline const TPropfindResponse* ResponseFor(const TFetch& f, std::string_view url) {
  for (const TPropfindResponse& r : f.Listing.Responses)
    if (SameResource(ResolveHref(url, r.Href), url)) return &r;
  return f.Listing.Responses.size() == 1 ? &f.Listing.Responses.front() : nullptr;
}

class TCheckRun {
 public:
  explicit TCheckRun(const TServerCheckRequest& request) : request_(request) {
    result_.Url = request.Url.Text;
    const TUrl& u = request.Url;
    // No user information: the words and targets never carry a password.
    origin_ = LowerCase(u.Scheme) + "://" + (u.Host.find(':') != std::string::npos ? "[" + u.Host + "]" : u.Host) +
              (u.PortGiven ? ":" + u.Port : "");
    url_ = origin_ + (u.Target.empty() ? "/" : u.Target);
    sender_ = request.Sender;
    if (!sender_) {
      session_ = std::make_shared<TQuerySession>(request.PersistentConnections);
      sender_ = [session = session_, credentials = request.Credentials](TRequest r, const TQueryOptions& o) {
        return session->Run(std::move(r), credentials, o);
      };
    }
  }

  const TServerCheckRequest& Request() const { return request_; }
  const std::string& Url() const { return url_; }

  // Chosen by name or by its family's; everything when nothing is named.
  bool GroupSelected(std::string_view group) const {
    return request_.Groups.empty() || GroupNamed(group) || GroupNamed(GroupFamily(group));
  }
  bool GroupNamed(std::string_view group) const {
    return std::ranges::find(request_.Groups, group) != request_.Groups.end();
  }
  // The family, or one of its groups, is named.
  bool FamilyNamed(std::string_view family) const {
    return std::ranges::any_of(request_.Groups,
                               [&](const std::string& g) { return g == family || GroupFamily(g) == family; });
  }
  bool FamilySelected(std::string_view family) const { return request_.Groups.empty() || FamilyNamed(family); }

  // A cancel that ended the walk ends the run.
  void NoteCancel(const TFailure& failure) {
    if (failure != TFailureKind::Cancelled) return;
    stopped_ = true;
    result_.Failure = failure;
  }
  bool Selected(std::string_view id) const { return GroupSelected(CheckGroup(id)); }

  const std::string& Origin() const { return origin_; }
  bool Stopped() const { return stopped_; }
  TServerCheckResult& Result() { return result_; }

  // ---- fetching -------------------------------------------------------

  const TFetch& Fetch(const std::string& method, const std::string& url, TLineList lines = {}, std::string body = {}) {
    std::string question = method;
    for (const std::string& line : lines) question += " " + line;
    question += " " + url;
    const auto known = fetches_.find(question + "\n" + body);
    if (known != fetches_.end()) return known->second;
    TFetch& f = fetches_[question + "\n" + body];
    f.Question = question;
    if (stopped_) return f;
    TQueryOptions options = request_.Options;
    options.Sink = nullptr;
    options.MaxBodySize = kCheckBodyLimit;
    // Every body the battery sends claims to be XML, the one that is not too.
    if (!body.empty()) lines.push_back("Content-Type: application/xml; charset=utf-8");
    f.Answer = sender_(
        BuildRequest(TStoredRequest{method, std::move(lines), std::move(body)}, ReadUrl(url, kRequestUrl)), options);
    if (f.Answer.Failure == TFailureKind::Cancelled) {
      stopped_ = true;
      result_.Failure = f.Answer.Failure;
    }
    ReadListing(f);
    // Sixteen files of 16 MiB would otherwise be held to the end of the run.
    f.BodySize = f.Answer.Body.size();
    if (f.Answer.Body.size() > kKeptBody) {
      // A multistatus ends in what belongs to it all, a sync-token among them.
      f.Tail = f.Answer.Body.substr(f.Answer.Body.size() - 4096);
      f.Answer.Body.resize(kKeptBody);
      f.Answer.Body.shrink_to_fit();
    }
    return f;
  }

  // A request of the discovery walk, with the credentials the walk chose
  // for its origin: on the run's own connections, or through the sender
  // the run was given.
  TQueryResult SendForWalk(TRequest r, const TRequestCredentials& credentials, const TQueryOptions& options) {
    if (request_.Sender) return request_.Sender(std::move(r), options);
    return session_->Run(std::move(r), credentials, options);
  }

  const TFetch& Options() { return Fetch("OPTIONS", Url()); }
  const TFetch& Propfind(std::string_view depth, const std::string& body, const std::string& url) {
    return Fetch("PROPFIND", url, {"Depth: " + std::string(depth)}, body);
  }
  const TFetch& Allprop(std::string_view depth) { return Propfind(depth, PropfindBody("<D:allprop/>"), Url()); }
  const TFetch& Propname(std::string_view depth) { return Propfind(depth, PropfindBody("<D:propname/>"), Url()); }
  const TFetch& Get(const std::string& url, TLineList lines = {}) { return Fetch("GET", url, std::move(lines)); }

  // Why the fetch cannot be judged: no answer, or credentials asked for
  // and not given or refused. None when it can.
  std::optional<TVerdict> AnswerProblem(const TFetch& f) const {
    if (!f.Refused.empty()) return Fail(f.Question + " was not sent: " + f.Refused, "");
    const TQueryResult& a = f.Answer;
    const TCredentialUse use = request_.Credentials.Enabled ? TCredentialUse::Sent : TCredentialUse::None;
    for (const TVerdict& v : ExchangeVerdicts(a.Exchanges, a.StatusCode, a.Answered, use, request_.Url.Origin().Text()))
      if (v.Level == TVerdictLevel::Failure)
        return Fail(f.Question + (a.Answered ? ": " : " got no answer: ") + v.Text, v.Rule);
    if (a.Answered && a.Failure.Failed() && a.Failure != TFailureKind::BodyTooLarge &&
        a.Failure != TFailureKind::CredentialsRefused)
      return Fail(f.Question + ": " + a.Failure.Text, "");
    return std::nullopt;
  }

  // Why a PROPFIND answer is no readable 207; none when it is one.
  std::optional<TVerdict> ListingProblem(const TFetch& f, std::string_view rule) const {
    if (std::optional<TVerdict> problem = AnswerProblem(f)) return problem;
    if (f.Status() != 207)
      return Fail(f.Question + " answers " + Code(f.Status()) + ": expected 207 Multi-Status with the properties",
                  std::string(rule));
    if (f.Answer.Failure == TFailureKind::BodyTooLarge)
      return Fail(f.Question + " answers more than 16 MiB; the read stopped there", std::string(rule));
    if (!f.Listed)
      return Fail(f.Question + " answers 207 whose body cannot be read: " + f.Listing.Error, "RFC 4918 section 14.16");
    if (f.Listing.Responses.empty())
      return Fail(f.Question + " answers 207 with no DAV:response: expected one per resource",
                  "RFC 4918 section 14.16");
    return std::nullopt;
  }

  // The collection's path as PathKey gives it, with its final "/".
  std::string CollectionPrefix() const {
    const std::string base = PathKey(Url());
    return base == "/" ? base : base + "/";
  }

  // The URL names a resource below the one checked, on its origin: only
  // those are asked for, so that an href can send no request elsewhere.
  bool Inside(const std::string& url) const {
    return OriginText(url) == OriginText(Url()) && PathKey(url).starts_with(CollectionPrefix());
  }

  // Why a Depth: 1 listing holds more or less than the URL and its
  // internal members; none when it holds just those.
  std::optional<TVerdict> DepthOneProblem(const TFetch& f) const {
    bool self = false;
    const std::string prefix = CollectionPrefix();
    for (const TPropfindResponse& r : f.Listing.Responses) {
      const std::string href = ResolveHref(Url(), r.Href);
      if (SameResource(href, Url())) {
        self = true;
        continue;
      }
      if (!Inside(href) || PathKey(href).find('/', prefix.size()) != std::string::npos)
        return Fail(f.Question + " lists " + r.Href +
                        ", which is not an internal member of the URL: expected the URL and its members only",
                    "RFC 4918 section 9.1");
    }
    if (!self)
      return Fail(f.Question + " lists no response for the URL itself: expected it first among its members",
                  "RFC 4918 section 9.1");
    return std::nullopt;
  }

  // The URL does no WebDAV at all: OPTIONS names no DAV class and PROPFIND
  // is refused as a method the server does not have. The checks that rest
  // on PROPFIND then say so once each instead of failing one by one.
  bool NotDav() {
    if (!Options().Header("DAV").value_or("").empty()) return false;
    const std::uint32_t status = Allprop("0").Status();
    return status == 405 || status == 501;
  }

  std::string NotDavReason() {
    return "the URL is not served by WebDAV: OPTIONS names no DAV class and PROPFIND answers " +
           Code(Allprop("0").Status()) + " (webdav.options.dav-class)";
  }

  // Reports n/a for the checks of the group (all of them, or those asking
  // with PROPFIND) when the URL does no WebDAV; true when it did.
  bool SkippedWithoutDav(std::string_view group, std::span<const std::string_view> ids = {}) {
    if (!NotDav()) return false;
    for (const TCheckInfo& check : CheckCatalogue()) {
      const bool listed = ids.empty() ? CheckGroup(check.Id) == group : std::ranges::find(ids, check.Id) != ids.end();
      if (listed) Report(check.Id, Url(), NotApplicable(NotDavReason()), {&Options(), &Allprop("0")});
    }
    return true;
  }

  // ---- reporting ------------------------------------------------------

  void Report(std::string_view id, std::string target, TVerdict verdict, std::vector<const TFetch*> fetches) {
    std::vector<TExchangeRecord> exchanges;
    std::set<const TFetch*> seen;
    for (const TFetch* f : fetches) {
      if (f == nullptr || !seen.insert(f).second) continue;
      exchanges.insert(exchanges.end(), f->Answer.Exchanges.begin(), f->Answer.Exchanges.end());
    }
    ReportExchanges(id, std::move(target), std::move(verdict), std::move(exchanges));
  }

  void ReportExchanges(std::string_view id, std::string target, TVerdict verdict,
                       std::vector<TExchangeRecord> exchanges) {
    if (stopped_ && result_.Failure == TFailureKind::Cancelled) return;
    TCheckResult r{std::string(id), std::move(target), std::move(verdict), std::move(exchanges)};
    if (request_.OnResult) request_.OnResult(r);
    result_.Results.push_back(std::move(r));
  }

  // Reports the verdict for every check of the group.
  void ReportGroup(std::string_view group, const TVerdict& verdict, const std::vector<const TFetch*>& fetches) {
    for (const TCheckInfo& check : CheckCatalogue())
      if (CheckGroup(check.Id) == group) Report(check.Id, Url(), verdict, fetches);
  }

  // ---- writes ---------------------------------------------------------

  // One exchange of the write checks, sent every time it is asked for (the
  // same MKCOL twice is two questions), and only when the gate lets it
  // through. The cleanup's have a cancel signal of their own and a short
  // time-out, so that they run after a cancel and end soon.
  const TFetch& Send(const std::string& method, const std::string& url, TLineList lines = {}, std::string body = {},
                     std::string_view type = {}, bool cleanup = false) {
    TFetch& f = writes_.emplace_back();
    f.Question = method;
    for (const std::string& line : lines) f.Question += " " + line;
    f.Question += " " + url;
    if (std::string refusal = GateRefusal(url, lines); !refusal.empty()) {
      f.Refused = std::move(refusal);
      return f;
    }
    return Exchange(f, method, url, std::move(lines), std::move(body), type, cleanup);
  }

  // A read sent each time it is asked for, where the same question must see
  // what the writes between changed: a property read after each write.
  const TFetch& Ask(const std::string& method, const std::string& url, TLineList lines = {}, std::string body = {}) {
    TFetch& f = writes_.emplace_back();
    f.Question = method;
    for (const std::string& line : lines) f.Question += " " + line;
    f.Question += " " + url;
    if (method != "PROPFIND" && method != "REPORT" && method != "GET") {
      f.Refused = method + " is no read";
      return f;
    }
    const std::string_view type = body.empty() ? std::string_view{} : "application/xml; charset=utf-8";
    return Exchange(f, method, url, std::move(lines), std::move(body), type, false);
  }

 private:
  const TFetch& Exchange(TFetch& f, const std::string& method, const std::string& url, TLineList lines,
                         std::string body, std::string_view type, bool cleanup) {
    if (stopped_ && !cleanup) return f;
    // Once a LOCK has gone out, its answer may be lost: the cleanup then
    // looks for the lock.
    if (method == "LOCK") lockSent_ = true;
    TQueryOptions options = request_.Options;
    options.Sink = nullptr;
    options.MaxBodySize = kCheckBodyLimit;
    TCancelSignal own;
    if (cleanup) {
      options.Cancel = &own;
      if (options.Timeout <= 0 || options.Timeout > kCleanupTimeoutMs) options.Timeout = kCleanupTimeoutMs;
    }
    if (!type.empty()) lines.push_back("Content-Type: " + std::string(type));
    f.Answer = sender_(
        BuildRequest(TStoredRequest{method, std::move(lines), std::move(body)}, ReadUrl(url, kRequestUrl)), options);
    f.BodySize = f.Answer.Body.size();
    ReadListing(f);
    if (!cleanup && f.Answer.Failure == TFailureKind::Cancelled) {
      stopped_ = true;
      result_.Failure = f.Answer.Failure;
    }
    return f;
  }

  // Lets the write through when it lies inside the scratch collection or a
  // collection the run made, or names a resource the run made in a
  // collection the user named; else why not.
  std::string GateRefusal(const std::string& url, const TLineList& lines) const {
    std::string refusal = WriteRefusal(scratch_, url, lines);
    for (const TClaim& claim : claims_) {
      if (refusal.empty()) break;
      if (claim.Collection && WriteRefusal(claim.Url, url, lines).empty()) return {};
      // In a collection of the user's, this URL alone, moved nowhere.
      if (!claim.Collection && url == claim.Url &&
          WriteRefusal(claim.Url.substr(0, claim.Url.rfind('/') + 1), url, lines).empty() &&
          std::ranges::none_of(lines, [](const std::string& l) { return LowerCase(l).starts_with("destination:"); }))
        return {};
    }
    return refusal;
  }

 public:
  static std::string RandomHex() {
    std::random_device device;
    std::string hex;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t word = device();
      for (int shift = 28; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(word >> shift) & 0xf];
    }
    return hex;
  }

  // The URL lists itself as a collection in its Depth: 0 answer.
  bool UrlIsCollection() {
    const TFetch& f = Allprop("0");
    if (!f.Listed) return false;
    for (const TPropfindResponse& r : f.Listing.Responses) {
      if (!SameResource(ResolveHref(Url(), r.Href), Url())) continue;
      const TPropfindProperty* type = r.Found(QName(kDavNs, "resourcetype"));
      return type != nullptr && type->Contains(QName(kDavNs, "collection"));
    }
    return false;
  }

  // Makes the scratch collection under a name PROPFIND shows free, never
  // one that is taken. Empty when it is made, else why not.
  std::string MakeScratch(std::vector<const TFetch*>& fetches) {
    // Made once for the run: every write group works in the same one.
    if (scratchTried_) {
      fetches.insert(fetches.end(), scratchFetches_.begin(), scratchFetches_.end());
      return scratchProblem_;
    }
    scratchTried_ = true;
    scratchProblem_ = DrawScratch(scratchFetches_);
    fetches.insert(fetches.end(), scratchFetches_.begin(), scratchFetches_.end());
    return scratchProblem_;
  }

 private:
  // A 207 answer's body read as a multistatus, when it came whole.
  static void ReadListing(TFetch& f) {
    if (f.Answer.Answered && f.Answer.StatusCode == 207 && f.Answer.Failure != TFailureKind::BodyTooLarge) {
      f.Listing = ReadMultistatus(f.Answer.Body);
      f.Listed = f.Listing.Error.empty();
    }
  }

  std::string DrawScratch(std::vector<const TFetch*>& fetches) {
    std::string base = Url().substr(0, Url().find_first_of("?#", origin_.size()));
    if (!base.ends_with('/')) base += '/';
    for (int attempt = 0; attempt < kScratchTries && !stopped_; ++attempt) {
      scratch_ = base + std::string(kScratchStem) + RandomHex() + "/";
      const TFetch& probe = Send("PROPFIND", scratch_, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
                                 "application/xml; charset=utf-8");
      fetches.push_back(&probe);
      if (std::optional<TVerdict> p = AnswerProblem(probe)) return p->Text;
      if (probe.Status() != 404) {
        if (probe.Status() == 207 || Success(probe.Status())) continue;  // taken: draw another
        return probe.Question + " answers " + Code(probe.Status()) + ": expected 404 for a free name";
      }
      const TFetch& make = Send("MKCOL", scratch_);
      fetches.push_back(&make);
      // Without an answer it may have been made: the cleanup asks.
      created_ = Success(make.Status()) || (!make.Answer.Answered && make.Refused.empty());
      if (make.Status() == 201) return {};
      if (std::optional<TVerdict> p = AnswerProblem(make)) return p->Text;
      return make.Question + " answers " + Code(make.Status()) + ": expected 201 Created";
    }
    return stopped_ ? "cancelled" : "every name drawn for the scratch collection was taken";
  }

 public:
  // Whether the group's writes may run: the URL does WebDAV, writes were
  // asked for, the URL is a collection and the scratch collection is made.
  // When not, every check of the group is reported n/a with the reason.
  bool ReadyToWrite(std::string_view group) {
    if (NotDav()) {
      ReportGroup(group, NotApplicable(NotDavReason()), {&Options(), &Allprop("0")});
      return false;
    }
    if (!request_.Write) {
      ReportGroup(group, NotApplicable("needs --write"), {});
      return false;
    }
    if (!UrlIsCollection()) {
      ReportGroup(group, NotApplicable("the URL is not a collection: the write checks make theirs inside one"),
                  {&Allprop("0")});
      return false;
    }
    std::vector<const TFetch*> made;
    if (const std::string problem = MakeScratch(made); !problem.empty()) {
      ReportGroup(group, NotApplicable("the scratch collection could not be made: " + problem), made);
      return false;
    }
    return true;
  }

  TVerdict StatusVerdict(const TFetch& f, std::uint32_t expected, std::string_view what, std::string rule) const {
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    const std::string came = std::string(what) + " answers " + Code(f.Status());
    if (f.Status() == expected) return Ok(came, std::move(rule));
    return Fail(came + ": expected " + Code(expected), std::move(rule));
  }

  const std::string& Scratch() const { return scratch_; }

  // ---- locks ----------------------------------------------------------

  // A lock the run took, by its token and the URL it was taken on; the
  // cleanup releases every one not released yet.
  void NoteLock(const std::string& token, const std::string& url) { locks_.push_back({token, url, false}); }
  // The lock is gone: UNLOCK answered 2xx, or its resource was deleted.
  void NoteReleased(std::string_view token) {
    for (THeldLock& lock : locks_)
      if (lock.Token == token) lock.Released = true;
  }

  // The answer says the resource is not there: 404 or 410, or a 207 whose
  // every response says so, as some servers answer a PROPFIND of a name
  // they do not hold.
  static bool Absent(const TFetch& f) {
    const auto gone = [](int status) { return status == 404 || status == 410; };
    if (gone(static_cast<int>(f.Status()))) return true;
    return f.Status() == 207 && f.Listed && !f.Listing.Responses.empty() &&
           std::ranges::all_of(f.Listing.Responses, [&](const TPropfindResponse& r) { return gone(r.Status); });
  }

  // ---- what the address book and calendar checks write ----------------

  // A collection the run is about to make (given with its final "/"): the
  // gate lets writes inside it through from now on. Made says the run made
  // it, or may have; then the cleanup removes it.
  void ClaimCollection(const std::string& url) { claims_.push_back({url, true, false, {}}); }
  // A resource the run is about to make in a collection the user named: the
  // gate lets writes to this URL alone through. Once made, the cleanup
  // deletes it with If-Match on the last ETag noted.
  void ClaimResource(const std::string& url) { claims_.push_back({url, false, false, {}}); }
  void NoteMade(const std::string& url, std::string etag = {}) {
    for (TClaim& claim : claims_) {
      if (claim.Url != url) continue;
      claim.Made = true;
      if (!etag.empty()) claim.Etag = std::move(etag);
    }
  }
  bool Claimed(const std::string& url) const {
    return std::ranges::any_of(claims_, [&](const TClaim& c) { return c.Url == url; });
  }

  // Removes the scratch collection, its locks released first, and asks for
  // it again; when it or a lock is still there, the result says so.
  void Cleanup() {
    if (!created_) return;
    result_.ScratchUrl = scratch_;
    const std::vector<std::string> locksLeft = lockSent_ ? ReleaseLocks() : std::vector<std::string>{};
    const TFetch& del = Send("DELETE", scratch_, {}, {}, {}, true);
    const TFetch& after = Send("PROPFIND", scratch_, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
                               "application/xml; charset=utf-8", true);
    const bool there = !Absent(after);
    result_.ScratchLeft = there || !locksLeft.empty();
    std::vector<std::string> words;
    if (there)
      words.push_back("its DELETE " + (del.Answer.Answered ? "answers " + Code(del.Status()) : "got no answer") +
                      " and PROPFIND then " +
                      (after.Answer.Answered ? "answers " + Code(after.Status()) : "got no answer"));
    words.insert(words.end(), locksLeft.begin(), locksLeft.end());
    for (const std::string& w : words) result_.LeftBehind += (result_.LeftBehind.empty() ? "" : "; ") + w;
  }

  // Removes what the address book and calendar checks made, the last made
  // first, and asks for each again; what is still there is named.
  void CleanupClaims() {
    for (auto claim = claims_.rbegin(); claim != claims_.rend(); ++claim) {
      if (!claim->Made) continue;
      const std::string probe = PropfindBody("<D:prop><D:getetag/></D:prop>");
      TLineList lines;
      if (!claim->Collection) {
        // Never a resource someone changed since: without an ETag of its
        // own, the one it has now, read just before.
        std::string etag = claim->Etag;
        if (etag.empty()) {
          const TFetch& now = Send("PROPFIND", claim->Url, {"Depth: 0"}, probe, "application/xml; charset=utf-8", true);
          if (Absent(now)) continue;
          const TPropfindProperty* tag = now.Listed && !now.Listing.Responses.empty()
                                             ? now.Listing.Responses[0].Found(QName(kDavNs, "getetag"))
                                             : nullptr;
          if (tag != nullptr) etag = tag->Text;
        }
        if (etag.empty()) {
          result_.MadeLeft.push_back(claim->Url);
          continue;
        }
        lines.push_back("If-Match: " + etag);
      }
      Send("DELETE", claim->Url, std::move(lines), {}, {}, true);
      const TFetch& after = Send("PROPFIND", claim->Url, {"Depth: 0"}, probe, "application/xml; charset=utf-8", true);
      if (!Absent(after)) result_.MadeLeft.push_back(claim->Url);
    }
    claims_.clear();
  }

 private:
  // Releases every lock held, then looks for locks in the scratch tree
  // (those whose LOCK answer was lost) and releases them; the words for
  // each lock that stays.
  std::vector<std::string> ReleaseLocks();

  struct THeldLock {
    std::string Token;
    std::string Url;
    bool Released = false;
  };

  const TServerCheckRequest& request_;
  std::string origin_;  // "http://host:port" as the URL gave it
  std::string url_;     // the URL checked, without user information
  TCheckSender sender_;
  std::shared_ptr<TQuerySession> session_;  // the default sender's connections
  TServerCheckResult result_;
  std::map<std::string, TFetch> fetches_;  // by question and body; a node keeps its place
  bool stopped_ = false;
  std::string scratch_;        // "" until a name is drawn: the gate then lets nothing through
  bool created_ = false;       // the MKCOL of scratch_ made it, or may have
  std::deque<TFetch> writes_;  // a node keeps its place
  bool scratchTried_ = false;
  std::string scratchProblem_;  // why it could not be made, once tried
  std::vector<const TFetch*> scratchFetches_;
  bool lockSent_ = false;
  std::vector<THeldLock> locks_;
  struct TClaim {
    std::string Url;
    bool Collection = false;
    bool Made = false;
    std::string Etag;  // of a resource: the last one the server gave
  };
  std::vector<TClaim> claims_;  // in the order made
};

}  // namespace halvorn::checks

// The battery: OPTIONS, PROPFIND, GET and HEAD on the URL and its members,
// each answer fetched once, when the first check that needs it runs, and
// every check that rests on it keeps its exchanges. With Write, the write
// checks after them, sent one by one inside a scratch collection that the
// run makes and removes.
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>

#include "base/text.h"
#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "discovery/verdicts.h"
#include "http/url.h"
#include "servercheck/server_check.h"

#include "query/query_session.h"
#include "servercheck/values.h"

namespace halvorn {

namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
// A namespace of our own, so that no server can know the property in it.
constexpr std::string_view kCheckNs = "urn:x-halvorn:check";
constexpr std::string_view kUnknownLocal = "no-such-property";
// The name asked for in place of a resource that does not exist.
constexpr std::string_view kAbsentName = "halvorn-check-absent-7f3a9c";
constexpr std::string_view kNotXml = "this body is not XML: <propfind";
// The bytes of a body kept once it has been read and measured.
constexpr std::size_t kKeptBody = 64 * 1024;
// The scratch collection's name before its random part, and the most names
// tried when the ones drawn are taken.
constexpr std::string_view kScratchStem = "halvorn-check-";
constexpr int kScratchTries = 4;
// Each wait of the cleanup, whatever the run's own time-out: a cancelled run
// must end soon.
constexpr std::int32_t kCleanupTimeoutMs = 10000;
// The bodies PUT and read back: a text with CR LF, and bytes no text has.
constexpr std::string_view kTextBody = "Halvorn write check\r\nline two, then LF only\nend";
constexpr char kBinaryChars[] = {'\0', '\r', '\n', '\x01', '\xff', '\0', '\x7f', '\r', '\n', '\x80', 'B', '\0'};

// The live properties asked for by name, and the unknown one after them.
constexpr std::string_view kLiveProperties[] = {"resourcetype",   "getetag",      "getlastmodified", "getcontentlength",
                                                "getcontenttype", "creationdate", "displayname"};

std::string PropfindBody(std::string_view inner) {
  return std::string(kXmlHead) + "<D:propfind xmlns:D=\"DAV:\" xmlns:H=\"" + std::string(kCheckNs) + "\">" +
         std::string(inner) + "</D:propfind>\r\n";
}

std::string NamedBody() {
  std::string props = "<D:prop>";
  for (const std::string_view name : kLiveProperties) props += "<D:" + std::string(name) + "/>";
  return PropfindBody(props + "<H:" + std::string(kUnknownLocal) + "/></D:prop>");
}

TVerdict Ok(std::string text, std::string rule) { return {TVerdictLevel::Ok, std::move(text), std::move(rule)}; }
TVerdict Warn(std::string text, std::string rule) { return {TVerdictLevel::Warning, std::move(text), std::move(rule)}; }
TVerdict Fail(std::string text, std::string rule) { return {TVerdictLevel::Failure, std::move(text), std::move(rule)}; }
TVerdict NotApplicable(std::string reason) { return {TVerdictLevel::NotApplicable, std::move(reason), ""}; }

std::string Code(std::uint32_t status) { return std::to_string(status); }
bool Success(std::uint32_t status) { return status >= 200 && status < 300; }
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool HasMember(const std::vector<std::string>& list, std::string_view member) {
  return std::ranges::any_of(list, [&](const std::string& m) { return UpperCase(m) == UpperCase(member); });
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A path as a server may write it: percent-decoded, without a final "/".
std::string PathKey(std::string_view url) {
  std::string path = PercentDecoded(PathOf(url));
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// One answer the battery asked for.
struct TFetch {
  std::string Question;        // "PROPFIND Depth: 1 http://..."
  TQueryResult Answer;         // its Body cut to kKeptBody once read
  std::uint64_t BodySize = 0;  // of the whole body as it came
  TPropfindResult Listing;     // read when the answer is a 207
  bool Listed = false;         // a 207 with a body that reads
  std::string Refused;         // why the write gate kept it back, unsent
  std::uint32_t Status() const { return Answer.Answered ? Answer.StatusCode : 0; }
  TLineList Head() const { return FinalHead(Answer.HeaderLines); }
  std::optional<std::string> Header(std::string_view name) const { return HeadValue(Head(), name); }
};

// A resource of the Depth: 1 listing that the per-resource checks look at.
struct TResource {
  std::string Url;
  const TPropfindResponse* Response = nullptr;
  bool Collection = false;
  bool Self = false;
};

class TBattery {
 public:
  explicit TBattery(const TServerCheckRequest& request) : request_(request) {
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

  TServerCheckResult Run() {
    const TFetch& options = Options();
    result_.Server = options.Header("Server").value_or("");
    result_.Dav = options.Header("DAV").value_or("");
    if (!stopped_ && !options.Answer.Answered) {
      // Nothing answers there: every check would say the same.
      result_.Failure = options.Answer.Failure;
      const TVerdict unreachable = *AnswerProblem(options);
      for (const TCheckInfo& check : CheckCatalogue()) {
        if (!Selected(check.Id)) continue;
        Report(check.Id, Url(),
               check.Id == "webdav.options.dav-class"
                   ? unreachable
                   : NotApplicable("the server could not be reached: " + unreachable.Text),
               {&options});
      }
      return std::move(result_);
    }
    const std::pair<std::string_view, void (TBattery::*)()> groups[] = {
        {"options", &TBattery::OptionsChecks}, {"props", &TBattery::PropsChecks},
        {"live", &TBattery::LiveChecks},       {"multistatus", &TBattery::MultistatusChecks},
        {"get", &TBattery::GetChecks},         {"report", &TBattery::ReportChecks},
        {"errors", &TBattery::ErrorChecks},    {"basic", &TBattery::BasicChecks},
    };
    for (const auto& [group, checks] : groups) {
      if (stopped_) break;
      if (GroupSelected(group)) (this->*checks)();
    }
    // Whatever ended the run: the end, a cancel, a failure on the way.
    Cleanup();
    return std::move(result_);
  }

 private:
  const std::string& Url() const { return url_; }

  bool GroupSelected(std::string_view group) const {
    return request_.Groups.empty() || std::ranges::find(request_.Groups, group) != request_.Groups.end();
  }
  bool Selected(std::string_view id) const { return GroupSelected(CheckGroup(id)); }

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
    if (f.Answer.Answered && f.Answer.StatusCode == 207 && f.Answer.Failure != TFailureKind::BodyTooLarge) {
      f.Listing = ReadMultistatus(f.Answer.Body);
      f.Listed = f.Listing.Error.empty();
    }
    // Sixteen files of 16 MiB would otherwise be held to the end of the run.
    f.BodySize = f.Answer.Body.size();
    if (f.Answer.Body.size() > kKeptBody) {
      f.Answer.Body.resize(kKeptBody);
      f.Answer.Body.shrink_to_fit();
    }
    return f;
  }

  const TFetch& Options() { return Fetch("OPTIONS", Url()); }
  const TFetch& Propfind(std::string_view depth, const std::string& body, const std::string& url) {
    return Fetch("PROPFIND", url, {"Depth: " + std::string(depth)}, body);
  }
  const TFetch& Allprop(std::string_view depth) { return Propfind(depth, PropfindBody("<D:allprop/>"), Url()); }
  const TFetch& Propname(std::string_view depth) { return Propfind(depth, PropfindBody("<D:propname/>"), Url()); }
  const TFetch& Named(std::string_view depth) { return Propfind(depth, NamedBody(), Url()); }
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
    if (stopped_ && result_.Failure == TFailureKind::Cancelled) return;
    TCheckResult r{std::string(id), std::move(target), std::move(verdict), {}};
    std::set<const TFetch*> seen;
    for (const TFetch* f : fetches) {
      if (f == nullptr || !seen.insert(f).second) continue;
      r.Exchanges.insert(r.Exchanges.end(), f->Answer.Exchanges.begin(), f->Answer.Exchanges.end());
    }
    if (request_.OnResult) request_.OnResult(r);
    result_.Results.push_back(std::move(r));
  }

  // ---- options --------------------------------------------------------

  void OptionsChecks() {
    const TFetch& o = Options();
    const std::optional<TVerdict> problem = AnswerProblem(o);
    const std::vector<std::string> dav = ListMembers(o.Header("DAV").value_or(""));
    if (problem) {
      Report("webdav.options.dav-class", Url(), *problem, {&o});
      Report("webdav.options.allow", Url(), NotApplicable("OPTIONS got no usable answer (webdav.options.dav-class)"),
             {&o});
    } else {
      const TVerdict classes = DavClassVerdict(o, dav);
      // Without a DAV header the verdict rests on a PROPFIND as well.
      Report("webdav.options.dav-class", Url(), classes, {&o, dav.empty() ? &Allprop("0") : nullptr});
      Report("webdav.options.allow", Url(), AllowVerdict(o, !dav.empty()), {&o});
    }
    const std::string star = origin_ + "/*";
    const TFetch& s = Fetch("OPTIONS", star);
    TVerdict verdict;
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
    for (const std::string_view depth : {"0", "1"}) {
      const bool one = depth == "1";
      const TFetch& all = Allprop(depth);
      TVerdict v;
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
    Report("webdav.props.depth-infinity", Url(), InfinityVerdict(), {&Infinity()});
  }

  std::optional<TVerdict> ListingShapeProblem(const TFetch& f, bool depthOne) const {
    if (std::optional<TVerdict> p = ListingProblem(f, "RFC 4918 section 9.1")) return p;
    if (depthOne) return DepthOneProblem(f);
    if (f.Listing.Responses.size() != 1)
      return Fail(f.Question + " answers " + std::to_string(f.Listing.Responses.size()) +
                      " responses: expected one, for the URL itself",
                  "RFC 4918 section 9.1");
    if (!SameResource(ResolveHref(Url(), f.Listing.Responses[0].Href), Url()))
      return Fail(f.Question + " answers for " + f.Listing.Responses[0].Href + ": expected the URL itself",
                  "RFC 4918 section 9.1");
    return std::nullopt;
  }

  static const TPropfindResponse* WithoutResourcetype(const TFetch& f) {
    for (const TPropfindResponse& r : f.Listing.Responses)
      if (r.Found(QName(kDavNs, "resourcetype")) == nullptr) return &r;
    return nullptr;
  }

  static std::string ResponsesText(const TFetch& f) {
    const std::size_t n = f.Listing.Responses.size();
    return n == 1 ? "the URL" : "the URL and " + std::to_string(n - 1) + (n == 2 ? " member" : " members");
  }

  TVerdict PropnameVerdict(const TFetch& f) const {
    constexpr const char* kRule = "RFC 4918 section 9.1";
    std::size_t names = 0;
    for (const TPropfindResponse& r : f.Listing.Responses) {
      if (r.Properties.empty())
        return Fail(f.Question + " names no property of " + r.Href + ": expected at least the live ones", kRule);
      for (const TPropfindProperty& p : r.Properties) {
        if (!p.Text.empty() || !p.Elements.empty())
          return Fail(f.Question + " gives the value of " + p.Name + " for " + r.Href +
                          ": expected the names alone, as empty elements",
                      kRule);
      }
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
        if (std::ranges::none_of(r.Properties, [&](const TPropfindProperty& p) { return p.Name == name; }))
          return Fail(f.Question + " leaves out " + std::string(live) + " for " + r.Href +
                          ": expected every property asked for, found or with 404",
                      kRule);
      }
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

  const TFetch& Infinity() { return Propfind("infinity", PropfindBody("<D:prop><D:resourcetype/></D:prop>"), Url()); }

  TVerdict InfinityVerdict() {
    constexpr const char* kRule = "RFC 4918 section 9.1";
    const TFetch& f = Infinity();
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    if (f.Status() == 207 && f.Answer.Failure == TFailureKind::BodyTooLarge)
      return Warn(f.Question + " answers 207 with more than 16 MiB; the read stopped there, so the rest is unchecked",
                  kRule);
    if (f.Status() == 207) {
      if (std::optional<TVerdict> p = ListingProblem(f, kRule)) return *p;
      return Ok(f.Question + " answers 207 with " + std::to_string(f.Listing.Responses.size()) + " responses", kRule);
    }
    if (f.Status() == 403) {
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
      if ((!resource.Self && !Inside(resource.Url)) || !seen.insert(PathKey(resource.Url)).second) continue;
      const TPropfindProperty* type = r.Found(QName(kDavNs, "resourcetype"));
      resource.Collection = type != nullptr ? type->Contains(QName(kDavNs, "collection")) : resource.Url.ends_with('/');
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
    const std::size_t members = listing.Listing.Responses.size() - 1;
    for (const TResource& r : resources) Report(kIds[0], r.Url, ResourcetypeVerdict(r, members), {&listing});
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
    if (get == nullptr || !Success(get->Status())) return std::nullopt;
    return get->Header(name);
  }

  static TVerdict ResourcetypeVerdict(const TResource& r, std::size_t members) {
    constexpr const char* kRule = "RFC 4918 section 15.9";
    const TPropfindProperty* type = Live(r, "resourcetype");
    if (type == nullptr)
      return Fail("no resourcetype: expected one on every resource; clients cannot tell a collection from a file",
                  kRule);
    if (r.Self && members > 0 && !r.Collection)
      return Fail("lists " + std::to_string(members) +
                      " members, yet its resourcetype names no DAV:collection: expected a collection",
                  kRule);
    return Ok(r.Collection ? "resourcetype names a DAV:collection" : "resourcetype is empty: a plain resource", kRule);
  }

  static TVerdict EtagVerdict(const TResource& r, const TFetch* get) {
    constexpr const char* kRule = "RFC 4918 section 15.6";
    const TPropfindProperty* etag = Live(r, "getetag");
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
    if (header && *header != etag->Text)
      return Fail("getetag is " + etag->Text + " but GET gives ETag " + *header + ": expected the same entity tag",
                  kRule);
    return Ok("getetag " + etag->Text + (header ? ", the ETag GET gives" : ""), kRule);
  }

  static TVerdict LastModifiedVerdict(const TResource& r, const TFetch* get) {
    constexpr const char* kRule = "RFC 4918 section 15.7, RFC 9110 section 5.6.7";
    const TPropfindProperty* date = Live(r, "getlastmodified");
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
    if (!AllDigits(length->Text))
      return Fail("getcontentlength is " + Quoted(length->Text) + ": expected a number of bytes", kRule);
    if (r.Collection) return Ok("getcontentlength " + length->Text, kRule);
    if (get == nullptr || !Success(get->Status()))
      return NotApplicable("the GET that measures the body answers " + Code(get ? get->Status() : 0) +
                           ", so getcontentlength " + length->Text + " cannot be compared");
    std::string measured = std::to_string(get->BodySize);
    std::string how = "GET sends " + measured + " bytes";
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
    std::vector<const TFetch*> all = {&Allprop("0"), &Propname("0"), &Named("0")};
    const std::vector<const TFetch*> depthOne = DepthOneListings();
    all.insert(all.end(), depthOne.begin(), depthOne.end());

    int bodies = 0;
    std::optional<TVerdict> broken;
    for (const TFetch* f : all) {
      if (f->Status() != 207 || f->Answer.Failure == TFailureKind::BodyTooLarge) continue;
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
      std::set<std::string> seen;
      for (const TPropfindResponse& r : f->Listing.Responses) {
        const std::string href = ResolveHref(Url(), r.Href);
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
    for (const TResource& r : resources)
      if (!r.Collection) return r.Url;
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
      for (std::size_t i = 2; i < std::size(kIds); ++i)
        Report(kIds[i], file, NotApplicable("GET of the file fails (webdav.get.validators)"), {&get});
      return;
    }
    Report(kIds[1], file, ValidatorsVerdict(etag, modified), {&get});

    if (!etag || !IsEntityTag(*etag)) {
      Report(kIds[2], file, NotApplicable("GET gives no ETag to send back (webdav.get.validators)"), {&get});
    } else {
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
    const TFetch& range = Get(file, {"Range: bytes=0-0"});
    Report(kIds[4], file, RangeVerdict(get, range), {&get, &range});
  }

  TVerdict HeadVerdict(const TFetch& get, const TFetch& head) const {
    constexpr const char* kRule = "RFC 9110 section 9.3.2";
    if (std::optional<TVerdict> p = AnswerProblem(head)) return *p;
    if (std::optional<TVerdict> p = AnswerProblem(get)) return *p;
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
      return entityTag ? Fail(text, rule) : Warn(text, rule);
    }
    return Fail(came + ": expected 304 Not Modified", rule);
  }

  TVerdict RangeVerdict(const TFetch& get, const TFetch& range) const {
    constexpr const char* kRule = "RFC 9110 sections 14.2 and 15.3.7";
    if (std::optional<TVerdict> p = AnswerProblem(range)) return *p;
    const std::string& whole = get.Answer.Body;  // its start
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
      if (range.BodySize != 1 || whole.empty() || range.Answer.Body[0] != whole[0])
        return Fail("Range: bytes=0-0 answers 206 with " + std::to_string(range.BodySize) +
                        " bytes: expected the file's first byte alone",
                    kRule);
      return Ok("Range: bytes=0-0 answers 206 with the first byte and Content-Range: " + contentRange, kRule);
    }
    if (range.Status() == 200) {
      if (!cut && (range.BodySize != get.BodySize || range.Answer.Body != whole))
        return Fail("Range: bytes=0-0 answers 200 with a body other than GET's: expected 206, or the whole file",
                    kRule);
      return Ok("Range: bytes=0-0 answers 200 with the whole file: ranges are not offered, which is allowed", kRule);
    }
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
    if (!SkippedWithoutDav("errors", kPropfindIds)) PropfindErrorChecks();
    const TFetch& get = Get(AbsentUrl());
    Report("webdav.errors.missing-get", AbsentUrl(), MissingVerdict(get, "GET"), {&get});
  }

  void PropfindErrorChecks() {
    const TFetch& notXml = Fetch("PROPFIND", Url(), {"Depth: 0"}, std::string(kNotXml));
    TVerdict v;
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
    const TFetch& propfind = Propfind("0", PropfindBody("<D:allprop/>"), absent);
    Report("webdav.errors.missing-propfind", absent, MissingVerdict(propfind, "PROPFIND"), {&propfind});
  }

  TVerdict MissingVerdict(const TFetch& f, std::string_view method) const {
    constexpr const char* kRule = "RFC 9110 section 15.5.5";
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    const std::string came = std::string(method) + " of a name that does not exist answers " + Code(f.Status());
    if (f.Status() == 404 || f.Status() == 410) return Ok(came, kRule);
    if (Success(f.Status()))
      return Fail(came + ": expected 404 Not Found; clients take the resource for one that exists", kRule);
    return Fail(came + ": expected 404 Not Found", kRule);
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
    if (std::string refusal = WriteRefusal(scratch_, url, lines); !refusal.empty()) {
      f.Refused = std::move(refusal);
      return f;
    }
    if (stopped_ && !cleanup) return f;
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
    if (!cleanup && f.Answer.Failure == TFailureKind::Cancelled) {
      stopped_ = true;
      result_.Failure = f.Answer.Failure;
    }
    return f;
  }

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

  TVerdict StatusVerdict(const TFetch& f, std::uint32_t expected, std::string_view what, std::string rule) const {
    if (std::optional<TVerdict> p = AnswerProblem(f)) return *p;
    const std::string came = std::string(what) + " answers " + Code(f.Status());
    if (f.Status() == expected) return Ok(came, std::move(rule));
    return Fail(came + ": expected " + Code(expected), std::move(rule));
  }

  // PUT of a new resource, then GET: the same bytes back.
  TVerdict RoundTripVerdict(const TFetch& put, const TFetch& get, std::string_view body) const {
    constexpr const char* kRule = "RFC 9110 sections 9.3.1 and 9.3.4, RFC 4918 section 9.7";
    if (std::optional<TVerdict> p = AnswerProblem(put)) return *p;
    if (!Success(put.Status()))
      return Fail("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created", kRule);
    if (std::optional<TVerdict> p = AnswerProblem(get)) return *p;
    if (get.Status() != 200)
      return Fail("GET after the PUT answers " + Code(get.Status()) + ": expected 200 with the body", kRule);
    if (get.Answer.Body != body) {
      const std::string& back = get.Answer.Body;
      std::size_t at = 0;
      while (at < back.size() && at < body.size() && back[at] == body[at]) ++at;
      return Fail("GET gives back " + std::to_string(back.size()) + " bytes for the " + std::to_string(body.size()) +
                      " PUT, first differing at byte " + std::to_string(at) + ": expected them byte for byte",
                  kRule);
    }
    const std::string same = "GET gives back the " + std::to_string(body.size()) + " bytes PUT, byte for byte";
    if (put.Status() != 201)
      return Warn("PUT of a new resource answers " + Code(put.Status()) + ": expected 201 Created; " + same, kRule);
    return Ok("PUT answers 201 and " + same, kRule);
  }

  void BasicChecks() {
    constexpr std::string_view kIds[] = {"webdav.basic.mkcol",        "webdav.basic.mkcol-again",
                                         "webdav.basic.put-get-text", "webdav.basic.put-get-binary",
                                         "webdav.basic.delete",       "webdav.basic.delete-missing"};
    const auto skipAll = [&](const std::string& reason, const std::vector<const TFetch*>& fetches) {
      for (const std::string_view id : kIds) Report(id, Url(), NotApplicable(reason), fetches);
    };
    if (NotDav()) return skipAll(NotDavReason(), {&Options(), &Allprop("0")});
    if (!request_.Write) return skipAll("needs --write", {});
    if (!UrlIsCollection())
      return skipAll("the URL is not a collection: the write checks make theirs inside one", {&Allprop("0")});
    std::vector<const TFetch*> made;
    if (const std::string problem = MakeScratch(made); !problem.empty())
      return skipAll("the scratch collection could not be made: " + problem, made);
    const std::string collection = scratch_ + "collection/";
    const TFetch& mkcol = Send("MKCOL", collection);
    Report(kIds[0], collection, StatusVerdict(mkcol, 201, "MKCOL of a new collection", "RFC 4918 section 9.3"),
           {&mkcol});
    if (Success(mkcol.Status())) {
      const TFetch& again = Send("MKCOL", collection);
      Report(kIds[1], collection,
             StatusVerdict(again, 405, "MKCOL of a collection that exists", "RFC 4918 section 9.3.1"),
             {&mkcol, &again});
    } else {
      Report(kIds[1], collection, NotApplicable("MKCOL made no collection (webdav.basic.mkcol)"), {&mkcol});
    }

    const std::string text = scratch_ + "text.txt";
    const TFetch& putText = Send("PUT", text, {}, std::string(kTextBody), "text/plain; charset=utf-8");
    const TFetch& getText = Send("GET", text);
    Report(kIds[2], text, RoundTripVerdict(putText, getText, kTextBody), {&putText, &getText});
    const std::string binary = scratch_ + "binary.bin";
    const std::string bytes(kBinaryChars, sizeof kBinaryChars);
    const TFetch& putBinary = Send("PUT", binary, {}, bytes, "application/octet-stream");
    const TFetch& getBinary = Send("GET", binary);
    Report(kIds[3], binary, RoundTripVerdict(putBinary, getBinary, bytes), {&putBinary, &getBinary});

    if (Success(putText.Status())) {
      const TFetch& del = Send("DELETE", text);
      const TFetch& gone = Send("GET", text);
      TVerdict v;
      if (std::optional<TVerdict> p = AnswerProblem(del))
        v = *p;
      else if (!Success(del.Status()))
        v = Fail("DELETE of a resource answers " + Code(del.Status()) + ": expected 204 No Content",
                 "RFC 4918 section 9.6");
      else
        v = gone.Status() == 404 || gone.Status() == 410
                ? Ok("DELETE answers " + Code(del.Status()) + " and GET then answers " + Code(gone.Status()),
                     "RFC 4918 section 9.6")
                : Fail("DELETE answers " + Code(del.Status()) + " but GET then answers " + Code(gone.Status()) +
                           ": expected 404 Not Found",
                       "RFC 4918 section 9.6");
      Report(kIds[4], text, v, {&del, &gone});
    } else {
      Report(kIds[4], text, NotApplicable("PUT made no resource to delete (webdav.basic.put-get-text)"), {&putText});
    }
    const std::string absent = scratch_ + std::string(kAbsentName);
    const TFetch& missing = Send("DELETE", absent);
    Report(kIds[5], absent, StatusVerdict(missing, 404, "DELETE of a name that does not exist", "RFC 4918 section 9.6"),
           {&missing});
  }

  // Removes the scratch collection and asks for it again; when it is still
  // there, the result says so.
  void Cleanup() {
    if (!created_) return;
    result_.ScratchUrl = scratch_;
    Send("DELETE", scratch_, {}, {}, {}, true);
    const TFetch& after = Send("PROPFIND", scratch_, {"Depth: 0"}, PropfindBody("<D:prop><D:resourcetype/></D:prop>"),
                               "application/xml; charset=utf-8", true);
    result_.ScratchLeft = after.Status() != 404 && after.Status() != 410;
  }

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
};

}  // namespace

TServerCheckResult RunServerCheck(const TServerCheckRequest& request) { return TBattery(request).Run(); }

}  // namespace halvorn

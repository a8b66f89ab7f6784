// The discovery walk, in the order clients take it: DNS records, the
// well-known URIs, the current user's principal, its home sets, their
// collections. Every HTTP step runs through the query runner, so it answers
// challenges by the same rules and is recorded like any other exchange.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "base/text.h"
#include "certcheck/cert_session.h"
#include "discovery/discovery.h"
#include "discovery/href.h"
#include "discovery/multistatus.h"
#include "discovery/verdicts.h"
#include "http/httpsend.h"
#include "http/url.h"
#include "net/dns_records.h"
#include "query/query.h"
#include "query/query_session.h"
#include "tls/verify_text.h"

namespace halvorn {

namespace {

// Counts redirects followed within one Ask. hop starts at 0 and the test is hop + 1 > 5, so the
// redirect answering the sixth request is the first one not followed.
constexpr int kRedirectLimit = 5;

// Users with more collections than this are rare even on shared servers;
// past it each OPTIONS costs a round trip and tells no more, so the rest are
// listed but not asked.
constexpr std::size_t kCollectionLimit = 1000;
// A principal names one or two home sets; a hundred is far past any real one,
// and each costs a listing and an OPTIONS.
constexpr std::size_t kHomeSetLimit = 100;
// Skipped hrefs named one by one in a step; the rest are counted.
constexpr std::size_t kSkipsNamed = 20;

// A principal's answer is a few KiB; one this large is not kept for a
// second question.
constexpr std::size_t kStoredBodyLimit = std::size_t{1} << 20;

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// props must be complete lines, each ending in CRLF, because the closing tag is appended directly
// after them. They may use the prefixes D, C, CAL and CS, which are declared here for every body.
// The text goes in unescaped, so it has to be well-formed XML.
std::string PropfindBody(std::string_view props) {
  return std::string(kXmlHead) +
         "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
         "xmlns:CAL=\"urn:ietf:params:xml:ns:caldav\" xmlns:CS=\"http://calendarserver.org/ns/\">\r\n"
         "  <D:prop>\r\n" +
         std::string(props) + "  </D:prop>\r\n</D:propfind>\r\n";
}

// The body is built on the first call and kept for the life of the program, so the returned
// reference stays valid. The two functions below work the same way.
const std::string& PrincipalQueryBody() {
  static const std::string body = PropfindBody("    <D:current-user-principal />\r\n");
  return body;
}

const std::string& PrincipalPropertiesBody() {
  static const std::string body = PropfindBody(
      "    <C:addressbook-home-set />\r\n"
      "    <CAL:calendar-home-set />\r\n"
      "    <D:principal-URL />\r\n"
      "    <D:displayname />\r\n");
  return body;
}

// Has to name each property that CollectionOf reads, since a server need not return what was not
// asked for. max-resource-size appears twice because CardDAV and CalDAV each define one in their
// own namespace.
const std::string& HomeSetBody() {
  static const std::string body = PropfindBody(
      "    <D:resourcetype />\r\n"
      "    <D:displayname />\r\n"
      "    <CS:getctag />\r\n"
      "    <D:sync-token />\r\n"
      "    <D:supported-report-set />\r\n"
      "    <C:supported-address-data />\r\n"
      "    <C:max-resource-size />\r\n"
      "    <CAL:max-resource-size />\r\n"
      "    <C:addressbook-description />\r\n"
      "    <CAL:calendar-description />\r\n"
      "    <CAL:supported-calendar-component-set />\r\n");
  return body;
}

// The values of a header in the head of the response that counts: the
// lines after the last status line.
std::vector<std::string> HeaderValues(const TLineList& lines, std::string_view name) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("HTTP/")) from = i + 1;
  std::vector<std::string> values;
  // The colon belongs to the match, so "DAV" does not pick up a header whose name merely begins
  // with DAV. A line shorter than the wanted text simply compares unequal.
  const std::string wanted = UpperCase(name) + ":";
  for (std::size_t i = from; i < lines.size(); ++i)
    if (UpperCase(lines[i].substr(0, wanted.size())) == wanted) values.push_back(Trim(lines[i].substr(wanted.size())));
  return values;
}

// A list header may be spread over several lines, which mean the same as one line joined by
// commas. Joining them lets HasToken see each DAV class, whichever line it came on.
std::string JoinedHeader(const TLineList& lines, std::string_view name) {
  std::string joined;
  for (const std::string& v : HeaderValues(lines, name)) joined += (joined.empty() ? "" : ", ") + v;
  return joined;
}

// A redirect is followed with the same method and body. 303 is not in the list, so it goes to the
// judge as a final answer.
bool IsRedirect(std::uint32_t status) { return status == 301 || status == 302 || status == 307 || status == 308; }

// A success answered with a web page: what a site's catch-all sends for any path.
bool IsHtmlPage(const TQueryResult& q) {
  if (q.StatusCode < 200 || q.StatusCode >= 300) return false;
  const std::string type = LowerCase(JoinedHeader(q.HeaderLines, "Content-Type"));
  return type.starts_with("text/html") || type.starts_with("application/xhtml");
}

bool Withheld(TCredentialUse use) { return use == TCredentialUse::Withheld || use == TCredentialUse::WithheldOnHttps; }

// Where an answer came from, as its verdict names it: empty when it is the
// URL asked, the path on the same origin, else the whole URL.
std::string RedirectedTo(const std::string& asked, const std::string& at) {
  if (asked == at) return {};
  return OriginText(asked) == OriginText(at) ? PathOf(at) : at;
}

// The path that answered, as a prefix: ending in "/".
std::string AsPrefix(std::string path) {
  if (!path.ends_with('/')) path += '/';
  return path;
}

// A property that the server listed under a non-2xx propstat, such as 404, gives nullptr just like
// one it left out.
const TPropfindProperty* Property(const TPropfindResponse& r, std::string_view ns, std::string_view local) {
  return r.Found(QName(ns, local));
}

// A missing property and an empty one both give "", so callers that must tell them apart have to
// use Property.
std::string PropertyText(const TPropfindResponse& r, std::string_view ns, std::string_view local) {
  const TPropfindProperty* p = Property(r, ns, local);
  return p != nullptr ? p->Text : std::string();
}

// base should be the URL that gave the answer, after redirects, since a relative href counts from
// there. The result is nullopt when the property holds no href, as with the "unauthenticated"
// element a server may put in current-user-principal.
std::optional<std::string> FirstHref(const TPropfindResponse& r, std::string_view ns, std::string_view local,
                                     const std::string& base) {
  const TPropfindProperty* p = Property(r, ns, local);
  if (p == nullptr || p->Hrefs.empty() || p->Hrefs.front().empty()) return std::nullopt;
  return ResolveHref(base, p->Hrefs.front());
}

// The response of a Depth 0 answer: the first one (servers send one).
const TPropfindResponse* OnlyResponse(const TPropfindResult& m) {
  // The pointer leads into m, so m has to outlive its use; callers keep the parsed result in a
  // local variable for that reason.
  return m.Responses.empty() ? nullptr : &m.Responses.front();
}

// An answer kept for the rest of the walk, so that the same question to the
// same URL goes out once; Step: the number of the step that asked it.
struct TStoredAnswer {
  TQueryResult Result;  // without its exchanges
  std::size_t Step = 0;
};

// Ok means that the judge ran, not that the status was good: a 404 sets it too. With Ok false the
// other fields keep their defaults, so Url is empty.
struct TFetched {
  bool Ok = false;  // a final answer (no failure, no 401, no broken redirect)
  std::uint32_t Status = 0;
  std::string Url;  // where the final answer came from
  TQueryResult Result;
};

// Both flags are set when a principal names one URL as home for both kinds. They decide what the
// listing and the OPTIONS answer are held against.
struct THome {
  std::string Url;
  bool AddressBooks = false;
  bool Calendars = false;
};

// The home sets to list, each once, at most kHomeSetLimit of them.
struct THomes {
  std::vector<THome> List;
  std::map<std::string, std::size_t> At;  // ResourceKey -> index in List
  std::size_t LeftOut = 0;
};

// An answer's principal, and whether its body got a verdict of its own
// (unreadable, or the href skipped).
struct TPrincipalAnswer {
  std::optional<std::string> Principal;
  bool Judged = false;
};

// Names the hrefs a step skips, the first few one by one.
class TSkips {
 public:
  void Add(TDiscoveryStep& step, const std::string& what, const std::string& href, const std::string& why) {
    if (++count_ <= kSkipsNamed) step.Verdicts.push_back(SkippedHrefVerdict(what, href, why));
  }
  void Close(TDiscoveryStep& step, const std::string& what) const {
    if (count_ > kSkipsNamed) step.Verdicts.push_back(MoreSkippedVerdict(what, kSkipsNamed, count_ - kSkipsNamed));
  }

 private:
  std::size_t count_ = 0;
};

class TWalker {
 public:
  explicit TWalker(const TDiscoveryRequest& request) : r_(request), session_(request.PersistentConnections) {}

  TDiscoveryResult Run() {
    const TUrl typed = ReadUrl(r_.Url);
    const std::string scheme = LowerCase(typed.Scheme);
    if (!typed.Error.empty()) {
      result_.Failure = {TFailureKind::UrlRefused, typed.Error};
      return std::move(result_);
    }
    if ((scheme != "http" && scheme != "https") || typed.Host.empty()) {
      result_.Failure = {TFailureKind::UrlRefused, "only http and https URLs with a host can be discovered"};
      return std::move(result_);
    }
    typedOrigin_ = OriginText(r_.Url);
    std::string base = ResolveHref(r_.Url, "/");
    base.pop_back();  // the origin as written, for paths to follow
    const std::string typedPath = typed.Target.empty() ? "/" : typed.Target;

    struct TTrack {
      std::string Name;
      std::string Origin;      // where its well-known URI is asked
      std::string ContextUrl;  // from a TXT path=, else empty
      std::optional<std::string> Principal;
      std::vector<std::string> Spare;  // further SRV targets, tried in turn when Origin does not answer
      std::string Path;                // the TXT path= beside the SRV records
    };
    std::vector<TTrack> tracks = {{"carddav", base, {}, {}}, {"caldav", base, {}, {}}};

    const std::string host = LowerCase(typed.Host);
    if (typed.AddressLiteral || host == "localhost" || host.ends_with(".localhost")) {
      TDiscoveryStep step;
      step.Kind = TStepKind::Dns;
      step.Question = "SRV and TXT records for " + typed.Host;
      step.Answer = "not asked";
      step.Verdicts.push_back({TVerdictLevel::Ok,
                               "no DNS lookup for an address or localhost: clients are given the URL",
                               "RFC 6764 section 3",
                               {}});
      Publish(std::move(step));
    } else {
      // SRV records are followed only when the URL names nothing but the host.
      const bool follow = !typed.PortGiven && typedPath == "/";
      for (TTrack& track : tracks) {
        for (const bool secure : {true, false}) {
          if (Stopped()) break;
          const std::string service = "_" + track.Name + (secure ? "s" : "") + "._tcp." + typed.Host;
          const std::vector<std::string> found = LookUp(service, secure);
          if (!found.empty() && follow && track.Origin == base) {
            for (const std::string& target : found)
              track.Spare.push_back(std::string(secure ? "https" : "http") + "://" + target);
            track.Path = pendingPath_;
            NextSrvTarget(track.Origin, track.ContextUrl, track.Spare, track.Path);
          }
        }
      }
    }

    // The well-known URIs.
    for (TTrack& track : tracks) {
      while (!Stopped()) {
        srvFallback_ = track.Spare.empty() ? "" : OriginText(track.Origin);
        const std::string url = track.Origin + "/.well-known/" + track.Name;
        const TFetched f = Ask(
            TStepKind::WellKnown, "PROPFIND", url, "0", PrincipalQueryBody(), "current-user-principal",
            [&](TDiscoveryStep& step, const TQueryResult& q, const std::string& at) {
              const TPrincipalAnswer a = PrincipalIn(step, q, at);
              const std::string to = RedirectedTo(url, at);
              if (IsHtmlPage(q))
                step.Verdicts.push_back(HtmlPageVerdict(AnswerSubject("/.well-known/" + track.Name, to), q.StatusCode));
              else if (!a.Judged)
                step.Verdicts.push_back(WellKnownVerdict(track.Name, to, step.StatusCode, a.Principal));
              asked_[at] = a.Principal;
            });
        srvFallback_.clear();
        if (f.Ok) track.Principal = asked_[f.Url];
        if (f.Ok || track.Spare.empty() || !dead_.contains(OriginText(track.Origin))) break;
        NextSrvTarget(track.Origin, track.ContextUrl, track.Spare, track.Path);
      }
    }

    // The context paths, as clients try them where the well-known URI gave no principal.
    std::optional<std::string> answeredContext;
    for (TTrack& track : tracks) {
      std::vector<std::pair<std::string, bool>> candidates;  // URL, a fallback
      if (!track.ContextUrl.empty()) candidates.emplace_back(track.ContextUrl, false);
      if (typedPath != "/") candidates.emplace_back(ResolveHref(r_.Url, typedPath), false);
      candidates.emplace_back(track.Origin + "/", true);
      for (const auto& [url, fallback] : candidates) {
        if (track.Principal || Stopped()) break;
        if (auto known = asked_.find(url); known != asked_.end()) {
          track.Principal = known->second;
          continue;
        }
        const TFetched f = Ask(
            TStepKind::ContextPrincipal, "PROPFIND", url, "0", PrincipalQueryBody(), "current-user-principal",
            [&, asked = url, fallback = fallback](TDiscoveryStep& step, const TQueryResult& q, const std::string& at) {
              const TPrincipalAnswer a = PrincipalIn(step, q, at);
              const std::string to = RedirectedTo(asked, at);
              if (IsHtmlPage(q))
                step.Verdicts.push_back(HtmlPageVerdict(AnswerSubject(PathOf(asked), to), q.StatusCode));
              else if (!a.Judged)
                step.Verdicts.push_back(ContextVerdict(PathOf(asked), to, step.StatusCode, a.Principal, fallback));
              asked_[at] = a.Principal;
            });
        asked_[url] = f.Ok ? asked_[f.Url] : std::nullopt;
        if (f.Ok) {
          track.Principal = asked_[f.Url];
          if (f.Status == 207 && !answeredContext) answeredContext = f.Url;
        }
      }
    }

    // The DAV classes where a principal was named: what clients that check
    // before going on see there.
    for (const std::string& url : named_) {
      if (Stopped()) break;
      AskOptions(url, false, false, nullptr);
    }

    // Where no principal was named, clients read the home sets on the context path.
    std::vector<std::pair<std::string, bool>> principals;  // URL, named by no current-user-principal
    for (const TTrack& track : tracks) {
      std::string url;
      bool guessed = false;
      if (track.Principal) {
        url = *track.Principal;
      } else if (answeredContext) {
        url = *answeredContext;
        guessed = true;
      } else {
        continue;
      }
      bool known = false;
      for (const auto& [p, g] : principals) known = known || SameResource(p, url);
      if (!known) principals.emplace_back(url, guessed);
    }

    THomes homes;
    for (const auto& [url, guessed] : principals) {
      if (Stopped()) break;
      const TFetched f =
          Ask(TStepKind::Principal, "PROPFIND", url, "0", PrincipalPropertiesBody(),
              "addressbook-home-set, calendar-home-set, principal-URL, displayname",
              [&, asked = url, guessed = guessed](TDiscoveryStep& step, const TQueryResult& q, const std::string& at) {
                const TPropfindResult m = ReadAnswer(q);
                if (guessed) step.Verdicts.push_back(NoPrincipalVerdict(at));
                if (IsHtmlPage(q)) {
                  step.Verdicts.push_back(
                      HtmlPageVerdict(AnswerSubject(PathOf(asked), RedirectedTo(asked, at)), q.StatusCode));
                  return;
                }
                if (step.StatusCode == 207 && m.Problem != TReadProblem::None) {
                  step.Verdicts.push_back(UnreadableVerdict(m.Error));
                  return;
                }
                std::vector<std::string> books, calendars;
                TSkips skips;
                if (const TPropfindResponse* one = step.StatusCode == 207 ? OnlyResponse(m) : nullptr) {
                  if (const TPropfindProperty* p = Property(*one, kCardDavNs, "addressbook-home-set"))
                    UsableHrefs(step, skips, p->Hrefs, at, books);
                  if (const TPropfindProperty* p = Property(*one, kCalDavNs, "calendar-home-set"))
                    UsableHrefs(step, skips, p->Hrefs, at, calendars);
                  const std::string name = PropertyText(*one, kDavNs, "displayname");
                  if (!name.empty()) step.Answer += ", " + name;
                  if (const auto self = FirstHref(*one, kDavNs, "principal-URL", at); self && !guessed)
                    step.Verdicts.push_back(PrincipalUrlVerdict(*self, asked));
                }
                skips.Close(step, "home set");
                step.Verdicts.push_back(PrincipalVerdict(step.StatusCode, !books.empty(), !calendars.empty(), guessed));
                // Not found where a prefix went missing: the proxy is what to mend.
                if (const auto outside = outside_.find(asked); outside != outside_.end() && step.StatusCode != 207)
                  step.Verdicts.back().Fix = OutsidePrincipalFix(outside->second);
                const std::size_t leftOut = homes.LeftOut;
                for (const std::string& h : books) AddHome(homes, h, true, false);
                for (const std::string& h : calendars) AddHome(homes, h, false, true);
                if (homes.LeftOut > leftOut)
                  step.Verdicts.push_back(LeftOutVerdict("home sets", kHomeSetLimit, homes.LeftOut));
              });
      // A stand-in for a principal is a context path that named none: its classes say nothing more.
      if (f.Ok && f.Status == 207) result_.Principals.push_back(f.Url);
      if (f.Ok && f.Status == 207 && !guessed && !Stopped()) AskOptions(url, false, false, nullptr);
    }
    for (const THome& home : homes.List) {
      if (home.AddressBooks) result_.AddressBookHomes.push_back(home.Url);
      if (home.Calendars) result_.CalendarHomes.push_back(home.Url);
    }

    for (const THome& home : homes.List) {
      if (Stopped()) break;
      std::vector<TDiscoveredCollection> found;
      Ask(TStepKind::HomeSet, "PROPFIND", home.Url, "1", HomeSetBody(), "the collections",
          [&](TDiscoveryStep& step, const TQueryResult& q, const std::string& at) {
            std::string unreadable;
            int books = 0, calendars = 0;
            if (IsHtmlPage(q)) {
              step.Verdicts.push_back(
                  HtmlPageVerdict(AnswerSubject(PathOf(home.Url), RedirectedTo(home.Url, at)), q.StatusCode));
              return;
            }
            if (step.StatusCode == 207) {
              const TPropfindResult m = ReadAnswer(q);
              unreadable = m.Error;
              if (m.Problem == TReadProblem::None) found = CollectionsIn(step, m, at, books, calendars);
            }
            step.Verdicts.push_back(
                HomeSetVerdict(step.StatusCode, home.AddressBooks, home.Calendars, books, calendars, unreadable));
            const std::size_t room = kCollectionLimit - std::min(kCollectionLimit, optionsAsked_);
            if (found.size() > room)
              step.Verdicts.push_back(LeftOutVerdict("collections", kCollectionLimit, found.size() - room));
          });
      if (Stopped()) break;
      AskOptions(home.Url, home.AddressBooks, home.Calendars, nullptr);
      for (TDiscoveredCollection& c : found) {
        if (!Stopped() && optionsAsked_ < kCollectionLimit) {
          ++optionsAsked_;
          AskOptions(c.Url, c.Kind == TCollectionKind::AddressBook, c.Kind == TCollectionKind::Calendar, &c);
        }
        result_.Collections.push_back(std::move(c));
      }
    }
    if (r_.Cancel != nullptr && r_.Cancel->Raised()) result_.Failure = {TFailureKind::Cancelled, "cancelled"};
    if (result_.Failure != TFailureKind::Cancelled) result_.Cause = CauseOf(result_.Steps);
    return std::move(result_);
  }

 private:
  using TJudge = std::function<void(TDiscoveryStep&, const TQueryResult&, const std::string& url)>;

  // Cancel is optional and is polled here, so it takes effect at the next check and not at once.
  bool Stopped() const { return stop_ || (r_.Cancel != nullptr && r_.Cancel->Raised()); }

  // The step is stored before the callback runs, so the callback sees the same object that the
  // result holds. A step must be complete by then, verdicts included.
  void Publish(TDiscoveryStep step) {
    result_.Steps.push_back(std::move(step));
    if (r_.OnStep) r_.OnStep(result_.Steps.back());
  }

  // One SRV and TXT lookup, as one step; "host:port" of each SRV target
  // clients may try, in the order they try them.
  std::vector<std::string> LookUp(const std::string& service, bool secure) {
    TDnsSettings dns;
    dns.Server = r_.DnsServer;
    dns.TimeoutMs = std::min<std::int32_t>(r_.Timeout, 5000);
    dns.Cancel = r_.Cancel;
    TDiscoveryStep step;
    step.Kind = TStepKind::Dns;
    step.Question = "SRV and TXT records for " + service;
    if (r_.OnAsking) r_.OnAsking(step.Question);
    const TDnsAnswer srv = LookupSrv(service, dns);
    const TDnsAnswer txt = srv.Answered() ? LookupTxt(service, dns) : TDnsAnswer{};
    step.Milliseconds = srv.Milliseconds + txt.Milliseconds;
    std::vector<std::string> targets;
    std::string path;
    if (!srv.Answered()) {
      step.Answer = srv.Failure.Text;
    } else if (srv.Srv.empty()) {
      step.Answer = "no SRV record";
    } else {
      for (const TSrvRecord& s : srv.Srv)
        step.Answer += (step.Answer.empty() ? "SRV " : ", ") + std::to_string(s.Priority) + " " +
                       std::to_string(s.Weight) + " " + std::to_string(s.Port) + " " + s.Target;
      targets = SrvTargets(step, srv.Srv);
    }
    for (const std::string& t : txt.Txt) {
      step.Answer += "; TXT \"" + t + "\"";
      if (t.starts_with("path=")) path = t.substr(5);
    }
    if (srv.Answered() && txt.Txt.empty()) step.Answer += "; no TXT record";
    step.Verdicts.insert(step.Verdicts.begin(), DnsVerdict(service, secure, srv, txt));
    if (!targets.empty() && !path.empty()) {
      const std::string why = HrefProblem(path, ResolveHref("http://" + targets.front() + "/", path), false);
      if (!why.empty()) {
        step.Verdicts.push_back(SkippedHrefVerdict("TXT path=", path, why));
        path.clear();
      }
    }
    Publish(std::move(step));
    if (!targets.empty()) pendingPath_ = path;
    return targets;
  }

  // The SRV targets clients try, in order; a port 0 is skipped with its verdict.
  static std::vector<std::string> SrvTargets(TDiscoveryStep& step, const std::vector<TSrvRecord>& records) {
    std::vector<std::string> targets;
    if (records.front().Target.empty() || records.front().Target == ".") return targets;
    bool usable = false;
    for (const TSrvRecord& s : records) usable = usable || UsableSrvTarget(s);
    for (const TSrvRecord& s : records) {
      if (s.Target.empty() || s.Target == ".") continue;
      if (s.Port == 0) {
        if (usable) step.Verdicts.push_back(SrvPortZeroVerdict(s));
        continue;
      }
      const std::string h = s.Target.find(':') != std::string::npos ? "[" + s.Target + "]" : s.Target;
      targets.push_back(h + ":" + std::to_string(s.Port));
    }
    return targets;
  }

  // Moves a track to its next SRV target.
  static void NextSrvTarget(std::string& origin, std::string& contextUrl, std::vector<std::string>& spare,
                            const std::string& path) {
    origin = spare.front();
    spare.erase(spare.begin());
    contextUrl = path.empty() ? "" : ResolveHref(origin + "/", path);
  }

  TCredentialUse CredentialsFor(const std::string& url) {
    if (!r_.AuthEnabled) return TCredentialUse::None;
    const std::string origin = OriginText(url);
    if (origin == typedOrigin_ || r_.AllowOtherHost) return TCredentialUse::Sent;
    auto known = allowed_.find(origin);
    if (known == allowed_.end()) known = allowed_.emplace(origin, r_.AskOtherHost && r_.AskOtherHost(origin)).first;
    if (known->second) return TCredentialUse::Sent;
    const TUrl typed = ReadUrl(r_.Url), to = ReadUrl(url);
    const bool upgrade = LowerCase(typed.Scheme) == "http" && LowerCase(to.Scheme) == "https" &&
                         LowerCase(typed.Host) == LowerCase(to.Host);
    return upgrade ? TCredentialUse::WithheldOnHttps : TCredentialUse::Withheld;
  }

  // Asks one request, following redirects; every exchange is a step.
  TFetched Ask(TStepKind kind, const std::string& method, const std::string& url, const std::string& depth,
               const std::string& body, const std::string& label, const TJudge& judge) {
    TFetched fetched;
    std::vector<std::string> seen;
    std::string current = url;
    for (int hop = 0; !Stopped() && !dead_.contains(OriginText(current)); ++hop) {
      TDiscoveryStep step;
      step.Kind = kind;
      step.Url = current;
      step.Question =
          method + (depth.empty() ? "" : " Depth " + depth) + " " + current + (label.empty() ? "" : " (" + label + ")");
      CheckCertificate(current);
      if (Stopped()) break;
      if (r_.OnAsking) r_.OnAsking(step.Question);
      const TCredentialUse credentials = CredentialsFor(current);
      TRequest request = BuildRequest(TWalkSource{method, depth, body}, ReadUrl(current, kRequestUrl));
      TRequestCredentials login;
      if (credentials == TCredentialUse::Sent) login = {true, r_.Username, r_.Password};
      TQueryOptions options;
      options.Timeout = r_.Timeout;
      options.CAFile = r_.CAFile;
      options.Proxy = r_.Proxy;
      options.Cancel = r_.Cancel;
      options.Progress = r_.Progress;
      options.MaxBodySize = r_.MaxBodySize;
      // The same question to the same URL goes out once; a listing is never asked twice.
      const std::string key = method + " " + depth + " " + current + "\n" + body;
      const auto stored = answers_.find(key);
      TQueryResult q = stored != answers_.end() ? stored->second.Result
                       : r_.Sender              ? r_.Sender(std::move(request), login, options)
                                                : session_.Run(request, login, options);
      const bool reused = stored != answers_.end();
      step.Exchanges = q.Exchanges;
      for (const TExchangeRecord& e : q.Exchanges) step.Milliseconds += std::max(0.0, e.Times.Total);
      step.StatusCode = q.StatusCode;
      step.Answer = q.Answered ? std::to_string(q.StatusCode) + " " + q.StatusText : q.Failure.Text;
      if (reused) {
        step.Answer += " (step " + std::to_string(stored->second.Step) + "'s answer; not asked again)";
      } else {
        step.Verdicts = ExchangeVerdicts(q.Exchanges, q.StatusCode, q.Answered, credentials, OriginText(current));
        NoteCredentialWarning(step, q);
      }
      if (!q.Answered) {
        // Cancelling says more than a failure before it.
        if (q.Failure == TFailureKind::Cancelled)
          result_.Failure = q.Failure;
        else if (!srvFallback_.empty() && OriginText(current) == srvFallback_)
          SrvTargetDead(step, q.Failure.Text);
        else if (!result_.Failure.Failed())
          result_.Failure = q.Failure;
        EndBranch(current, q.Failure.Kind);
        Publish(std::move(step));
        return fetched;
      }
      if (q.StatusCode == 401) {
        // Every later step would be refused the same way, but where the
        // credentials were withheld: that ends only this branch.
        if (!Withheld(credentials)) stop_ = true;
        Publish(std::move(step));
        return fetched;
      }
      if (!reused) Store(key, q);
      if (IsRedirect(q.StatusCode)) {
        const std::vector<std::string> location = HeaderValues(q.HeaderLines, "Location");
        if (location.empty()) {
          step.Verdicts.push_back(RedirectWithoutLocationVerdict(q.StatusCode));
          Publish(std::move(step));
          return fetched;
        }
        const std::string target = ResolveHref(current, location.front());
        step.Answer += " -> " + target;
        if (const std::string why = HrefProblem(location.front(), target, false); !why.empty()) {
          step.Verdicts.push_back(RefusedRedirectVerdict(target, why));
          Publish(std::move(step));
          return fetched;
        }
        seen.push_back(current);
        bool loop = false;
        for (const std::string& s : seen) loop = loop || s == target;
        if (loop) {
          step.Verdicts.push_back(RedirectLoopVerdict(target));
        } else if (hop + 1 > kRedirectLimit) {
          step.Verdicts.push_back(TooManyRedirectsVerdict(kRedirectLimit));
        } else {
          step.Verdicts.push_back(RedirectVerdict(q.StatusCode, target, OriginText(target) != OriginText(current)));
          Publish(std::move(step));
          current = target;
          continue;
        }
        Publish(std::move(step));
        return fetched;
      }
      judge(step, q, current);
      Publish(std::move(step));
      fetched.Ok = true;
      fetched.Status = q.StatusCode;
      fetched.Url = current;
      fetched.Result = std::move(q);
      return fetched;
    }
    return fetched;
  }

  // Keeps an answer for the same question later, with the body only where
  // it is read; a listing, or a body past kStoredBodyLimit, is asked again
  // instead, so that what the walk keeps stays small.
  void Store(const std::string& key, const TQueryResult& q) {
    const bool bodyRead = q.Exchanges.front().Method == "PROPFIND" && !IsRedirect(q.StatusCode);
    if (key.starts_with("PROPFIND 1 ") || (bodyRead && q.Body.size() > kStoredBodyLimit)) return;
    TStoredAnswer& keep = answers_[key];
    keep.Result.Answered = q.Answered;
    keep.Result.StatusCode = q.StatusCode;
    keep.Result.StatusText = q.StatusText;
    keep.Result.HeaderLines = q.HeaderLines;
    keep.Result.Failure = q.Failure;
    if (bodyRead) keep.Result.Body = q.Body;
    keep.Step = result_.Steps.size() + 1;
  }

  // Credentials that left unprotected: said once for the walk, and on the
  // step where they went to a server whose certificate did not verify (Basic
  // over plain http has a verdict of its own).
  void NoteCredentialWarning(TDiscoveryStep& step, const TQueryResult& q) {
    if (q.CredentialWarning.empty()) return;
    const TExchangeRecord& sent = q.Exchanges.back();
    if (sent.Tls && !sent.ServerVerified) step.Verdicts.push_back(UnverifiedCredentialsVerdict(q.CredentialWarning));
    std::vector<std::string>& said = result_.CredentialWarnings;
    if (std::find(said.begin(), said.end(), q.CredentialWarning) == said.end()) said.push_back(q.CredentialWarning);
  }

  // The first time the walk goes to an https origin: does its certificate
  // verify? The queries themselves show answers whatever the certificate.
  void CheckCertificate(const std::string& url) {
    const std::string origin = OriginText(url);
    if (!origin.starts_with("https://") || !certified_.insert(origin).second) return;
    TDiscoveryStep step;
    step.Kind = TStepKind::Certificate;
    step.Url = url;
    step.Question = "TLS certificate of " + origin;
    if (r_.OnAsking) r_.OnAsking(step.Question);
    TCertCheckSession session;
    session.Sock().SSL().ReadTimeout = r_.Timeout;
    session.Sock().Cancel = r_.Cancel;
    session.Proxy = r_.Proxy;
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    if (const TUrl read = ReadUrl(url); read.Error.empty()) {
      try {
        opened = !session.Open(CertCheckTarget(read), r_.CAFile.empty() ? CABundleFile() : r_.CAFile).Failed();
      } catch (const std::exception&) {
        opened = false;
      }
    }
    step.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!opened) return;  // the exchange that follows says why
    const int code = session.Sock().SSL().VerifyResultCode();
    step.Answer = session.Content().PeerName.empty() ? "handshake done" : "issued to " + session.Content().PeerName;
    step.Verdicts.push_back(CertificateVerdict(code, VerifyResultText(code)));
    Publish(std::move(step));
  }

  void AskOptions(const std::string& url, bool addressbook, bool calendar, TDiscoveredCollection* collection) {
    Ask(TStepKind::Options, "OPTIONS", url, "", "", "DAV classes and Allow",
        [&](TDiscoveryStep& step, const TQueryResult& q, const std::string&) {
          const std::string dav = JoinedHeader(q.HeaderLines, "DAV");
          const std::string allow = JoinedHeader(q.HeaderLines, "Allow");
          if (!dav.empty()) step.Answer += "; DAV: " + dav;
          if (!allow.empty()) step.Answer += "; Allow: " + allow;
          // Neither expected: a context path or a principal, which may serve either.
          step.Verdicts.push_back(addressbook || calendar ? OptionsVerdict(step.StatusCode, dav, addressbook, calendar)
                                                          : ContextOptionsVerdict(step.StatusCode, dav));
          if (collection != nullptr) {
            collection->Dav = dav;
            collection->Allow = allow;
            step.Verdicts.push_back(SyncVerdict(*collection));
          }
        });
  }

  // A connection that failed ends the branch, and its origin is not asked
  // again: it would fail the same way, once per later step.
  void EndBranch(const std::string& url, TFailureKind failure) {
    if (failure == TFailureKind::Cancelled)
      stop_ = true;
    else
      dead_.insert(OriginText(url));
  }

  // An SRV target that did not answer, while another is left: clients go on.
  static void SrvTargetDead(TDiscoveryStep& step, const std::string& why) {
    std::erase_if(step.Verdicts, [](const TVerdict& v) { return v.Level == TVerdictLevel::Failure; });
    const TUrl u = ReadUrl(step.Url);
    step.Verdicts.push_back(DeadSrvTargetVerdict(u.Host + ":" + u.Port, why));
  }

  // An answer's body as the walk reads it: no further than the body limit.
  TPropfindResult ReadAnswer(const TQueryResult& q) const {
    if (q.Failure != TFailureKind::BodyTooLarge) return ReadMultistatus(q.Body);
    TPropfindResult cut;
    cut.Problem = TReadProblem::Unreadable;
    cut.Error = "unreadable: longer than the " + std::to_string(r_.MaxBodySize) + " bytes the walk reads of an answer";
    return cut;
  }

  TPrincipalAnswer PrincipalIn(TDiscoveryStep& step, const TQueryResult& q, const std::string& at) {
    TPrincipalAnswer a;
    if (q.StatusCode != 207) return a;
    const TPropfindResult m = ReadAnswer(q);
    if (m.Problem != TReadProblem::None) {
      step.Verdicts.push_back(UnreadableVerdict(m.Error));
      a.Judged = true;
      return a;
    }
    const TPropfindResponse* one = OnlyResponse(m);
    a.Principal = one != nullptr ? FirstHref(*one, kDavNs, "current-user-principal", at) : std::nullopt;
    if (a.Principal) {
      const std::string raw = Property(*one, kDavNs, "current-user-principal")->Hrefs.front();
      if (const std::string why = HrefProblem(raw, *a.Principal, true); !why.empty()) {
        step.Verdicts.push_back(SkippedHrefVerdict("principal", raw, why));
        a.Principal.reset();
        a.Judged = true;
      }
    }
    // A context path that named the principal (a well-known URI is none:
    // it may lead anywhere); a principal outside it is what a proxy that
    // strips the path's prefix leaves.
    const std::string path = AsPrefix(PathOf(at));
    if (!a.Principal || path.starts_with("/.well-known/")) return a;
    if (std::find(named_.begin(), named_.end(), at) == named_.end()) named_.push_back(at);
    const std::string principal = PathOf(*a.Principal);
    if (path != "/" && OriginText(at) == OriginText(*a.Principal) && !AsPrefix(principal).starts_with(path)) {
      step.Verdicts.push_back(OutsidePrincipalVerdict(principal, path));
      outside_.emplace(*a.Principal, path);
    }
    return a;
  }

  // The hrefs the walk may follow, resolved; the others get their verdict.
  static void UsableHrefs(TDiscoveryStep& step, TSkips& skips, const std::vector<std::string>& hrefs,
                          const std::string& at, std::vector<std::string>& usable) {
    for (const std::string& h : hrefs) {
      const std::string url = ResolveHref(at, h);
      if (const std::string why = HrefProblem(h, url, true); !why.empty())
        skips.Add(step, "home set", h, why);
      else
        usable.push_back(url);
    }
  }

  // The collections of a home set's listing not listed before, counted by
  // kind (duplicates too: the home set holds them); hrefs the walk may not
  // follow are skipped with their verdict.
  std::vector<TDiscoveredCollection> CollectionsIn(TDiscoveryStep& step, const TPropfindResult& m,
                                                   const std::string& at, int& books, int& calendars) {
    std::vector<TDiscoveredCollection> found;
    TSkips skips;
    const std::string self = ResourceKey(at);
    for (const TPropfindResponse& response : m.Responses) {
      if (response.Href.empty()) continue;
      const std::string url = ResolveHref(at, response.Href);
      if (ResourceKey(url) == self) continue;
      std::optional<TDiscoveredCollection> c = CollectionOf(response, at);
      if (!c) continue;
      if (const std::string why = HrefProblem(response.Href, url, true); !why.empty()) {
        skips.Add(step, "collection", response.Href, why);
        continue;
      }
      (c->Kind == TCollectionKind::AddressBook ? books : calendars)++;
      if (listed_.insert(ResourceKey(c->Url)).second) found.push_back(std::move(*c));
    }
    skips.Close(step, "collection");
    return found;
  }

  static void AddHome(THomes& homes, const std::string& url, bool books, bool calendars) {
    if (auto at = homes.At.find(ResourceKey(url)); at != homes.At.end()) {
      THome& h = homes.List[at->second];
      h.AddressBooks = h.AddressBooks || books;
      h.Calendars = h.Calendars || calendars;
      return;
    }
    if (homes.List.size() >= kHomeSetLimit) {
      ++homes.LeftOut;
      return;
    }
    homes.At.emplace(ResourceKey(url), homes.List.size());
    homes.List.push_back({url, books, calendars});
  }

  static std::optional<TDiscoveredCollection> CollectionOf(const TPropfindResponse& response, const std::string& at) {
    const TPropfindProperty* type = Property(response, kDavNs, "resourcetype");
    if (type == nullptr) return std::nullopt;
    TDiscoveredCollection c;
    // Address book is tested first, so a resource that carries both types is treated as an address
    // book. Anything else, such as a plain folder, is no collection for this walk.
    if (type->Contains(QName(kCardDavNs, "addressbook")))
      c.Kind = TCollectionKind::AddressBook;
    else if (type->Contains(QName(kCalDavNs, "calendar")))
      c.Kind = TCollectionKind::Calendar;
    else
      return std::nullopt;
    const bool book = c.Kind == TCollectionKind::AddressBook;
    c.Url = ResolveHref(at, response.Href);
    c.DisplayName = PropertyText(response, kDavNs, "displayname");
    c.Description = book ? PropertyText(response, kCardDavNs, "addressbook-description")
                         : PropertyText(response, kCalDavNs, "calendar-description");
    // When the server does not give the property, SyncCollection keeps its default.
    if (const TPropfindProperty* reports = Property(response, kDavNs, "supported-report-set"))
      c.SyncCollection = reports->Contains(QName(kDavNs, "sync-collection"));
    c.SyncToken = PropertyText(response, kDavNs, "sync-token");
    c.CTag = PropertyText(response, kCalendarServerNs, "getctag");
    c.MaxResourceSize = PropertyText(response, book ? kCardDavNs : kCalDavNs, "max-resource-size");
    if (book) {
      // Each address-data-type element becomes a content type with its version, such as
      // "text/vcard 3.0"; without a version the type stands alone.
      if (const TPropfindProperty* data = Property(response, kCardDavNs, "supported-address-data"))
        for (const TPropfindElement& e : data->Elements)
          if (e.Name == QName(kCardDavNs, "address-data-type"))
            c.DataTypes.push_back(e.Attribute("content-type") +
                                  (e.Attribute("version").empty() ? "" : " " + e.Attribute("version")));
    } else if (const TPropfindProperty* set = Property(response, kCalDavNs, "supported-calendar-component-set")) {
      // For calendars the same list holds component names instead, such as "VEVENT" from a comp
      // element.
      for (const TPropfindElement& e : set->Elements)
        if (e.Name == QName(kCalDavNs, "comp")) c.DataTypes.push_back(e.Attribute("name"));
    }
    return c;
  }

  const TDiscoveryRequest& r_;
  TQuerySession session_;  // every step's requests, over kept connections
  TDiscoveryResult result_;
  std::string typedOrigin_;
  std::set<std::string> certified_;                          // https origins whose certificate was checked
  std::map<std::string, bool> allowed_;                      // origin -> credentials may go there
  std::map<std::string, std::optional<std::string>> asked_;  // URL -> the principal it named
  std::map<std::string, TStoredAnswer> answers_;             // "METHOD DEPTH URL\nBODY" -> its answer
  std::vector<std::string> named_;                           // URLs whose answer named a principal, in order
  std::map<std::string, std::string> outside_;               // principal -> the path it lies outside of
  std::string pendingPath_;                                  // the TXT path= of the last SRV answer
  std::set<std::string> dead_;                               // origins whose connection failed
  std::set<std::string> listed_;                             // ResourceKey of every collection found
  std::size_t optionsAsked_ = 0;                             // collections asked OPTIONS
  std::string srvFallback_;                                  // the SRV target being asked while another is left to try
  // Set by Ask on a failed request or a 401 and not cleared again, since the later steps would end
  // the same way.
  bool stop_ = false;
};

}  // namespace

// A verdict may have no rule, as with a plain connection failure; the brackets are then left out.
// With one it reads "the certificate verifies (RFC 9110 section 4.3.4)".
std::string TVerdict::Line() const { return Rule.empty() ? Text : Text + " (" + Rule + ")"; }

TVerdictLevel TDiscoveryStep::Level() const {
  TVerdictLevel worst = TVerdictLevel::Ok;
  for (const TVerdict& v : Verdicts)
    if (v.Level != TVerdictLevel::NotApplicable && static_cast<int>(v.Level) > static_cast<int>(worst)) worst = v.Level;
  return worst;
}

std::string VerdictLevelName(TVerdictLevel level) {
  switch (level) {
    case TVerdictLevel::Ok:
      return "ok";
    case TVerdictLevel::Warning:
      return "warning";
    case TVerdictLevel::Failure:
      return "failure";
    case TVerdictLevel::NotApplicable:
      return "n/a";
  }
  return "ok";
}

std::string CollectionKindName(TCollectionKind kind) {
  return kind == TCollectionKind::AddressBook ? "address book" : "calendar";
}

// The temporary walker lives until Run has returned, and the result comes back by value, so
// nothing refers to the walker afterwards.
TDiscoveryResult RunDiscovery(const TDiscoveryRequest& request) { return TWalker(request).Run(); }

}  // namespace halvorn

// The read-only battery against the in-memory WebDAV server: right, it
// passes; with one fault switched on, the check that holds that rule says
// so. And what the runner itself owes: prerequisites, an unreachable server,
// groups, the bounded read, the sender and the documented ids.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "net/cancel.h"
#include "servercheck/server_check.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/webdav_server.h"

namespace halvorn {
namespace {

using testing::TDavFault;
using testing::TWebDavServer;

TServerCheckRequest RequestFor(const std::string& url) {
  TServerCheckRequest request;
  request.Url = ReadUrl(url, kRequestUrl);
  request.Options.Timeout = 5000;
  return request;
}

// The checks of the WebDAV family: all a server without address books or calendars gets.
std::size_t WebDavChecks() {
  return static_cast<std::size_t>(
      std::ranges::count_if(CheckCatalogue(), [](const TCheckInfo& c) { return CheckFamily(c.Id) == "webdav"; }));
}

TServerCheckResult Check(const TWebDavServer& server, std::vector<std::string> groups = {}) {
  TServerCheckRequest request = RequestFor(server.Url("/dav/"));
  request.Groups = std::move(groups);
  return RunServerCheck(request);
}

// The results of one id.
std::vector<const TCheckResult*> Of(const TServerCheckResult& r, std::string_view id) {
  std::vector<const TCheckResult*> found;
  for (const TCheckResult& c : r.Results)
    if (c.Id == id) found.push_back(&c);
  return found;
}

// The verdicts a right server may give beside ok: a collection has no
// getcontentlength to compare, and the write checks wait for Write.
// The checks that write, which write_checks_test.cpp holds to their faults.
bool Writes(std::string_view id) {
  return std::ranges::any_of(CheckCatalogue(),
                             [&](const TCheckInfo& c) { return c.Id == id && c.Sends.starts_with("(with --write)"); });
}

bool AllowedOnTheRightServer(const TCheckResult& c) {
  if (c.Verdict.Level == TVerdictLevel::Ok) return true;
  if (Writes(c.Id)) return c.Verdict.Text == "needs --write";
  return c.Verdict.Level == TVerdictLevel::NotApplicable && c.Id == "webdav.live.getcontentlength" &&
         c.Target.ends_with("/");
}

TEST(ServerCheck, RightServerPassesEveryCheckWithItsExchanges) {
  TWebDavServer server;
  const TServerCheckResult r = Check(server);
  EXPECT_FALSE(r.Failure.Failed()) << r.Failure.Text;
  EXPECT_EQ(r.Server, "halvorn-webdav-fixture");
  EXPECT_EQ(r.Dav, "1, 2");
  std::set<std::string> ran;
  for (const TCheckResult& c : r.Results) {
    ran.insert(c.Id);
    EXPECT_TRUE(AllowedOnTheRightServer(c)) << c.Id << " " << c.Target << ": " << c.Verdict.Line();
    if (!Writes(c.Id)) EXPECT_FALSE(c.Exchanges.empty()) << c.Id;
    if (c.Verdict.Level != TVerdictLevel::NotApplicable) EXPECT_FALSE(c.Verdict.Rule.empty()) << c.Id;
  }
  // A WebDAV server with no address book or calendar gets the WebDAV checks alone.
  for (const TCheckInfo& info : CheckCatalogue())
    EXPECT_EQ(ran.contains(std::string(info.Id)), CheckFamily(info.Id) == "webdav") << info.Id;
  // One result per resource: the collection, a.txt, b.txt and sub/.
  EXPECT_EQ(Of(r, "webdav.live.getetag").size(), 4u);
  // Only safe methods went out.
  for (const std::string& line : server.RequestLines()) {
    const std::string method = line.substr(0, line.find(' '));
    EXPECT_TRUE(method == "OPTIONS" || method == "PROPFIND" || method == "GET" || method == "HEAD" ||
                method == "REPORT")
        << line;
  }
}

struct TFaultCase {
  TDavFault Fault;
  const char* Id;
  TVerdictLevel Level;  // the verdict on at least one target
  const char* Words;    // in that verdict's text
};

TEST(ServerCheck, EachFaultIsCaughtByItsCheck) {
  using enum TVerdictLevel;
  const TFaultCase cases[] = {
      {TDavFault::NoDavHeader, "webdav.options.dav-class", Failure, "no DAV header, yet PROPFIND answers 207"},
      {TDavFault::AllowWithoutPropfind, "webdav.options.allow", Failure, "lacks PROPFIND"},
      {TDavFault::OptionsStarFails, "webdav.options.server-wide", Failure, "OPTIONS * answers 500"},
      {TDavFault::AllpropWithoutResourcetype, "webdav.props.allprop-depth0", Failure, "no resourcetype"},
      {TDavFault::AllpropWithoutResourcetype, "webdav.props.allprop-depth1", Failure, "no resourcetype"},
      {TDavFault::Depth0ListsMembers, "webdav.props.propname-depth0", Failure, "expected one, for the URL itself"},
      {TDavFault::Depth0ListsMembers, "webdav.props.named-depth0", Failure, "expected one, for the URL itself"},
      {TDavFault::PropnameWithValues, "webdav.props.propname-depth1", Failure, "expected the names alone"},
      {TDavFault::Depth1ListsGrandchildren, "webdav.props.allprop-depth1", Failure, "not an internal member"},
      {TDavFault::Depth1ListsGrandchildren, "webdav.props.named-depth1", Failure, "not an internal member"},
      {TDavFault::UnknownPropertyLeftOut, "webdav.props.named-depth0", Failure, "expected every property asked"},
      {TDavFault::InfinityFails, "webdav.props.depth-infinity", Failure, "answers 500"},
      {TDavFault::InfinityHuge, "webdav.props.depth-infinity", Warning, "more than 16 MiB"},
      {TDavFault::NoResourcetype, "webdav.live.resourcetype", Failure, "no resourcetype"},
      {TDavFault::NoGetetag, "webdav.live.getetag", Failure, "yet GET gives ETag"},
      {TDavFault::UnquotedGetetag, "webdav.live.getetag", Failure, "an entity tag in quotes"},
      {TDavFault::BadGetlastmodified, "webdav.live.getlastmodified", Failure, "expected an HTTP date"},
      {TDavFault::WrongGetcontentlength, "webdav.live.getcontentlength", Failure, "but GET sends"},
      {TDavFault::BadCreationdate, "webdav.live.creationdate", Failure, "\"yesterday\""},
      {TDavFault::MalformedMultistatus, "webdav.multistatus.well-formed", Failure, "is not well-formed"},
      {TDavFault::HrefOutside, "webdav.multistatus.hrefs-inside", Failure, "/elsewhere/x.txt, outside the URL"},
      {TDavFault::DuplicateHref, "webdav.multistatus.href-once", Failure, "more than once"},
      {TDavFault::HeadDiffers, "webdav.get.head-agrees", Failure, "differ in Content-Type"},
      {TDavFault::NoValidators, "webdav.get.validators", Failure, "neither ETag nor Last-Modified"},
      {TDavFault::No304, "webdav.get.if-none-match", Failure, "expected 304 Not Modified"},
      {TDavFault::No304, "webdav.get.if-modified-since", Warning, "expected 304 Not Modified"},
      {TDavFault::BrokenRange, "webdav.get.range", Failure, "expected the file's first byte alone"},
      {TDavFault::UnknownReportAnswered, "webdav.report.unsupported", Failure, "answers 207: expected 403"},
      {TDavFault::NotXmlAccepted, "webdav.errors.propfind-not-xml", Failure, "expected 400"},
      {TDavFault::MissingIs200, "webdav.errors.missing-propfind", Failure, "expected 404"},
      {TDavFault::MissingIs200, "webdav.errors.missing-get", Failure, "expected 404"},
  };
  std::set<std::string> covered;
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(c.Id);
    covered.insert(c.Id);
    TWebDavServer server({c.Fault});
    const TServerCheckResult r = Check(server, {CheckGroup(c.Id)});
    const std::vector<const TCheckResult*> results = Of(r, c.Id);
    ASSERT_FALSE(results.empty());
    const auto hit = std::ranges::find_if(results, [&](const TCheckResult* x) { return x->Verdict.Level == c.Level; });
    ASSERT_NE(hit, results.end()) << results.front()->Verdict.Line();
    EXPECT_NE((*hit)->Verdict.Text.find(c.Words), std::string::npos) << (*hit)->Verdict.Line();
    EXPECT_FALSE((*hit)->Verdict.Rule.empty());
  }
  // The write checks' faults are in write_checks_test.cpp and lock_checks_test.cpp.
  for (const TCheckInfo& info : CheckCatalogue())
    if (CheckFamily(info.Id) == "webdav" && !Writes(info.Id))
      EXPECT_TRUE(covered.contains(std::string(info.Id))) << info.Id;
}

TEST(ServerCheck, ChecksWhosePrerequisiteFailedSayWhy) {
  const struct {
    TDavFault Fault;
    const char* Id;
    const char* Reason;
  } cases[] = {
      {TDavFault::NoValidators, "webdav.get.if-none-match", "no ETag to send back (webdav.get.validators)"},
      {TDavFault::NoValidators, "webdav.get.if-modified-since", "no Last-Modified date"},
      {TDavFault::MalformedMultistatus, "webdav.live.getetag", "(webdav.props.named-depth1)"},
      {TDavFault::MalformedMultistatus, "webdav.get.range", "(webdav.props.named-depth1)"},
      {TDavFault::AllowWithoutPropfind, "webdav.report.unsupported", "the server does not offer REPORT (Allow: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    TWebDavServer server({c.Fault});
    const TServerCheckResult r = Check(server, {CheckGroup(c.Id)});
    const std::vector<const TCheckResult*> results = Of(r, c.Id);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->Verdict.Level, TVerdictLevel::NotApplicable);
    EXPECT_NE(results[0]->Verdict.Text.find(c.Reason), std::string::npos) << results[0]->Verdict.Text;
  }
}

TEST(ServerCheck, APlainWebServerFailsOnceAndTheDavChecksSayWhy) {
  TWebDavServer server({TDavFault::NoWebDav});
  const TServerCheckResult r = Check(server);
  for (const TCheckResult& c : r.Results) {
    SCOPED_TRACE(c.Id + " " + c.Target);
    const std::string group = CheckGroup(c.Id);
    if (c.Id == "webdav.options.dav-class") {
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Failure);
      EXPECT_NE(c.Verdict.Text.find("PROPFIND answers 405: the URL is not served by WebDAV"), std::string::npos)
          << c.Verdict.Text;
    } else if (group == "options" || c.Id == "webdav.errors.missing-get") {
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::Ok) << c.Verdict.Line();
    } else {
      EXPECT_EQ(c.Verdict.Level, TVerdictLevel::NotApplicable);
      EXPECT_TRUE(c.Verdict.Text.starts_with("the URL is not served by WebDAV")) << c.Verdict.Text;
    }
  }
  EXPECT_EQ(r.Results.size(), WebDavChecks());
  EXPECT_EQ(CountVerdicts(r.Results).Failure, 1);
}

TEST(ServerCheck, UnreachableServerStopsTheRunAtOnce) {
  TServerCheckRequest request = RequestFor("http://127.0.0.1:" + testing::ClosedPort() + "/dav/");
  int sent = 0;
  request.Sender = [&sent](TRequest r, const TQueryOptions& o) {
    ++sent;
    return RunRequest(std::move(r), {}, o);
  };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(r.Failure.Kind, TFailureKind::ConnectionRefused);
  EXPECT_EQ(sent, 1);
  ASSERT_EQ(r.Results.size(), WebDavChecks());
  EXPECT_EQ(r.Results[0].Verdict.Level, TVerdictLevel::Failure);
  EXPECT_NE(r.Results[0].Verdict.Text.find("got no answer"), std::string::npos) << r.Results[0].Verdict.Text;
  for (std::size_t i = 1; i < r.Results.size(); ++i) {
    EXPECT_EQ(r.Results[i].Verdict.Level, TVerdictLevel::NotApplicable) << r.Results[i].Id;
    EXPECT_TRUE(r.Results[i].Verdict.Text.starts_with("the server could not be reached")) << r.Results[i].Id;
  }
  EXPECT_NE(MostLikelyCause(r).find("webdav.options.dav-class"), std::string::npos);
}

TEST(ServerCheck, GroupsRunTheirChecksAndAskOnlyWhatTheyNeed) {
  TWebDavServer server;
  const TServerCheckResult r = Check(server, {"errors", "options"});
  std::set<std::string> groups;
  for (const TCheckResult& c : r.Results) groups.insert(CheckGroup(c.Id));
  EXPECT_EQ(groups, (std::set<std::string>{"errors", "options"}));
  // No listing was asked for: the errors checks need none.
  for (const std::string& line : server.RequestLines()) {
    EXPECT_FALSE(line.starts_with("GET /dav/a.txt")) << line;
    EXPECT_FALSE(line.starts_with("HEAD")) << line;
  }
  EXPECT_EQ(server.RequestLines().size(), 5u);  // OPTIONS, OPTIONS *, and the three of errors
}

TEST(ServerCheck, EveryRequestGoesThroughTheSenderWithTheBodyBound) {
  TWebDavServer server;
  TServerCheckRequest request = RequestFor(server.Url("/dav/"));
  std::map<std::string, int> methods;
  bool bounded = true;
  request.Sender = [&](TRequest r, const TQueryOptions& o) {
    ++methods[r.Method];
    bounded = bounded && o.MaxBodySize == kCheckBodyLimit;
    return RunRequest(std::move(r), {}, o);
  };
  std::vector<std::string> reported;
  request.OnResult = [&](const TCheckResult& c) { reported.push_back(c.Id); };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_TRUE(bounded);
  int total = 0;
  std::set<std::string> names;
  for (const auto& [method, n] : methods) {
    total += n;
    names.insert(method);
  }
  EXPECT_EQ(static_cast<std::size_t>(total), server.RequestLines().size());
  EXPECT_EQ(names, (std::set<std::string>{"GET", "HEAD", "OPTIONS", "PROPFIND", "REPORT"}));
  ASSERT_EQ(reported.size(), r.Results.size());
}

TEST(ServerCheck, HrefsOutsideTheUrlAreNeverAsked) {
  TWebDavServer server({TDavFault::HrefOutside});
  const TServerCheckResult r = Check(server);
  for (const std::string& line : server.RequestLines()) EXPECT_EQ(line.find("/elsewhere/"), std::string::npos) << line;
  for (const TCheckResult& c : r.Results) EXPECT_EQ(c.Target.find("/elsewhere/"), std::string::npos) << c.Id;
  EXPECT_EQ(Of(r, "webdav.live.getetag").size(), 4u);
}

TEST(ServerCheck, CancelEndsTheRunWhereItStands) {
  TWebDavServer server;
  TServerCheckRequest request = RequestFor(server.Url("/dav/"));
  TCancelSignal cancel;
  request.Options.Cancel = &cancel;
  int sent = 0;
  request.Sender = [&](TRequest r, const TQueryOptions& o) {
    if (++sent == 5) cancel.Raise();
    return RunRequest(std::move(r), {}, o);
  };
  const TServerCheckResult r = RunServerCheck(request);
  EXPECT_EQ(r.Failure.Kind, TFailureKind::Cancelled);
  EXPECT_EQ(sent, 5);  // nothing more was sent
  EXPECT_EQ(server.RequestLines().size(), 4u);
  // What ran before is kept; the check that was cut off gives no verdict.
  ASSERT_FALSE(r.Results.empty());
  EXPECT_LT(r.Results.size(), CheckCatalogue().size());
  for (const TCheckResult& c : r.Results) EXPECT_EQ(c.Verdict.Text.find("ancel"), std::string::npos) << c.Id;
}

TEST(ServerCheck, DocumentListsEveryCheckId) {
  std::ifstream in(HALVORN_SERVER_CHECK_DOC);
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  ASSERT_FALSE(doc.empty()) << HALVORN_SERVER_CHECK_DOC;
  std::set<std::string> documented;
  const std::regex id(R"(\b(webdav|carddav|caldav)\.[a-z]+\.[a-z0-9-]+[a-z0-9]|\bdiscover\.[a-z0-9-]+[a-z0-9])");
  for (std::sregex_iterator it(doc.begin(), doc.end(), id), end; it != end; ++it) documented.insert(it->str());
  std::set<std::string> catalogue;
  for (const TCheckInfo& info : CheckCatalogue()) {
    catalogue.insert(std::string(info.Id));
    const std::string group = CheckGroup(info.Id);
    const std::string family = CheckFamily(info.Id);
    EXPECT_EQ(GroupFamily(group), family) << info.Id;
    if (family == "discover")
      EXPECT_EQ(group, "discover") << info.Id;
    else
      EXPECT_EQ(std::string(info.Id).rfind((family == "webdav" ? "webdav." : "") + group + ".", 0), 0u) << info.Id;
  }
  EXPECT_EQ(documented, catalogue);
}

}  // namespace
}  // namespace halvorn

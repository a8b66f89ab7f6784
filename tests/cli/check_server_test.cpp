// --check-server: the line per check and the summary, the JSON document, the
// JUnit file and the exit statuses, against the in-memory WebDAV server.
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "servercheck/server_check.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/webdav_server.h"

namespace halvorn::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WellFormedXml(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  return ok;
}

std::string TempPath(const std::string& name) {
  return (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + name + "-" +
         std::to_string(::getpid());
}

TEST(CliCheckServer, LinesThenSummaryWithTheFirstFailure) {
  TWebDavServer server({TDavFault::No304});
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/"), "--timeout", "5"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::regex line(R"((ok     |WARNING|FAILURE|n/a    ) webdav\.[a-z]+\.[a-z0-9-]+ http://\S+: .+)");
  std::istringstream in(run.Out);
  int lines = 0;
  std::string text;
  while (std::getline(in, text) && !text.empty()) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    ++lines;
  }
  EXPECT_NE(run.Out.find("FAILURE webdav.get.if-none-match " + server.Url("/dav/a.txt") + ": GET If-None-Match: "),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("(RFC 9110 sections 13.1.2 and 15.4.5)\n"), std::string::npos);
  std::smatch summary;
  ASSERT_TRUE(
      std::regex_search(run.Out, summary, std::regex(R"(\nSummary: (\d+) ok, 1 warning, 1 failure, (\d+) n/a\n)")))
      << run.Out;
  EXPECT_EQ(std::stoi(summary[1]) + 2 + std::stoi(summary[2]), lines);
  EXPECT_NE(run.Out.find("\nMost likely cause: webdav.get.if-none-match on " + server.Url("/dav/a.txt") + ": "),
            std::string::npos);

  TWebDavServer right;
  const TCliRun clean = RunCli({"--check-server", right.Url("/dav/"), "--only", "get,webdav.errors"});
  EXPECT_EQ(clean.Status, 0) << clean.Err;
  EXPECT_TRUE(clean.Out.ends_with(", 0 warnings, 0 failures, 0 n/a\nNo check failed.\n")) << clean.Out;
  EXPECT_EQ(Count(clean.Out, " webdav.get."), 5u);
  EXPECT_EQ(Count(clean.Out, " webdav.errors."), 3u);
  EXPECT_EQ(Count(clean.Out, " webdav.props."), 0u);
}

TEST(CliCheckServer, JsonIsOneDocumentWithEveryCheckAndItsExchanges) {
  TWebDavServer server({TDavFault::No304});
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/"), "--json", "--only", "options,get"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string fields = JsonQuery(
      run.Out,
      "\"|\".join(str(x) for x in [d[\"url\"], d[\"server\"], d[\"dav\"], len(d[\"checks\"]), "
      "sorted(d[\"checks\"][0].keys()), d[\"checks\"][0][\"exchanges\"][0][\"method\"], "
      "[c[\"verdict\"] for c in d[\"checks\"] if c[\"id\"] == \"webdav.get.if-none-match\"], "
      "[c[\"exchanges\"][1][\"request\"][\"head\"][0] for c in d[\"checks\"] if c[\"id\"] == "
      "\"webdav.get.if-none-match\"], "
      "d[\"summary\"][\"ok\"] + d[\"summary\"][\"warning\"] + d[\"summary\"][\"failure\"] + d[\"summary\"][\"n/a\"], "
      "d[\"summary\"][\"failure\"], d[\"summary\"][\"most_likely_cause\"].split(\":\")[0], d[\"failure\"]])");
  EXPECT_EQ(fields, server.Url("/dav/") +
                        "|halvorn-webdav-fixture|['1', '2']|8|"
                        "['exchanges', 'group', 'id', 'rule', 'target', 'verdict', 'words']|OPTIONS|['failure']|"
                        "['GET /dav/a.txt HTTP/1.1']|8|1|webdav.get.if-none-match on http|None");
}

TEST(CliCheckServer, PasswordOfTheUrlIsShownNowhere) {
  TWebDavServer server({TDavFault::HrefOutside});
  const std::string url = "http://anna:s3cret@127.0.0.1:" + server.Port() + "/dav/";
  const std::string path = TempPath("halvorn-junit-secret.xml");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}, {"--junit", path}}) {
    std::vector<std::string> args = {"--check-server", url, "--only", "props,multistatus,errors"};
    args.insert(args.end(), extra.begin(), extra.end());
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out.find("s3cret"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find("s3cret"), std::string::npos) << run.Err;
  }
  const std::string xml = ReadFile(path);
  std::remove(path.c_str());
  EXPECT_FALSE(xml.empty());
  EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
}

TEST(CliCheckServer, JUnitHasASuitePerGroupAndACasePerResult) {
  TWebDavServer server({TDavFault::No304, TDavFault::BadCreationdate});
  const std::string path = TempPath("halvorn-junit.xml");
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/"), "--junit", path});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string xml = ReadFile(path);
  std::remove(path.c_str());
  EXPECT_TRUE(WellFormedXml(xml)) << xml;
  // A WebDAV server without address books or calendars: the WebDAV groups.
  EXPECT_EQ(Count(xml, "<testsuite "),
            std::ranges::count_if(CheckGroups(), [](const std::string& g) { return GroupFamily(g) == "webdav"; }));
  EXPECT_NE(xml.find("<testsuite name=\"webdav.get\" tests=\"5\" failures=\"1\" errors=\"0\" skipped=\"0\">"),
            std::string::npos)
      << xml;
  // creationdate fails on each of the four resources.
  EXPECT_EQ(Count(xml, "<failure message="), 5u);
  EXPECT_EQ(Count(xml, "<system-out>WARNING: GET If-Modified-Since:"), 1u);
  // The collections' getcontentlength, and the write checks without --write.
  const auto writes = std::ranges::count_if(CheckCatalogue(), [](const TCheckInfo& c) {
    return c.Id.starts_with("webdav.") && c.Sends.starts_with("(with --write)");
  });
  EXPECT_EQ(Count(xml, "<skipped message="), 2u + static_cast<std::size_t>(writes));
  std::smatch cases;
  ASSERT_TRUE(std::regex_search(xml, cases, std::regex("<testsuites [^>]* tests=\"(\\d+)\"")));
  EXPECT_EQ(Count(xml, "<testcase "), std::stoul(cases[1]));
  EXPECT_NE(xml.find("name=\"webdav.live.creationdate " + server.Url("/dav/sub/") + "\">"), std::string::npos);
  EXPECT_NE(xml.find("&quot;yesterday&quot;"), std::string::npos);
}

TEST(CliCheckServer, OnlyRunsTheAddressBookAndCalendarFamiliesAsked) {
  TWebDavServer server;
  const std::string path = TempPath("halvorn-junit-dav.xml");
  const TCliRun run =
      RunCli({"--check-server", server.Url("/dav/"), "--only", "discover,carddav,caldav.props", "--junit", path});
  const std::string xml = ReadFile(path);
  std::remove(path.c_str());
  // A line per result in the same form, the families asked for alone.
  std::istringstream lines(run.Out);
  std::size_t results = 0;
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    ++results;
    EXPECT_TRUE(std::regex_search(
        line,
        std::regex(
            R"(^(ok     |WARNING|FAILURE|n/a    ) (discover\.[a-z-]+|carddav\.[a-z]+\.[a-z0-9-]+|caldav\.props\.[a-z-]+) (http://127\.0\.0\.1:[0-9]+/\S*|127\.0\.0\.1): )")))
        << line;
  }
  EXPECT_GT(results, 0u) << run.Out;
  // The fixture is WebDAV alone: the walk finds nothing, and the checks say so.
  EXPECT_NE(run.Out.find("n/a     carddav.access.current-user-privilege-set " + server.Url("/dav/") +
                         ": the walk found no address book (discover.home-set)"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("n/a     caldav.props.getctag "), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("caldav.reports"), std::string::npos) << run.Out;
  EXPECT_TRUE(WellFormedXml(xml)) << xml;
  for (const char* suite : {"discover", "carddav.access", "carddav.reports", "caldav.props"})
    EXPECT_NE(xml.find("<testsuite name=\"" + std::string(suite) + "\""), std::string::npos) << suite;
  EXPECT_EQ(xml.find("webdav.carddav"), std::string::npos) << xml;
}

TEST(CliCheckServer, ExitStatusIsTheLargestThatApplies) {
  TWebDavServer right;
  TWebDavServer broken({TDavFault::MissingIs200});
  const std::string closed = "http://127.0.0.1:" + ClosedPort() + "/dav/";
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {"no failure", {"--check-server", right.Url("/dav/"), "--only", "errors"}, 0, ""},
      {"a failure", {"--check-server", broken.Url("/dav/"), "--only", "errors"}, 1, ""},
      {"a failure and no connection", {"--check-server", closed}, 4, "Connection refused"},
      {"an unknown group", {"--check-server", right.Url("/dav/"), "--only", "props,padlocks"}, 2, "'padlocks'"},
      {"a query option", {"--check-server", right.Url("/dav/"), "-q", "options"}, 2, "takes no query"},
      {"--junit alone", {"--junit", "x.xml", right.Url("/dav/")}, 2, "go with --check-server"},
      {"--write alone", {"--write", right.Url("/dav/")}, 2, "go with --check-server"},
      {"a second URL", {"--check-server", right.Url("/dav/"), right.Url("/")}, 2, "no other URL"},
      {"a second URL option",
       {"--check-server", right.Url("/dav/"), "--discover", right.Url("/")},
       2,
       "--discover and --check-server exclude each other"},
      {"not http", {"--check-server", "ftp://127.0.0.1/dav/"}, 3, ""},
      {"a DNS server for the walk",
       {"--check-server", right.Url("/dav/"), "--only", "errors", "--dns-server", "127.0.0.1:53"},
       0,
       ""},
      {"credentials for other hosts",
       {"--check-server", right.Url("/dav/"), "--allow-other-host"},
       2,
       "--allow-other-host"},
      {"an unknown group of a family",
       {"--check-server", right.Url("/dav/"), "--only", "carddav.locks"},
       2,
       "'carddav.locks'"},
      {"a JUnit file that cannot be written",
       {"--check-server", broken.Url("/dav/"), "--only", "errors", "--junit", "/dev/full"},
       7,
       "cannot write the JUnit file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TCliRun run = RunCli(c.args);
    EXPECT_EQ(run.Status, c.status) << run.Err;
    EXPECT_NE(run.Err.find(c.err), std::string::npos) << run.Err;
  }
}

// An answer of the scripted server, kept open for the next request.
std::string Answer(const std::string& status, const std::string& body = {}, const std::string& extra = {}) {
  return "HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(CliCheckServer, AScratchCollectionLeftBehindEndsWithEightAndSaysWhere) {
  const std::string listing =
      "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/dav/</D:href><D:propstat><D:prop>"
      "<D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
      "</D:response></D:multistatus>";
  Script script;
  const std::vector<std::string> answers = {
      Answer("200 OK", "", "DAV: 1\r\n"),   // OPTIONS
      Answer("207 Multi-Status", listing),  // PROPFIND of the URL
      Answer("404 Not Found"),              // the scratch name is free
      Answer("201 Created"),                // MKCOL of the scratch collection
      Answer("201 Created"),
      Answer("405 Method Not Allowed"),  // the two MKCOLs
      Answer("415 Unsupported Media Type"),
      Answer("409 Conflict"),  // MKCOL with a body, with no parent
      Answer("201 Created"),
      Answer("200 OK", "x"),  // the text
      Answer("201 Created"),
      Answer("200 OK", "x"),  // the binary
      Answer("201 Created"),
      Answer("200 OK"),  // the empty body
      Answer("201 Created"),
      Answer("200 OK", "x"),  // the 1 MiB
      Answer("201 Created"),
      Answer("200 OK", "x"),                // the odd name
      Answer("207 Multi-Status", listing),  // and the listing
      Answer("409 Conflict"),               // PUT with no parent
      Answer("204 No Content"),
      Answer("404 Not Found"),  // DELETE of the text
      Answer("403 Forbidden"),
      Answer("409 Conflict"),               // no collection with a member to delete
      Answer("404 Not Found"),              // DELETE of what is not there
      Answer("409 Conflict"),               // no resource to delete by a fragment
      Answer("501 Not Implemented"),        // the unknown method
      Answer("403 Forbidden"),              // the cleanup's DELETE
      Answer("207 Multi-Status", listing),  // and still there
  };
  for (const std::string& a : answers) script.Receive().Send(a);
  ScriptedServer server({script});
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/"), "--only", "basic", "--write"});
  EXPECT_EQ(run.Status, 8) << run.Err;
  const std::regex left("halvorn: the scratch collection " + server.Url("/dav/") +
                        "halvorn-check-[0-9a-f]{32}/ was left behind: its DELETE answers 403 and PROPFIND then "
                        "answers 207; delete it by hand\n$");
  EXPECT_TRUE(std::regex_search(run.Out, left)) << run.Out;
  EXPECT_TRUE(std::regex_search(run.Err, left)) << run.Err;

  // The JSON document says it too, in its own field.
  ScriptedServer again({script});
  const TCliRun json = RunCli({"--check-server", again.Url("/dav/"), "--only", "basic", "--write", "--json"});
  EXPECT_EQ(json.Status, 8) << json.Err;
  EXPECT_EQ(JsonQuery(json.Out, "d[\"scratch\"][\"url\"].startswith(\"" + again.Url("/dav/") + "halvorn-check-\")"),
            "True");
  EXPECT_EQ(JsonQuery(json.Out, "d[\"scratch\"][\"left_behind\"]"),
            "its DELETE answers 403 and PROPFIND then answers 207");
  EXPECT_TRUE(std::regex_search(json.Err, std::regex("was left behind: its DELETE answers 403"))) << json.Err;
}

// A card the address book writes made in the user's collection that its
// cleanup could not delete: a line per URL left, last, and status 8.
TEST(CliCheckServer, ResourcesTheAddressBookWritesLeaveEndWithEightAndALineEach) {
  const auto listing = [](const std::string& href, const std::string& props) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + href +
           "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
  };
  const auto book = [&](const std::string& href) {
    return Answer("207 Multi-Status", listing(href,
                                              "<D:resourcetype><D:collection/><C:addressbook "
                                              "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"/></D:resourcetype>"));
  };
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n";
  const std::string still = Answer("207 Multi-Status", listing("/dav/mine/", "<D:getetag>\"e1\"</D:getetag>"));
  Script script;
  const std::vector<std::string> answers = {
      Answer("200 OK", "", "DAV: 1, 3, addressbook\r\n"),  // OPTIONS
      book("/dav/book/"),                                  // PROPFIND of the URL
      Answer("404 Not Found"),                             // the name for the run's own is free
      Answer("403 Forbidden"),                             // and MKCOL refused
      book("/dav/mine/"),                                  // the collection named
      book("/dav/mine/"),
      Answer("404 Not Found"),                        // REPORT sync-collection
      Answer("201 Created", "", "ETag: \"e1\"\r\n"),  // the vCard 3.0
      book("/dav/mine/"),
      Answer("404 Not Found"),
      Answer("201 Created", "", "ETag: \"e1\"\r\n"),  // the vCard 4.0
      book("/dav/mine/"),
      Answer("412 Precondition Failed"),  // the same again
      Answer("200 OK", card, "ETag: \"e1\"\r\n"),
      Answer("200 OK", card, "ETag: \"e1\"\r\n"),  // the two GETs back
      Answer("412 Precondition Failed"),           // the stale If-Match
      Answer("404 Not Found"),
      Answer("404 Not Found"),  // the two queries
      Answer("403 Forbidden"),  // DELETE of the 3.0 card
      Answer("200 OK", card, "ETag: \"e1\"\r\n"),
      Answer("404 Not Found"),
      Answer("403 Forbidden"),  // the cleanup's DELETE of the 4.0 card
      still,                    // and still there
      Answer("403 Forbidden"),  // and of the 3.0
      still,
  };
  for (const std::string& a : answers) script.Receive().Send(a);
  ScriptedServer server({script});
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/book/"), "--only", "carddav.write", "--write",
                              "--scratch-in", server.Url("/dav/mine/"), "--timeout", "5"});
  EXPECT_EQ(run.Status, 8) << run.Out << run.Err;
  const std::string made = server.Url("/dav/mine/") + "halvorn-check-[0-9a-f]{32}-";
  const std::regex left("(^|\n)(halvorn: the resource " + made +
                        "[34]\\.vcf that the run made was left behind; delete it by hand\n){2}$");
  EXPECT_TRUE(std::regex_search(run.Out, left)) << run.Out;
  EXPECT_TRUE(std::regex_search(run.Err, left)) << run.Err;
  for (const char* version : {"3", "4"})
    EXPECT_TRUE(std::regex_search(run.Out, std::regex("the resource " + made + version + "\\.vcf that"))) << version;
}

TEST(CliCheckServer, UncreatableJUnitFileIsRefusedBeforeAnyRequest) {
  TWebDavServer server;
  const TCliRun run = RunCli({"--check-server", server.Url("/dav/"), "--junit", "/nonexistent-dir/out.xml"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("cannot create the JUnit file '/nonexistent-dir/out.xml'"), std::string::npos) << run.Err;
  EXPECT_TRUE(server.RequestLines().empty());
}

TEST(CliCheckServer, OutputThatCannotBeWrittenEndsWithSeven) {
  TWebDavServer server({TDavFault::MissingIs200});
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  // A failure (1) and the lost output (7): the larger.
  EXPECT_EQ(RunCliOn({"halvorn", "--check-server", server.Url("/dav/"), "--only", "errors"}, {.Out = full, .Err = err}),
            7);
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
}  // namespace halvorn::testing

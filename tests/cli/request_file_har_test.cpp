// --request-file sends the bytes the request editor would, and --har writes
// the run's exchanges as a HAR file that holds every field HAR 1.2 requires
// and no secret, or refuses before anything is sent.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/har_output.h"
#include "format/request_file.h"
#include "http/auth.h"
#include "query/query.h"
#include "tests/cli/cli_run.h"
#include "tests/fixtures/har_schema.h"
#include "tests/fixtures/scripted_server.h"
#include "tests/fixtures/test_certs.h"
#include "tests/fixtures/webdav_server.h"

namespace halvorn::testing {
namespace {

const std::string k200 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

Script Answer(const std::string& response) { return Script().Receive().Send(response).Close(); }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliRequestFile, SendsTheBytesTheEditorSends) {
  const struct {
    const char* label;
    TRequestDraft draft;
  } cases[] = {
      {"LF lines", {"PUT", "", {{"If-None-Match", "*"}}, "BEGIN:VCARD\nEND:VCARD\n", false, "text/vcard", true}},
      {"CR LF lines and repeats",
       {"REPORT", "1", {{"X-Repeat", "a"}, {"X-Repeat", "b"}}, "<a/>\n<b/>\n", true, "application/xml", true}},
      {"a NUL, a bare CR, no final line end",
       {"POST", "", {}, std::string("a\0b\rc", 5), false, "application/octet-stream", false}},
      {"no body", {"DELETE", "infinity", {}, "", false, "", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({Answer(k200), Answer(k200)});
    // What the editor sends, and the file its Save writes of it.
    const TRequest sent = BuildRequest(c.draft, ReadUrl(server.Url("/dav/x?y=1"), kRequestUrl));
    ASSERT_TRUE(RunRequest(sent, {}).Answered);
    const TempFile file(RequestFileText(RequestFileOf(sent)));
    const TCliRun run = RunCli({"--request-file", file.Path()});
    server.Wait();
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "HTTP/1.1 200 OK\nContent-Length: 2\n\nok");
    EXPECT_EQ(server.Received(1), server.Received(0));
  }
}

TEST(CliRequestFile, AUrlGivenReplacesTheFilesAndBadFilesAreRefused) {
  ScriptedServer server({Answer(k200)});
  const TempFile file("# halvorn-request 1 body=none\nGET http://127.0.0.1:" + ClosedPort() +
                      "/from-file HTTP/1.1\nX-Kept: yes\n\n");
  const TCliRun run = RunCli({"--request-file", file.Path(), server.Url("/given")});
  server.Wait();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(server.Received().starts_with("GET /given HTTP/1.1\r\n")) << server.Received();
  EXPECT_NE(server.Received().find("\r\nX-Kept: yes\r\n"), std::string::npos) << server.Received();

  const TempFile notOne("GET / HTTP/1.1\n\n");
  const TempFile unsendable("# halvorn-request 1 body=none\nGET http://127.0.0.1:1/ HTTP/1.1\nNo colon\n\n");
  const struct {
    std::string path;
    const char* words;
  } refused[] = {{"/nonexistent/r.request", "cannot read the request file"},
                 {notOne.Path(), "is not a request file: it does not begin with"},
                 {unsendable.Path(), "cannot be sent: The header line \"No colon\""}};
  for (const auto& c : refused) {
    const TCliRun bad = RunCli({"--request-file", c.path});
    EXPECT_EQ(bad.Status, 2) << c.words;
    EXPECT_NE(bad.Err.find(c.words), std::string::npos) << bad.Err;
  }
}

TEST(CliHar, WritesTheRunsExchangesWithoutSecrets) {
  ScriptedServer server({
      Answer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 6\r\n\r\ndenied"),
      Answer("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nSet-Cookie: session=topsecret\r\n"
             "Content-Length: 4\r\n\r\n<m/>"),
  });
  const TempFile har("");
  const TCliRun run = RunCli({"-u", "alice:Secr3t", "-X", "PROPFIND", "-H", "Cookie: id=cookiesecret", "-d",
                              "<propfind/>", "--har", har.Path(), server.Url("/dav/")});
  server.Wait();
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(run.Out.ends_with("\n\n<m/>")) << run.Out;  // the body still streams out
  const std::string written = ReadWhole(har.Path());
  std::string said;
  EXPECT_EQ(ValidateAgainstTheHarSchema(written, said), 0) << said << written;
  for (const std::string& secret : {std::string("Secr3t"), BasicCredentials("alice", "Secr3t"),
                                    std::string("cookiesecret"), std::string("topsecret")})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret << " in " << written;
  // Both exchanges; the body that counts kept, the challenge's said not kept.
  EXPECT_EQ(JsonQuery(written, "[e[\"response\"][\"status\"] for e in d[\"log\"][\"entries\"]]"), "[401, 207]");
  EXPECT_EQ(JsonQuery(written, "d[\"log\"][\"entries\"][1][\"response\"][\"content\"][\"text\"]"), "<m/>");
  EXPECT_EQ(JsonQuery(written, "d[\"log\"][\"entries\"][0][\"response\"][\"content\"][\"comment\"]"),
            "the body was not kept");
  EXPECT_EQ(JsonQuery(written, "d[\"log\"][\"entries\"][0][\"request\"][\"postData\"][\"text\"]"), "<propfind/>");
}

TEST(CliHar, ABodyOverTheLimitIsSaidNotKept) {
  struct TNoSink : TQuerySink {
    void Head(std::uint32_t, const std::string&, const TLineList&) override {}
    bool Body(std::string_view) override { return true; }
  } none;
  ScriptedServer server({Answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")});
  cli::TBodyCopy copy(none, 8);
  TQueryOptions options;
  options.Sink = &copy;
  const TQueryResult result =
      RunRequest(BuildRequest(TCommandLineSource{"GET", {}, ""}, ReadUrl(server.Url(), kRequestUrl)), {}, options);
  server.Wait();
  EXPECT_FALSE(copy.Kept());
  const std::string har = cli::QueryHar(result, copy);
  EXPECT_EQ(JsonQuery(har, "d[\"log\"][\"entries\"][0][\"response\"][\"content\"].get(\"text\")"), "None");
  EXPECT_EQ(JsonQuery(har, "d[\"log\"][\"entries\"][0][\"response\"][\"content\"][\"comment\"]"),
            "the body was not kept");
}

TEST(CliHar, CheckServerWritesEveryChecksExchanges) {
  TWebDavServer server;
  const TempFile har("");
  const std::string url = "http://anna:s3cret@127.0.0.1:" + server.Port() + "/dav/";
  const TCliRun run = RunCli({"--check-server", url, "--only", "options,props", "--json", "--har", har.Path()});
  EXPECT_NE(run.Status, 2) << run.Err;
  const std::string written = ReadWhole(har.Path());
  std::string said;
  EXPECT_EQ(ValidateAgainstTheHarSchema(written, said), 0) << said << written;
  EXPECT_EQ(written.find("s3cret"), std::string::npos) << written;
  // As many entries as the checks' exchanges the JSON report lists.
  EXPECT_EQ(JsonQuery(written, "len(d[\"log\"][\"entries\"])"),
            JsonQuery(run.Out, "sum(len(c[\"exchanges\"]) for c in d[\"checks\"])"));
  EXPECT_NE(JsonQuery(written, "len(d[\"log\"][\"entries\"])"), "0");
}

TEST(CliHar, AFileThatCannotBeMadeIsRefusedBeforeAnyConnection) {
  const TempFile plain("x");
  for (const std::string& path : {std::string("/nonexistent/run.har"), plain.Path() + "/run.har"}) {
    for (const char* mode : {"", "--discover", "--check-server"}) {
      ScriptedServer server({Answer(k200)});
      std::vector<std::string> args = {"--har", path};
      if (*mode != '\0') args.emplace_back(mode);
      args.push_back(server.Url("/"));
      const TCliRun run = RunCli(args);
      server.Knock();
      server.Wait();
      EXPECT_EQ(run.Status, 2) << path << " " << mode;
      EXPECT_NE(run.Err.find("cannot create the HAR file '" + path + "'"), std::string::npos) << run.Err;
      EXPECT_EQ(server.Connections(), 0u) << path << " " << mode;
      EXPECT_EQ(run.Out, "");
    }
  }
}

}  // namespace
}  // namespace halvorn::testing

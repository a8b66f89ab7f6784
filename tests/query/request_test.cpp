// The request value on the wire: any method, the caller's header lines, the
// body byte for byte with a Content-Length that matches, either HTTP version;
// and what cannot go on the wire refused in words.
#include <gtest/gtest.h>

#include "query/catalogue.h"
#include "query/query.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

std::string Send(TRequest request, ScriptedServer& server) {
  const TQueryResult result = RunRequest(request, {});
  server.Wait();
  EXPECT_TRUE(result.Answered) << result.Failure.Text;
  EXPECT_EQ(RequestBytes(result.Exchanges.at(0)), server.Received(0));
  return server.Received(0);
}

ScriptedServer OneAnswer() {
  return ScriptedServer({Script().Receive().Send("HTTP/1.0 204 No Content\r\n\r\n").Close()});
}

TEST(Request, AnyMethodHeaderLinesAndBodyAsTheyStand) {
  struct Case {
    const char* method;
    TLineList headers;
    std::string body;
    std::string contentType;
    const char* version;
  } cases[] = {
      {"GET", {}, "", "", "1.0"},
      {"MKCOL", {"Depth: 0"}, "", "", "1.1"},
      {"X-Made-Up_token!", {"X-Row: a value\twith tab"}, "", "", "1.0"},
      {"PUT", {"If-Match: \"e1\""}, "line one\nline two\r\nno final end", "text/plain", "1.0"},
      {"POST", {}, "\r\n", "", "1.1"},  // no label: no Content-Type line
  };
  for (const Case& c : cases) {
    ScriptedServer server = OneAnswer();
    TRequest request{.Url = ReadUrl(server.Url("/a?x=1"), kRequestUrl)};
    request.Method = c.method;
    request.HeaderLines = c.headers;
    request.Body = c.body;
    request.ContentType = c.contentType;
    request.Version = c.version;
    ASSERT_EQ(RequestError(request), "");
    // The transport writes the method in upper case, as it always has.
    std::string expected = UpperCase(c.method) + " /a?x=1 HTTP/" + c.version + "\r\nHost: 127.0.0.1:" + server.Port() +
                           "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; "
                           "Halvorn)\r\n";
    if (!c.body.empty() && !c.contentType.empty()) expected += "Content-Type: " + c.contentType + "\r\n";
    if (!c.body.empty()) expected += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    for (const std::string& line : c.headers) expected += line + "\r\n";
    expected += "\r\n" + c.body;
    EXPECT_EQ(Send(request, server), expected) << c.method;
  }
}

TEST(Request, WhatCannotGoOnTheWireIsRefusedInWords) {
  struct Case {
    std::string method;
    std::string header;
    const char* words;  // empty: usable
  } cases[] = {
      {"PROPFIND", "Depth: 1", ""},
      {"GET /x", "", "The method \"GET /x\" holds a blank"},
      {std::string("GE\x01T"), "", "holds the control byte 0x01"},
      {"GE\tT", "", "holds the control byte 0x09"},
      {"G(T", "", "holds \"(\""},
      {"", "", "The method is empty."},
      {"GET", "Depth 1", "has no name before a colon"},
      {"GET", "Bad Name: 1", "The header name \"Bad Name\" holds a blank."},
      {"GET", "X: a\rb", "The value of the header \"X\" holds the control byte 0x0D."},
  };
  for (const Case& c : cases) {
    TRequest request{.Url = ReadUrl("http://127.0.0.1/", kRequestUrl)};
    request.Method = c.method;
    if (!c.header.empty()) request.HeaderLines.push_back(c.header);
    const std::string error = RequestError(request);
    if (*c.words == '\0')
      EXPECT_EQ(error, "") << c.method;
    else
      EXPECT_NE(error.find(c.words), std::string::npos) << c.method << " / " << c.header << ": " << error;
  }
}

TEST(Request, ContentTypeLineMovesToTheLabel) {
  const TRequest request =
      BuildRequest(TCommandLineSource{"PROPFIND", {"Depth: 1", "content-type:  text/turtle ", "Accept: */*"}, "<x/>"},
                   ReadUrl("http://h/", kRequestUrl));
  EXPECT_EQ(request.ContentType, "text/turtle");
  EXPECT_EQ(request.HeaderLines, (TLineList{"Depth: 1", "Accept: */*"}));
}

TEST(Request, CatalogueNamesLabelsAndBytes) {
  const auto catalogue = Catalogue();
  ASSERT_EQ(catalogue.size(), 11u);
  EXPECT_EQ(catalogue[kQueryCustom].Name, "custom");
  EXPECT_EQ(CatalogueIndex("vcards"), std::uint16_t{9});
  EXPECT_FALSE(CatalogueIndex("nope"));
  // The request built from an entry carries the table's bytes.
  for (std::uint16_t i = 0; i < kQueryCustom; ++i) {
    const TRequest built = BuildRequest(TCatalogueSource{i}, ReadUrl("http://h/d/", kRequestUrl));
    EXPECT_EQ(built.Method, catalogue[i].Method);
    EXPECT_EQ(built.HeaderLines,
              catalogue[i].Header.empty() ? TLineList{} : TLineList{std::string(catalogue[i].Header)});
    EXPECT_EQ(built.Body, LinesToText(TLineList(catalogue[i].Body.begin(), catalogue[i].Body.end())));
    EXPECT_EQ(built.Url.Target, "/d/");
  }
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

// The editor's rows: a Depth row takes the Depth choice's place, and a
// Content-Type row labels a body or, without one, goes out as written.
TEST(Request, DraftRowsOfTheProgramsNames) {
  const struct {
    const char* label;
    std::vector<THeaderRow> rows;
    std::string text;
    TLineList lines;
    std::string contentType;
  } cases[] = {
      {"the choice alone", {}, "<x/>", {"Depth: 0"}, "application/xml; charset=utf-8"},
      {"a Depth row", {{"depth", "infinity"}}, "<x/>", {"depth: infinity"}, "application/xml; charset=utf-8"},
      {"a label row with a body", {{"Content-Type", "text/vcard"}}, "<x/>", {"Depth: 0"}, "text/vcard"},
      {"a label row without a body",
       {{"Content-Type", "text/vcard"}},
       "",
       {"Depth: 0", "Content-Type: text/vcard"},
       "application/xml; charset=utf-8"},
  };
  for (const auto& c : cases) {
    TRequestDraft draft;
    draft.Rows = c.rows;
    draft.Text = c.text;
    const TRequest request = BuildRequest(draft, ReadUrl("http://h/", kRequestUrl));
    EXPECT_EQ(request.HeaderLines, c.lines) << c.label;
    EXPECT_EQ(request.ContentType, c.contentType) << c.label;
  }
}

}  // namespace
}  // namespace halvorn

namespace halvorn {
namespace {

// The window's own requests: a plain GET, an editor draft with a file's
// bytes as its body, and the next hop of a redirect, on the wire.
TEST(Request, PlainFileBodyAndRedirectSources) {
  const std::string file = std::string("BEGIN:VCARD\r\nVERSION:3.0\r\n\0\xff\r\nEND:VCARD\r\n", 40);
  TRequestDraft draft;
  draft.Method = "PUT";
  draft.Depth.clear();
  draft.Rows = {{"If-None-Match", "*"}};
  draft.Text = "the editor's text, not sent";
  draft.ContentType = "text/vcard; charset=utf-8";
  TRequest answered;
  answered.Method = "PROPFIND";
  answered.HeaderLines = {"Depth: 1", "Authorization: Basic dTpw", "Cookie: s=1", "X-Kept: yes"};
  answered.Body = "<propfind/>";
  answered.Url = ReadUrl("http://127.0.0.1:1/old", kRequestUrl);
  const std::string head =
      "Keep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; Halvorn)\r\n";
  struct Case {
    const char* label;
    TRequestSource source;
    std::string lines;  // after the transport's own, before the blank line
    std::string body;
    std::string request;
  } cases[] = {
      {"plain GET", TPlainSource{}, "", "", "GET /a?x=1&y=%20 HTTP/1.0"},
      {"file body", TFileBodySource{draft, file},
       "Content-Type: text/vcard; charset=utf-8\r\nContent-Length: 40\r\nIf-None-Match: *\r\n", file,
       "PUT /a?x=1&y=%20 HTTP/1.0"},
      {"redirect, same origin", TRedirectSource{answered, false, false},
       "Content-Type: application/xml; charset=utf-8\r\nContent-Length: 11\r\nDepth: 1\r\nAuthorization: Basic "
       "dTpw\r\nCookie: s=1\r\nX-Kept: yes\r\n",
       "<propfind/>", "PROPFIND /a?x=1&y=%20 HTTP/1.0"},
      {"redirect, other origin", TRedirectSource{answered, true, false},
       "Content-Type: application/xml; charset=utf-8\r\nContent-Length: 11\r\nDepth: 1\r\nX-Kept: yes\r\n",
       "<propfind/>", "PROPFIND /a?x=1&y=%20 HTTP/1.0"},
      {"redirect, 303", TRedirectSource{answered, true, true}, "X-Kept: yes\r\n", "", "GET /a?x=1&y=%20 HTTP/1.0"},
  };
  for (Case& c : cases) {
    ScriptedServer server = OneAnswer();
    const TRequest request = BuildRequest(c.source, ReadUrl(server.Url("/a?x=1&y=%20"), kRequestUrl));
    ASSERT_EQ(RequestError(request), "") << c.label;
    EXPECT_EQ(Send(request, server),
              c.request + "\r\nHost: 127.0.0.1:" + server.Port() + "\r\n" + head + c.lines + "\r\n" + c.body)
        << c.label;
  }
}

}  // namespace
}  // namespace halvorn

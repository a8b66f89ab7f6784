// Reading the answer: status line, header block, the three body framings,
// and what the object holds after each kind of failure.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

struct Outcome {
  bool ok;
  std::int32_t code;
  std::string reason;
  TLineList headers;
  std::string body;
  TTransferEncoding encoding;
  std::string mime;
};

Outcome Exchange(Script script, const std::string& method = "GET", std::int32_t timeout = 2000) {
  ScriptedServer server({std::move(script.Close())});
  THTTPSend http;
  http.Timeout = timeout;
  const bool ok = http.PerformRequest(method, server.Url("/r"));
  EXPECT_EQ(http.Document.Position, 0u);
  return {ok, http.ResultCode, http.ResultString, http.Headers, http.Document.Data, http.BodyEncoding, http.MimeType};
}

Outcome Answer(const std::string& bytes, const std::string& method = "GET") {
  return Exchange(Script().Receive().Send(bytes), method);
}

TEST(StatusLine, CodeAndReasonText) {
  struct Case {
    std::string line;
    std::int32_t code;
    std::string reason;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200, "OK"},          {"HTTP/1.1 404 Not Found", 404, "Not Found"}, {"HTTP/1.0 207", 207, ""},
      {"http/1.1 301  Moved  ", 301, "Moved"}, {"HTTP/1.1 abc Weird", 0, "Weird"},           {"HTTP/1.1", 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = Answer("\r\n\r\n" + c.line + "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(o.ok) << c.line;
    EXPECT_EQ(o.code, c.code) << c.line;
    EXPECT_EQ(o.reason, c.reason) << c.line;
    EXPECT_EQ(o.headers, (TLineList{c.line, "Content-Length: 0", ""})) << c.line;
  }
}

TEST(StatusLine, InterimContinueStaysInFrontOfTheFinalAnswer) {
  const Outcome o = Answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.code, 201);
  EXPECT_EQ(o.headers, (TLineList{"HTTP/1.1 100 Continue", "HTTP/1.1 201 Created", "Content-Length: 2", ""}));
  EXPECT_EQ(o.body, "ok");
}

TEST(StatusLine, MissingStatusLineMakesTheFirstLineBody) {
  const Outcome o = Answer("<html>\nrest\r\nof it");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.reason, "");
  EXPECT_TRUE(o.headers.empty());
  EXPECT_EQ(o.body, "<html>\nrest\r\nof it");
}

TEST(HeaderBlock, FoldedLinesAreJoinedAndTrailingBlanksDropped) {
  const Outcome o = Answer(
      "HTTP/1.0 200 OK\r\nX-Long: a  \r\n   b\r\n\tc \r\nX-Quote: q\r\n\"r\"\r\n=s\r\n:t\r\nX-Next: n \t\r\n"
      "Content-Type: Text/XML; Charset=UTF-8\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.headers, (TLineList{"HTTP/1.0 200 OK", "X-Long: a b c", "X-Quote: q \"r\" =s :t", "X-Next: n",
                                  "Content-Type: Text/XML; Charset=UTF-8", "Content-Length: 0", ""}));
  EXPECT_EQ(o.mime, "Text/XML; Charset=UTF-8");
}

TEST(Body, FramingTable) {
  struct Case {
    const char* name;
    std::string head;  // header lines after the status line, each ending in CR LF
    std::string rest;  // everything after the blank line, then the server closes
    std::string body;
    TTransferEncoding encoding;
  } cases[] = {
      {"length", "Content-Length: 5\r\n", "hello and more", "hello", TE_IDENTITY},
      {"length zero", "Content-Length: 0\r\n", "ignored", "", TE_IDENTITY},
      {"no space after colon", "Content-Length:5\r\n", "hello and more", "hello", TE_IDENTITY},
      {"a coding that overrides a length", "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n", "all of it", "all of it",
       TE_UNKNOWN},
      {"same length twice", "Content-Length: 3\r\nContent-Length: 003\r\n", "abcd", "abc", TE_IDENTITY},
      {"list of one length", "Content-Length: 3, 3\r\n", "abcd", "abc", TE_IDENTITY},
      {"bad length under chunked", "Transfer-Encoding: chunked\r\nContent-Length: x\r\n", "1\r\na\r\n0\r\n\r\n", "a",
       TE_CHUNKED},
      {"until close", "", "line1\r\nline2", "line1\r\nline2", TE_UNKNOWN},
      {"chunked", "Transfer-Encoding: chunked\r\n",
       "5\r\nhello\r\n1a;name=x\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "helloabcdefghijklmnopqrstuvwxyz",
       TE_CHUNKED},
      {"chunked before length", "Transfer-Encoding: Chunked\r\nContent-Length: 3\r\n", "2\r\nab\r\n0\r\n\r\n", "ab",
       TE_CHUNKED},
      {"length before chunked", "Content-Length: 3\r\nTransfer-Encoding: gzip, chunked\r\n", "2\r\nab\r\n0\r\n\r\n",
       "ab", TE_CHUNKED},
      {"chunk size with blank", "Transfer-Encoding: chunked\r\n", "3 ;x\r\nabc\r\n0\r\n", "abc", TE_CHUNKED},
  };
  for (const auto& c : cases) {
    const Outcome o = Answer("HTTP/1.1 200 OK\r\n" + c.head + "\r\n" + c.rest);
    EXPECT_TRUE(o.ok) << c.name;
    EXPECT_EQ(o.body, c.body) << c.name;
    EXPECT_EQ(o.encoding, c.encoding) << c.name;
    EXPECT_EQ(o.headers.back(), "") << c.name;
  }
}

TEST(Body, NoBodyForHeadAnd204And304) {
  const std::string head = " OK\r\nContent-Length: 4\r\n\r\nbody";
  EXPECT_EQ(Answer("HTTP/1.1 200" + head, "head").body, "");
  EXPECT_EQ(Answer("HTTP/1.1 204" + head).body, "");
  EXPECT_EQ(Answer("HTTP/1.1 304" + head).body, "");
  EXPECT_EQ(Answer("HTTP/1.1 200" + head, "GET").body, "body");
}

TEST(Failures, NothingArrives) {
  const Outcome timed_out = Exchange(Script().Receive().Pause(300ms), "GET", 100);
  const Outcome closed = Exchange(Script().Receive());
  for (const Outcome& o : {timed_out, closed}) {
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.reason, "");
    EXPECT_TRUE(o.headers.empty());
    EXPECT_EQ(o.body, "");
  }
}

TEST(Failures, CutShortInsideTheHeaderBlock) {
  const Outcome o = Answer("HTTP/1.1 200 OK\r\nServer: x\r\nDate: y");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.reason, "OK");
  EXPECT_EQ(o.headers, (TLineList{"HTTP/1.1 200 OK", "Server: x", "Date: y"}));
  EXPECT_EQ(o.body, "");
}

TEST(Failures, CutShortBodies) {
  struct Case {
    const char* name;
    Script script;
    std::int32_t timeout;
    std::string body;
  } cases[] = {
      {"length, close", Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), 2000, ""},
      {"chunked, close mid-chunk",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n5\r\nxy"), 2000, "ab"},
      {"chunked, close in size line",
       Script().Receive().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1"), 2000, "ab"},
      {"until close, time-out", Script().Receive().Send("HTTP/1.1 200 OK\r\n\r\npart").Pause(400ms), 100, "part"},
      {"length 100000, time-out in second piece",
       Script()
           .Receive()
           .Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(70000, 'x'))
           .Pause(400ms),
       100, std::string(65536, 'x')},
  };
  for (auto& c : cases) {
    const Outcome o = Exchange(std::move(c.script), "GET", c.timeout);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.code, 200) << c.name;
    EXPECT_EQ(o.headers.back(), "") << c.name;
    EXPECT_EQ(o.body, c.body) << c.name;
  }
}

TEST(Failures, RefusedAndUnresolvableLeaveTheRequestInPlace) {
  for (const std::string url : {"http://127.0.0.1:" + testing::ClosedPort() + "/x", std::string("http://a..b/x")}) {
    THTTPSend http;
    http.Headers = {"Depth: 0"};
    http.Document.Data = "<b/>";
    EXPECT_FALSE(http.PerformRequest("PROPFIND", url)) << url;
    EXPECT_EQ(http.ResultCode, 500);
    EXPECT_EQ(http.ResultString, "");
    ASSERT_EQ(http.Headers.size(), 9u) << url;
    EXPECT_EQ(http.Headers.front(), "PROPFIND /x HTTP/1.0");
    EXPECT_EQ(http.Headers[7], "Depth: 0");
    EXPECT_EQ(http.Document.Data, "<b/>");
    EXPECT_EQ(http.ConnectedHost, "");
    EXPECT_EQ(http.ConnectedPort, "");
  }
}

TEST(Connection, ClosedAfterEveryHttp10Exchange) {
  ScriptedServer server(
      {Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na").AwaitClientClose(2s),
       Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb").AwaitClientClose(2s)});
  THTTPSend http;
  http.Timeout = 2000;
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));
  EXPECT_FALSE(http.Sock().IsOpen());
  EXPECT_EQ(http.ConnectedHost, "");
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));
  EXPECT_EQ(http.Document.Data, "b");
  server.Wait();
  EXPECT_EQ(server.Connections(), 2u);
}

TEST(Connection, Http11KeepsItOpenUnlessTheServerSaysClose) {
  const std::string keep = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
  const std::string close = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nb";
  ScriptedServer server({Script().Receive().Send(keep).Receive().Send(close).AwaitClientClose(2s)});
  THTTPSend http;
  http.Timeout = 2000;
  http.Protocol = "1.1";
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));
  EXPECT_TRUE(http.Sock().IsOpen());
  EXPECT_EQ(http.ConnectedHost, "127.0.0.1");
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));  // same connection
  EXPECT_EQ(http.Document.Data, "b");
  EXPECT_FALSE(http.Sock().IsOpen());
  server.Wait();
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(Connection, LeftoverDataOnAKeptConnectionOpensANewOne) {
  // The chunk trailer is never read, so it waits on the connection.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n";
  ScriptedServer server({Script().Receive().Send(chunked).AwaitClientClose(2s),
                         Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb")});
  THTTPSend http;
  http.Timeout = 2000;
  http.Protocol = "1.1";
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));
  ASSERT_TRUE(http.PerformRequest("GET", server.Url()));
  EXPECT_EQ(http.Document.Data, "b");
  server.Wait();
  EXPECT_EQ(server.Connections(), 2u);
}

}  // namespace
}  // namespace halvorn

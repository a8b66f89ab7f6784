// Servers that misbehave: the exchange ends with the result the framing
// rules give, within the time-out, without crashing.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "http/limits.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

class HostileServer : public ::testing::Test {
 protected:
  bool Exchange(Script script, std::int32_t timeout = 2000) {
    server = std::make_unique<ScriptedServer>(std::vector<Script>{std::move(script)});
    http.Timeout = timeout;
    http.Headers.clear();  // the last answer's lines and body are not the next request's
    http.Document.Clear();
    return http.PerformRequest("GET", server->Url("/"));
  }
  THTTPSend http;
  std::unique_ptr<ScriptedServer> server;
};

TEST_F(HostileServer, NoLineEndEverIsATimeOut) {
  EXPECT_FALSE(Exchange(Script().Receive().Send("HTTP/1.1 200 OK with no end").Pause(500ms), 100));
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_TRUE(http.Headers.empty());
  EXPECT_EQ(http.Document.Data, "");
  EXPECT_EQ(http.LastExchange.ResponseHead, TLineList{"HTTP/1.1 200 OK with no end"});
}

TEST_F(HostileServer, SlowTrickleWithinTheTimeOutIsNeverCutOff) {
  Script script;
  script.Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n");
  for (const char* byte : {"a", "b", "c", "d"}) script.Pause(60ms).Send(byte);
  EXPECT_TRUE(Exchange(std::move(script), 300));
  EXPECT_EQ(http.Document.Data, "abcd");
}

TEST_F(HostileServer, LengthBeyond32BitsIsALengthStill) {
  EXPECT_FALSE(Exchange(Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 3221225472\r\n\r\nsmall")));
  EXPECT_EQ(http.BodyEncoding, TE_IDENTITY);
  EXPECT_EQ(http.LastExchange.Failure, TFailureKind::ConnectionClosed);
}

TEST_F(HostileServer, HugeChunkThatNeverComesIsACutShortBody) {
  EXPECT_FALSE(Exchange(Script().Receive().Send(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nffffffff\r\nonly a little")));
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.Document.Data, "abc");
}

std::string Repeated(const std::string& piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Each server below keeps sending past a limit, or sends what the framing
// cannot follow; the answer ends at once, named, with its memory given back.
TEST_F(HostileServer, PastALimitOrWithUntrustworthyFraming) {
  const TLineList chunked_head{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""};
  const TLineList status_only{"HTTP/1.1 200 OK", ""};
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t code;
    std::string result;
    TLineList headers;
    std::string body;
  } cases[] = {
      {"endless status line", std::string(1536 * 1024, 'H'), 0, kHeadLineTooLong, {}, ""},
      {"endless header line", "HTTP/1.1 200 OK\r\nX-H: " + std::string(1536 * 1024, 'a'), 200, kHeadLineTooLong,
       status_only, ""},
      {"endless X-H: v lines", "HTTP/1.1 200 OK\r\n" + Repeated("X-H: v\r\n", kMaxHeadLines + 1), 200,
       kTooManyHeadLines, status_only, ""},
      {"head past 16 MiB", "HTTP/1.1 200 OK\r\n" + Repeated("X-H: " + std::string(1000000, 'v') + "\r\n", 17), 200,
       kHeadTooLarge, status_only, ""},
      {"endless continuation", "HTTP/1.1 200 OK\r\nX-H: v\r\n" + Repeated(" " + std::string(100000, 'v') + "\r\n", 170),
       200, kHeadTooLarge, status_only, ""},
      {"endless 100 Continue",
       Repeated("HTTP/1.1 100 Continue\r\n\r\n", kMaxInterimAnswers + 1),
       100,
       kTooManyInterim,
       {"HTTP/1.1 100 Continue", ""},
       ""},
      {"endless chunk size line", kChunked + "2\r\nab\r\n" + std::string(1536 * 1024, '1'), 200, kChunkLineTooLong,
       chunked_head, "ab"},
      {"chunk size not hex", kChunked + "2\r\nab\r\nzz\r\ncd\r\n0\r\n\r\n", 200, kBadChunkSize, chunked_head, "ab"},
      {"chunk size beyond 64 bits", kChunked + "10000000000000000\r\nab\r\n", 200, kBadChunkSize, chunked_head, ""},
      {"chunk size beyond 32 bits, cut short", kChunked + "2\r\nab\r\n100000000\r\nonly a little", 200, "OK",
       chunked_head, "ab"},
      {"chunk size of 64 GiB, cut short", kChunked + "2\r\nab\r\n1000000000\r\nonly a little", 200, "OK", chunked_head,
       "ab"},
      {"Content-Length 5, then five",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: five\r\n\r\nhello",
       200,
       kBadContentLength,
       {"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: five", ""},
       ""},
      {"Content-Length 5, then 6",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
       200,
       kConflictingContentLength,
       {"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 6", ""},
       ""},
      {"Content-Length 5, 6 in one line",
       "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello!",
       200,
       kBadContentLength,
       {"HTTP/1.1 200 OK", "Content-Length: 5, 6", ""},
       ""},
      {"Content-Length -5",
       "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello",
       200,
       kBadContentLength,
       {"HTTP/1.1 200 OK", "Content-Length: -5", ""},
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server waits with the connection open: only our own giving up ends the exchange in time.
    EXPECT_FALSE(Exchange(Script().Receive().Send(std::move(c.bytes)).AwaitClientClose(3s)));
    EXPECT_EQ(http.ResultCode, c.code);
    EXPECT_EQ(http.ResultString, c.result);
    EXPECT_EQ(http.Headers, c.headers);
    EXPECT_EQ(http.Document.Data, c.body);
    EXPECT_FALSE(http.Sock().IsOpen());
    if (c.headers.size() <= 2) EXPECT_LE(http.Headers.capacity(), 2u);  // a passed limit: the head's room went back
  }
}

// Interim answers are passed over with their header lines kept; line ends
// that end a head or a chunk size line never take a byte of what follows.
TEST_F(HostileServer, InterimAnswersAndBytesAfterAHead) {
  TLineList hundred(kMaxInterimAnswers, "HTTP/1.1 100 Continue");
  hundred.insert(hundred.end(), {"HTTP/1.1 200 OK", "Content-Length: 1", ""});
  struct Case {
    const char* name;
    Script script;
    std::int32_t code;
    TLineList headers;
    std::string body;
  } cases[] = {
      {"102 before a 207",
       Script().Receive().Send(
           "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 207 Multi-Status\r\nContent-Length: 3\r\n\r\n<m>"),
       207,
       {"HTTP/1.1 102 Processing", "HTTP/1.1 207 Multi-Status", "Content-Length: 3", ""},
       "<m>"},
      {"103 with Link",
       Script().Receive().Send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\nContent-Length: 99\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
       200,
       {"HTTP/1.1 103 Early Hints", "Link: </s.css>; rel=preload", "Content-Length: 99", "HTTP/1.1 200 OK",
        "Content-Length: 2", ""},
       "ok"},
      {"100 with a header line",
       Script().Receive().Send("HTTP/1.1 100 Continue\r\nX-Note: go\r\n on\r\n\r\nHTTP/1.1 201 Created\r\n\r\ndone"),
       201,
       {"HTTP/1.1 100 Continue", "X-Note: go on", "HTTP/1.1 201 Created", ""},
       "done"},
      {"a hundred interim answers",
       Script().Receive().Send(Repeated("HTTP/1.1 100 Continue\r\n\r\n", kMaxInterimAnswers) +
                               "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"),
       200, hundred, "x"},
      {"101 is final",
       Script().Receive().Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nraw"),
       101,
       {"HTTP/1.1 101 Switching Protocols", "Upgrade: x", ""},
       ""},  // the other protocol's bytes are not read
      {"bare-LF head, body from CR LF",
       Script().Receive().Send("HTTP/1.0 200 OK\nServer: x\n\n\r\nbody"),
       200,
       {"HTTP/1.0 200 OK", "Server: x", ""},
       "\r\nbody"},
      {"bare-LF head, length 4",
       Script().Receive().Send("HTTP/1.0 200 OK\nContent-Length: 4\n\n\rab\n"),
       200,
       {"HTTP/1.0 200 OK", "Content-Length: 4", ""},
       "\rab\n"},
      {"head end split from a body starting with CR",
       Script().Receive().Send("HTTP/1.0 200 OK\nContent-Length: 3\n\n").Pause(100ms).Send("\rab"),
       200,
       {"HTTP/1.0 200 OK", "Content-Length: 3", ""},
       "\rab"},
      {"chunk size line split from data starting with CR",
       Script().Receive().Send(kChunked + "5\n").Pause(100ms).Send("\rabcd\r\n0\r\n\r\n"),
       200,
       {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""},
       "\rabcd"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Exchange(std::move(c.script)));
    EXPECT_EQ(http.ResultCode, c.code);
    EXPECT_EQ(http.Headers, c.headers);
    EXPECT_EQ(http.Document.Data, c.body);
  }
}

TEST_F(HostileServer, HeadJustWithinTheLimitsIsKeptWhole) {
  const std::size_t lines = kMaxHeadLines - 4;  // with the status line, X-Long, Content-Length and the blank
  EXPECT_TRUE(Exchange(Script().Receive().Send("HTTP/1.0 200 OK\r\n" + Repeated("a: b\r\n", lines) +
                                               "X-Long: " + std::string(kMaxHeadLineLength - 8, 'v') +
                                               "\r\nContent-Length: 2\r\n\r\nok")));
  ASSERT_EQ(http.Headers.size(), lines + 4);
  EXPECT_EQ(http.Headers[lines + 1].size(), kMaxHeadLineLength);
  EXPECT_EQ(http.Document.Data, "ok");
}

TEST_F(HostileServer, KeptConnectionServesOnlyItsOwnScheme) {
  // The plain server would answer a second request on the kept connection;
  // https must open its own and try TLS, which this server cannot speak.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
  server = std::make_unique<ScriptedServer>(
      std::vector<Script>{Script().Receive().Send(answer).Receive().Send(answer), Script().ReceiveFor(1000ms)});
  // Loading the CA bundle comes between connecting and the first TLS
  // record, and takes a while under the sanitizers: the server waits for it.
  http.Timeout = 5000;
  http.Protocol = "1.1";
  ASSERT_TRUE(http.PerformRequest("GET", server->Url("/dav/")));
  EXPECT_TRUE(http.Sock().IsOpen());
  EXPECT_FALSE(http.PerformRequest("GET", "https://127.0.0.1:" + server->Port() + "/dav/"));
  EXPECT_EQ(http.Sock().LastError(), kErrHandshake);
  server->Wait();
  EXPECT_EQ(server->Connections(), 2u);
  EXPECT_EQ(server->Received(1).rfind("\x16\x03", 0), 0u);  // a TLS handshake record, not a request in clear
  EXPECT_EQ(server->Received(0).find("GET", 1), std::string::npos);
}

TEST_F(HostileServer, SilentTlsServerEndsTheHandshakeOnTheTimeOut) {
  // The server reads the hello and holds the connection, saying nothing.
  server = std::make_unique<ScriptedServer>(std::vector<Script>{Script().ReceiveFor(100ms).Pause(1500ms)});
  http.Timeout = 100;
  const std::string url = "https://127.0.0.1:" + server->Port() + "/";
  EXPECT_FALSE(http.PerformRequest("GET", url));
  EXPECT_FALSE(server->Finished());  // we gave up; the server did not end it
  EXPECT_EQ(http.ResultCode, 500);
  EXPECT_EQ(http.Sock().LastError(), kErrHandshake);
  EXPECT_EQ(http.ConnectedHost, "");
}

TEST_F(HostileServer, BinaryGarbageInsteadOfAStatusLine) {
  const std::string garbage("\x16\x03\x01\x00\xff\x00\x01\nmore\x00\r\xfe", 14);
  EXPECT_TRUE(Exchange(Script().Receive().Send(garbage)));
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_TRUE(http.Headers.empty());
  EXPECT_EQ(http.Document.Data, garbage);
}

}  // namespace
}  // namespace halvorn

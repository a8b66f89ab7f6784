// Servers that misbehave: the exchange ends with the result the framing
// rules give, within the time-out, without crashing.
#include <gtest/gtest.h>

#include "http/httpsend.h"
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
    return http.PerformRequest("GET", server->Url("/"));
  }
  THTTPSend http;
  std::unique_ptr<ScriptedServer> server;
};

TEST_F(HostileServer, NoLineEndEverIsATimeOut) {
  EXPECT_FALSE(Exchange(Script().Receive().Send("HTTP/1.1 200 OK with no end").Pause(500ms), 100));
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_TRUE(http.Headers.empty());
  EXPECT_EQ(http.Document.Data, "\r\n");
}

TEST_F(HostileServer, SlowTrickleWithinTheTimeOutIsNeverCutOff) {
  Script script;
  script.Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n");
  for (const char* byte : {"a", "b", "c", "d"}) script.Pause(60ms).Send(byte);
  EXPECT_TRUE(Exchange(std::move(script), 300));
  EXPECT_EQ(http.Document.Data, "abcd");
}

TEST_F(HostileServer, LengthsOutOfRange) {
  // Beyond 32 bits: no usable length, so the body runs to the close.
  EXPECT_TRUE(Exchange(Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 3221225472\r\n\r\nsmall")));
  EXPECT_EQ(http.BodyEncoding, TE_UNKNOWN);
  EXPECT_EQ(http.Document.Data, "small");
  // A negative length announces no bytes.
  EXPECT_TRUE(Exchange(Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nignored")));
  EXPECT_EQ(http.BodyEncoding, TE_IDENTITY);
  EXPECT_EQ(http.Document.Data, "");
}

TEST_F(HostileServer, HugeChunkThatNeverComesIsACutShortBody) {
  EXPECT_FALSE(Exchange(Script().Receive().Send(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nffffffff\r\nonly a little")));
  EXPECT_EQ(http.ResultCode, 200);
  EXPECT_EQ(http.Document.Data, "abc");
}

TEST_F(HostileServer, MillionHeaderLinesAreAllKept) {
  constexpr int kLines = 1000000;
  std::string head = "HTTP/1.0 200 OK\r\n";
  head.reserve(kLines * 6 + 64);
  for (int i = 0; i < kLines; ++i) head += "a: b\r\n";
  head += "Content-Length: 2\r\n\r\nok";
  EXPECT_TRUE(Exchange(Script().Receive().Send(std::move(head))));
  EXPECT_EQ(http.Headers.size(), static_cast<std::size_t>(kLines) + 3);
  EXPECT_EQ(http.Document.Data, "ok");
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
  EXPECT_EQ(http.Document.Data, std::string("\x16\x03\x01\x00\xff\x00\x01\r\nmore\x00\r\xfe", 15));
}

}  // namespace
}  // namespace halvorn

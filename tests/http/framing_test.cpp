// How an answer's head decides where its body ends: 64-bit lengths,
// Transfer-Encoding over Content-Length, 101 ending the exchange, and heads
// that hold blank lines or unreadable status codes.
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
  TLineList headers;
  std::string body;
  TFailureKind failure;
};

Outcome Exchange(const std::string& answer, std::int32_t timeout = 2000, const std::string& method = "GET") {
  ScriptedServer server({Script().Receive().Send(answer).Pause(100ms)});
  THTTPSend http;
  http.Timeout = timeout;
  const bool ok = http.PerformRequest(method, server.Url("/"));
  return {ok, http.ResultCode, http.Headers, http.Document.Data, http.LastExchange.Failure.Kind};
}

// Lengths past 31 and 32 bits are lengths like any other: a body that ends
// before them is cut short, a failure.
TEST(BodyFraming, LengthsPast31BitsAreReadAndAShortBodyFails) {
  for (const char* length : {"2147483648", "4294967296", "3221225472", "9223372036854775807"}) {
    SCOPED_TRACE(length);
    const Outcome got =
        Exchange(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\nConnection: close\r\n\r\nsmall");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.code, 200);
    EXPECT_EQ(got.failure, TFailureKind::ConnectionClosed);
  }
  // Past 64 bits there is no usable length at all.
  const Outcome huge = Exchange("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nsmall");
  EXPECT_FALSE(huge.ok);
  EXPECT_EQ(huge.failure, TFailureKind::BadResponse);
}

TEST(BodyFraming, DownloadSizeHoldsA64BitLength) {
  ScriptedServer server({Script().Receive().Send("HTTP/1.1 200 OK\r\nContent-Length: 6442450944\r\n\r\nab")});
  THTTPSend http;
  http.Timeout = 2000;
  EXPECT_FALSE(http.PerformRequest("GET", server.Url("/")));
  EXPECT_EQ(http.DownloadSize, std::int64_t{6442450944});
}

// RFC 9112 6.3: Transfer-Encoding overrides Content-Length; chunked counts
// only as the final coding, matched as a token.
TEST(BodyFraming, TransferEncodingDecidesTheFraming) {
  struct Case {
    const char* name;
    std::string head;
    std::string rest;
    bool ok;
    std::string body;
  } cases[] = {
      {"gzip overrides a length: the body runs to the close", "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n",
       "abcdefgh", true, "abcdefgh"},
      {"a coding that merely holds the word", "Transfer-Encoding: notchunked\r\n", "3\r\nabc\r\n0\r\n\r\n", true,
       "3\r\nabc\r\n0\r\n\r\n"},
      {"chunked before another coding is not the framing", "Transfer-Encoding: chunked, gzip\r\n", "3\r\nabc\r\n", true,
       "3\r\nabc\r\n"},
      {"chunked last, any case, after another coding", "Transfer-Encoding: gzip, ChunKed \r\n", "3\r\nabc\r\n0\r\n\r\n",
       true, "abc"},
      {"chunked beats a length", "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n", true,
       "abc"},
      {"the last of several lines counts", "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "xyz", true,
       "xyz"},
      {"a bad length under a coding does not matter", "Transfer-Encoding: gzip\r\nContent-Length: x\r\n", "xyz", true,
       "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Exchange("HTTP/1.1 200 OK\r\n" + c.head + "\r\n" + c.rest);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.body, c.body);
  }
}

// The connection speaks another protocol after 101: the answer is its head,
// at once, not after the time-out.
TEST(BodyFraming, SwitchingProtocolsEndsWithItsHead) {
  ScriptedServer server({Script()
                             .Receive()
                             .Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\n\r\n\x81\x05hello")
                             .Pause(3000ms)});
  THTTPSend http;
  http.Timeout = 2500;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(http.PerformRequest("GET", server.Url("/")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(http.ResultCode, 101);
  EXPECT_EQ(http.Headers,
            (TLineList{"HTTP/1.1 101 Switching Protocols", "Upgrade: websocket", "Connection: Upgrade", ""}));
  EXPECT_EQ(http.Document.Data, "");
  EXPECT_FALSE(http.Sock().IsOpen());
  server.Knock();
}

TEST(BodyFraming, AHeadHoldsNoEmptyLine) {
  const Outcome got = Exchange("HTTP/1.1 200 OK\r\n  \r\nX-A: 1\r\n\t\r\nContent-Length: 4\r\n\r\nbody");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.headers, (TLineList{"HTTP/1.1 200 OK", "X-A: 1", "Content-Length: 4", ""}));
  EXPECT_EQ(got.body, "body");
}

TEST(BodyFraming, AStatusCodeIsThreeDigitsOrUnreadable) {
  for (const char* code : {"-1", "2000", "20", "2x0", "+200"}) {
    SCOPED_TRACE(code);
    const Outcome got = Exchange(std::string("HTTP/1.1 ") + code + " Odd\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.body, "ok");
  }
  EXPECT_EQ(Exchange("HTTP/1.1 204 No Content\r\n\r\n").code, 204);
}

// What goes on the wire for a URL with a fragment and a blank.
TEST(BodyFraming, TheRequestLineHoldsNoFragmentAndNoBlank) {
  ScriptedServer server({Script().Receive().Send("HTTP/1.1 204 No Content\r\n\r\n")});
  THTTPSend http;
  http.Timeout = 2000;
  EXPECT_TRUE(http.PerformRequest("OPTIONS", server.Url("/echo HTTP/1.0#frag")));
  server.Wait();
  EXPECT_TRUE(server.Received().starts_with("OPTIONS /echo%20HTTP/1.0 HTTP/1.0\r\n")) << server.Received();
  EXPECT_TRUE(http.LastExchange.RequestHead.starts_with("OPTIONS /echo%20HTTP/1.0 HTTP/1.0\r\n"));
}

}  // namespace
}  // namespace halvorn

// How the caller's head lines combine with the transport's own: a line of
// the same name takes the own line's place, an empty one removes it, and the
// body's framing stays the transport's to write.
#include <gtest/gtest.h>

#include <algorithm>

#include "http/httpsend.h"
#include "http/request_head.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

THeadSettings Settings(const std::string& method, std::uint64_t bodySize, const std::string& protocol = "1.0") {
  THeadSettings settings;
  settings.Method = method;
  settings.Protocol = protocol;
  settings.UserAgent = "UA";
  settings.ContentType = "text/plain";
  settings.BodySize = bodySize;
  return settings;
}

TEST(RequestHead, CallerLinesTakeTheTransportLinesPlaces) {
  const TUrl url = ReadUrl("http://127.0.0.1:8080/x", kRequestUrl);
  const struct {
    const char* label;
    std::string method;
    std::uint64_t bodySize;
    std::string protocol;
    TLineList caller;
    TLineList head;  // without the request line and the closing empty line
  } cases[] = {
      {"nothing of the caller's",
       "GET",
       0,
       "1.0",
       {},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA"}},
      {"Host is the caller's to set, in its place",
       "GET",
       0,
       "1.0",
       {"Host: localhost", "Depth: 1"},
       {"Host: localhost", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA", "Depth: 1"}},
      {"names compare without regard to case",
       "GET",
       0,
       "1.0",
       {"user-agent: mine/1"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "user-agent: mine/1"}},
      {"an empty value removes the line",
       "GET",
       0,
       "1.0",
       {"User-Agent:", "Connection:  "},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300"}},
      {"an agreeing Content-Length is taken",
       "PUT",
       3,
       "1.0",
       {"content-length: 3"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA",
        "Content-Type: text/plain", "content-length: 3"}},
      {"a disagreeing one never goes out",
       "PUT",
       3,
       "1.0",
       {"Content-Length: 7", "X: y"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA",
        "Content-Type: text/plain", "Content-Length: 3", "X: y"}},
      {"chunked on 1.1 goes without a length",
       "POST",
       3,
       "1.1",
       {"Transfer-Encoding: chunked"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA",
        "Content-Type: text/plain", "Transfer-Encoding: chunked"}},
      {"chunked on 1.0 is not applied",
       "POST",
       3,
       "1.0",
       {"Transfer-Encoding: chunked"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA",
        "Content-Type: text/plain", "Content-Length: 3"}},
      {"an empty PUT says its length",
       "PUT",
       0,
       "1.0",
       {},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA", "Content-Length: 0"}},
      {"an empty POST too, with the user's label",
       "post",
       0,
       "1.0",
       {"Content-Type: text/calendar"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA", "Content-Length: 0",
        "Content-Type: text/calendar"}},
      {"an empty DELETE does not",
       "DELETE",
       0,
       "1.0",
       {},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA"}},
      {"the user's Authorization goes as given",
       "GET",
       0,
       "1.0",
       {"Authorization: Bearer t"},
       {"Host: 127.0.0.1:8080", "Keep-Alive: 300", "Connection: keep-alive", "User-Agent: UA",
        "Authorization: Bearer t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const TLineList head = ComposeRequestHead(url, Settings(c.method, c.bodySize, c.protocol), c.caller);
    ASSERT_GE(head.size(), 2u);
    EXPECT_EQ(head.back(), "");
    EXPECT_EQ(TLineList(head.begin() + 1, head.end() - 1), c.head);
    // What the editor shows greyed is what stays of the transport's own.
    const TLineList own = TransportLinesOfHead(url, Settings(c.method, c.bodySize, c.protocol), c.caller);
    EXPECT_EQ(own.front(), head.front());
    for (const std::string& line : c.caller) EXPECT_EQ(std::count(own.begin(), own.end(), line), 0) << line;
  }
}

TEST(RequestHead, FramingTheUserCannotHaveIsRefusedInWords) {
  const struct {
    TLineList caller;
    std::uint64_t bodySize;
    const char* protocol;
    const char* words;  // empty: may be sent
  } cases[] = {
      {{"Content-Length: 4"}, 4, "1.0", ""},
      {{"Content-Length: 5"}, 4, "1.0", "says \"5\" but the body is 4 bytes"},
      {{"Content-Length:"}, 0, "1.0", "says \"\" but the body is 0 bytes"},
      {{"Transfer-Encoding: chunked"}, 4, "1.1", ""},
      {{"Transfer-Encoding: chunked"}, 4, "1.0", "needs HTTP/1.1"},
      {{"Transfer-Encoding: gzip, chunked"}, 4, "1.1", "only chunked"},
      {{"X-Content-Length: 9"}, 4, "1.0", ""},
  };
  for (const auto& c : cases) {
    const std::string error = HeadLinesError(c.caller, c.bodySize, c.protocol);
    if (*c.words == '\0')
      EXPECT_EQ(error, "") << c.caller.front();
    else
      EXPECT_NE(error.find(c.words), std::string::npos) << c.caller.front() << ": " << error;
  }
}

// On the wire: one Host line, the user's, and a chunked body framed as sent.
TEST(RequestHead, TheTransportSendsTheComposedHeadAndAChunkedBody) {
  ScriptedServer server({Script().Receive().Send(kOk)});
  THTTPSend http;
  http.Timeout = 2000;
  http.Protocol = "1.1";
  http.UserAgent = "UA";
  http.Headers = {"Host: localhost", "Transfer-Encoding: chunked"};
  http.Document.Data = "hello";
  ASSERT_TRUE(http.PerformRequest("POST", server.Url("/p")));
  server.Wait();
  const std::string want =
      "POST /p HTTP/1.1\r\nHost: localhost\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: UA\r\n"
      "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
  EXPECT_EQ(server.Received(), want);
  EXPECT_EQ(RequestBytes(http.LastExchange), want);
}

}  // namespace
}  // namespace halvorn

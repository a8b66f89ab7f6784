// What goes on the wire: the request head and body, byte for byte.
#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";

std::string Head(const std::string& request_line, const std::string& host, const std::string& rest = "") {
  return request_line + "\r\nHost: " + host + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" +
         "User-Agent: Mozilla/4.0 (compatible; Halvorn)\r\n" + rest;
}

TEST(RequestBytes, DefaultHeadWithoutBody) {
  ScriptedServer server({Script().Receive().Send(kOk)});
  THTTPSend http;
  http.Timeout = 2000;
  ASSERT_TRUE(http.PerformRequest("get", server.Url("/a%20b?x=1#f")));
  server.Wait();
  // The fragment is the client's own: it never goes on the wire.
  EXPECT_EQ(server.Received(), Head("GET /a%20b?x=1 HTTP/1.0", "127.0.0.1:" + server.Port(), "\r\n"));
  EXPECT_EQ(http.UploadSize, 0);
}

TEST(RequestBytes, BodyWithCallerLinesAfterTheTransportsOwn) {
  ScriptedServer server({Script().Receive().Send(kOk)});
  THTTPSend http;
  http.Timeout = 2000;
  http.Headers = {"Depth: 1", "Authorization: Basic dTpw"};
  http.Document.Data = "<x/>";
  ASSERT_TRUE(http.PerformRequest("PROPFIND", server.Url("/dav/")));
  server.Wait();
  const std::string want =
      Head("PROPFIND /dav/ HTTP/1.0", "127.0.0.1:" + server.Port(),
           "Content-Type: text/html\r\nContent-Length: 4\r\nDepth: 1\r\nAuthorization: Basic dTpw\r\n\r\n<x/>");
  EXPECT_EQ(server.Received(), want);
  EXPECT_EQ(http.UploadSize, static_cast<std::int32_t>(want.size()));
}

TEST(RequestBytes, AsteriskTargetIpv6HostAndNoUserInfo) {
  ScriptedServer server({Script().Receive().Send(kOk)}, /*ipv6=*/true);
  THTTPSend http;
  http.Timeout = 2000;
  const std::string url = "http://user:secret@[::1]:" + server.Port() + "/*";
  ASSERT_TRUE(http.PerformRequest("OPTIONS", url));
  server.Wait();
  EXPECT_EQ(server.Received(), Head("OPTIONS * HTTP/1.0", "[::1]:" + server.Port(), "\r\n"));
}

TEST(RequestBytes, CallerListEndingInEmptyLineGetsNoSecondOne) {
  ScriptedServer server({Script().Receive().Send(kOk)});
  THTTPSend http;
  http.Timeout = 2000;
  http.Headers = {"X-A: 1", ""};
  ASSERT_TRUE(http.PerformRequest("HEAD", server.Url()));
  server.Wait();
  EXPECT_EQ(server.Received(), Head("HEAD / HTTP/1.0", "127.0.0.1:" + server.Port(), "X-A: 1\r\n\r\n"));
}

TEST(RequestBytes, HostLineFollowsPortAndSetting) {
  // The head is composed before connecting, so a refused connection shows it.
  struct Case {
    std::string url;
    bool add_port;
    std::string host_line;
  } cases[] = {
      {"http://127.0.0.1:80/", true, "Host: 127.0.0.1"},
      {"http://127.0.0.1:" + testing::ClosedPort() + "/", false, "Host: 127.0.0.1"},
      {"https://127.0.0.1:" + testing::ClosedPort() + "/", true, ""},
  };
  cases[2].host_line = "Host: 127.0.0.1:" + ReadUrl(cases[2].url).Port;
  for (const auto& c : cases) {
    THTTPSend http;
    http.AddPortNumberToHost = c.add_port;
    http.PerformRequest("GET", c.url);
    ASSERT_GE(http.Headers.size(), 2u);
    EXPECT_EQ(http.Headers[1], c.host_line) << c.url;
  }
  THTTPSend http;
  http.PerformRequest("GET", "https://a..b/");
  EXPECT_EQ(http.Headers[1], "Host: a..b:443");
}

TEST(RequestBytes, LineBreaksInsideCallerLinesGoOutAsCrLf) {
  THTTPSend http;
  http.Headers = {"X-A: 1\nX-B: 2\rX-C: 3\r\nX-D: 4"};
  http.PerformRequest("GET", "http://a..b/");
  const std::string block = http.BuildHeaderBlock();
  EXPECT_NE(block.find("\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\nX-D: 4\r\n\r\n"), std::string::npos) << block;
}

TEST(RequestBytes, BodyFromSixtyFourKiBIsSentAfterTheHead) {
  for (const std::size_t size : {std::size_t{65535}, std::size_t{65536}}) {
    ScriptedServer server({Script().Receive().Send(kOk)});
    THTTPSend http;
    http.Timeout = 2000;
    http.Document.Data.assign(size, 'b');
    ASSERT_TRUE(http.PerformRequest("PUT", server.Url("/f")));
    server.Wait();
    const std::string got = server.Received();
    ASSERT_GT(got.size(), size);
    EXPECT_EQ(got.substr(got.size() - size), std::string(size, 'b'));
    const std::int32_t head = static_cast<std::int32_t>(got.size() - size);
    EXPECT_EQ(http.UploadSize, size < 65536 ? head + static_cast<std::int32_t>(size) : 65536) << size;
  }
}

TEST(RequestBytes, HttpZeroNineSendsOnlyTheRequestLineAndTheBody) {
  ScriptedServer server({Script().ReceiveFor(200ms).Send("raw answer\nmore").Close()});
  THTTPSend http;
  http.Timeout = 2000;
  http.Protocol = "0.9";
  http.Document.Data = "BODY";
  EXPECT_TRUE(http.PerformRequest("post", server.Url("/x")));
  server.Wait();
  EXPECT_EQ(server.Received(), "POST /x\r\nBODY");
  EXPECT_EQ(http.ResultCode, 0);
  EXPECT_EQ(http.Document.Data, "raw answer\nmore");
}

}  // namespace
}  // namespace halvorn

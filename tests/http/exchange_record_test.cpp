// The record of an exchange: the bytes as sent, the answer's head, the
// timing, and a failure in words.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "http/httpsend.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::ClosedPort;
using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;

// Carries the latest phase that took place from one check to the next, so a skipped phase leaves
// no gap in the comparison. With lookup, connect and TLS all negative, RequestWritten is compared
// with 0 and FirstByte with RequestWritten.
void ExpectPhasesInOrder(const TExchangeTimes& t) {
  double last = 0;
  for (const double phase : {t.NameLookup, t.Connect, t.TlsHandshake, t.RequestWritten, t.FirstByte, t.LastByte}) {
    if (phase < 0) continue;  // a phase that did not happen
    EXPECT_GE(phase, last);
    last = phase;
  }
  // The total is held against the last phase that took place; if none did, it only has to be
  // non-negative.
  EXPECT_GE(t.Total, last);
}

TEST(ExchangeRecord, HoldsTheBytesSentAndTheHeadReceived) {
  const std::string answer = "HTTP/1.0 207 Multi-Status\r\nContent-Length: 5\r\n\r\n<x/>\n";
  for (const std::size_t body_size : {std::size_t{4}, std::size_t{100000}}) {  // one write, and head then body
    SCOPED_TRACE(body_size);
    ScriptedServer server({Script().Receive().Send(answer)});
    THTTPSend http;
    http.Timeout = 2000;
    // Headers works in both directions: request lines before the call, the answer's head after it.
    // That is why the record's head can be compared with it below.
    http.Headers = {"Depth: 1"};
    http.Document.Write(std::string(body_size, 'b'));
    ASSERT_TRUE(http.PerformRequest("PROPFIND", server.Url("/dav/")));
    server.Wait();
    // A reference into http, not a copy, so it shows whatever exchange http recorded last.
    const TExchangeRecord& r = http.LastExchange;
    EXPECT_EQ(RequestBytes(r), server.Received());
    EXPECT_EQ(r.BytesSent, RequestBytes(r).size());
    // Head and body both count here, while BodySize covers only the five bytes of "<x/>\n".
    EXPECT_EQ(r.BytesReceived, answer.size());
    // The two agree because this head has no folded lines or stray CRs; with those, the record
    // keeps the raw lines and Headers the cleaned ones.
    EXPECT_EQ(r.ResponseHead, http.Headers);
    EXPECT_EQ(r.BodySize, 5u);
    EXPECT_FALSE(r.Failure.Failed());
    EXPECT_EQ(r.Failure, TFailureKind::None);
    EXPECT_FALSE(r.ReusedConnection);
    EXPECT_FALSE(r.Tls);
    EXPECT_EQ(r.Port, server.Port());
    EXPECT_GE(r.Times.NameLookup, 0);
    EXPECT_GE(r.Times.FirstByte, 0);
    // A negative time marks a phase that did not happen, here because the URL is plain http.
    EXPECT_LT(r.Times.TlsHandshake, 0);
    ExpectPhasesInOrder(r.Times);
  }
}

// Also when the answer on the kept connection ends it: the exchange still
// rode a kept connection.
TEST(ExchangeRecord, AKeptConnectionHasNoLookupOrConnect) {
  // The length tells the client where the body ends without a close, so the connection can carry a
  // second request.
  const std::string keep = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
  for (const std::string second :
       {keep, std::string("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\na"),
        std::string("HTTP/1.0 200 OK\r\n\r\nuntil the close")}) {
    SCOPED_TRACE(second);
    // Both requests belong to one script and so to one connection. The final Close also ends the
    // third answer, which has no length and whose body runs until the close.
    ScriptedServer server({Script().Receive().Send(keep).Receive().Send(second).Close()});
    THTTPSend http;
    http.Timeout = 2000;
    // Requests go out as HTTP/1.0 by default; in 1.1 a connection persists unless one side says
    // otherwise.
    http.Protocol = "1.1";
    ASSERT_TRUE(http.PerformRequest("GET", server.Url("/1")));
    EXPECT_FALSE(http.LastExchange.ReusedConnection);
    ASSERT_TRUE(http.PerformRequest("GET", server.Url("/2")));
    const TExchangeRecord& r = http.LastExchange;
    EXPECT_TRUE(r.ReusedConnection);
    EXPECT_LT(r.Times.NameLookup, 0);
    EXPECT_LT(r.Times.Connect, 0);
    EXPECT_GE(r.Times.FirstByte, 0);
    // Only the second answer counts, although the first one's bytes came over the same connection.
    EXPECT_EQ(r.BytesReceived, second.size());
    EXPECT_EQ(r.RequestHead.rfind("GET /2 HTTP/1.1\r\n", 0), 0u);
    ExpectPhasesInOrder(r.Times);
    http.Sock().CloseSocket();
    server.Wait();
  }
}

TEST(ExchangeRecord, FailuresInWords) {
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    // True where no server is started, which includes the host that does not resolve and the URL
    // that is refused.
    bool refused;
    int timeout;
    TFailureKind kind;
    std::string text;
  };
  // The silent server pauses for 600 ms, twice the client's 300 ms, so the time-out comes first.
  // The endless line is 2 MiB long, and the cut-short body brings 3 of its 10 promised bytes.
  const Case cases[] = {
      {"refused", {}, true, 1000, TFailureKind::ConnectionRefused, "Connection refused by 127.0.0.1:"},
      {"unresolvable", {}, true, 1000, TFailureKind::HostNotFound, "Host not found: a..b"},
      {"refused URL", {}, true, 1000, TFailureKind::UrlRefused, "URL refused: \"99999\" is an invalid integer"},
      {"silent server",
       {Script().Receive().Pause(600ms)},
       false,
       300,
       TFailureKind::TimedOut,
       "No answer within 0.3 s"},
      {"endless header line",
       {Script().Receive().Send("HTTP/1.0 200 OK\r\nX: " + std::string(2u << 20, 'x'))},
       false,
       2000,
       TFailureKind::BadResponse,
       "Response header line too long"},
      {"cut short",
       {Script().Receive().Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc")},
       false,
       2000,
       TFailureKind::ConnectionClosed,
       "The server closed the connection before the answer was complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedServer> server;
    if (!c.refused) server.emplace(c.scripts);
    THTTPSend http;
    http.Timeout = c.timeout;
    // Kept in a variable because the URL and the expected text must name the same port.
    const std::string closed = ClosedPort();
    const std::string url = !c.refused                             ? server->Url("/")
                            : c.kind == TFailureKind::HostNotFound ? std::string("http://a..b/")
                            : c.kind == TFailureKind::UrlRefused   ? std::string("http://127.0.0.1:99999/")
                                                                   : "http://127.0.0.1:" + closed + "/";
    EXPECT_FALSE(http.PerformRequest("GET", url));
    EXPECT_TRUE(http.LastExchange.Failure.Failed());
    EXPECT_EQ(http.LastExchange.Failure, c.kind);
    // A refused connection names the port it was refused on.
    EXPECT_EQ(http.LastExchange.Failure.Text, c.text + (c.kind == TFailureKind::ConnectionRefused ? closed : ""));
    if (server) server->Wait();
  }
}

// Which words each kind gets: the transport's own reason, the socket's words,
// or those naming where the connection went.
TEST(ExchangeRecord, FailureWordsByKind) {
  const TFailure none;
  // Also passed with None and ProxyFailed, to show that the socket's words stay out of the text
  // for those kinds.
  const TFailure unreachable{TFailureKind::ConnectFailed, "Network is unreachable"};
  // The fields follow the order of DescribeFailure's arguments, with the expected text last. An
  // "OK" reason stands for an answer whose status line was fine before the exchange failed; it
  // must not appear as the failure's words.
  const struct {
    TFailureKind kind;
    const char* reason;
    TFailure net;
    // The peer with its port goes into the refused and connect-failed texts, the bare host into
    // host-not-found. When they are empty, the text drops the addition: "Network is unreachable"
    // without "(h:1)".
    const char* peer;
    const char* peerHost;
    const char* text;
  } cases[] = {
      {TFailureKind::None, "OK", unreachable, "h:1", "h", ""},
      {TFailureKind::HostNotFound, "", {TFailureKind::HostNotFound, "Host not found"}, "", "", "Host not found"},
      {TFailureKind::HostNotFound, "", {TFailureKind::HostNotFound, "Host not found"}, "h:1", "h", "Host not found: h"},
      {TFailureKind::ConnectionRefused,
       "",
       {TFailureKind::ConnectionRefused, "Connection refused"},
       "h:1",
       "h",
       "Connection refused by h:1"},
      {TFailureKind::ConnectFailed, "", unreachable, "h:1", "h", "Network is unreachable (h:1)"},
      {TFailureKind::ConnectFailed, "", unreachable, "", "", "Network is unreachable"},
      {TFailureKind::TimedOut,
       "OK",
       {TFailureKind::TimedOut, "No answer within 90 s"},
       "h:1",
       "h",
       "No answer within 90 s"},
      {TFailureKind::TlsFailed,
       "",
       {TFailureKind::TlsFailed, "TLS handshake failed: wrong version number"},
       "h:1",
       "h",
       "TLS handshake failed: wrong version number"},
      {TFailureKind::Cancelled, "", none, "", "", "Cancelled"},
      {TFailureKind::BadResponse, "Response header too large", none, "h:1", "h", "Response header too large"},
      {TFailureKind::BadResponse, "", none, "", "", "The answer broke the protocol"},
      {TFailureKind::ConnectionClosed,
       "OK",
       {TFailureKind::ConnectionClosed, "The server closed the connection"},
       "h:1",
       "h",
       "The server closed the connection before the answer was complete"},
      {TFailureKind::UrlRefused, "bad port", none, "", "", "URL refused: bad port"},
      {TFailureKind::UrlRefused, "", none, "", "", "URL refused"},
      {TFailureKind::ProxyFailed, "The proxy p:3128 refused the tunnel", unreachable, "", "",
       "The proxy p:3128 refused the tunnel"},
      {TFailureKind::OutOfMemory, "OK", none, "", "", "Not enough memory for the answer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFailure(c.kind, c.reason, c.net, c.peer, c.peerHost), c.text)
        << static_cast<int>(c.kind) << " " << c.reason;
  }
}

}  // namespace
}  // namespace halvorn

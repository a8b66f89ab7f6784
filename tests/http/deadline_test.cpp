// One deadline bounds the whole exchange, whatever phase it is in; the cancel
// signal ends it while sending too; an answer that comes while the request
// is still going out is read and shown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "http/httpsend.h"
#include "net/progress.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

using testing::Script;
using testing::ScriptedServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback listener that accepts one connection and then runs `serve` on
// it; it never blocks longer than the test's own bounds.
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> serve) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  ~RawServer() {
    thread_.join();
    ::close(listen_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

 private:
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Reads up to the end of the head (bounded).
std::string ReadHead(int fd) {
  std::string got;
  char buf[4096];
  for (int round = 0; round < 1000 && got.find("\r\n\r\n") == std::string::npos; ++round) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

const std::string k413 = "HTTP/1.1 413 Content Too Large\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo large";

// The server answers after the head, without reading the body: it closes at
// once (the unread body makes that a reset), or it keeps the connection open.
TEST(EarlyAnswer, AnAnswerWhileSendingIsReadAndShown) {
  for (const bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "closes" : "stays open");
    RawServer server([closes](int fd) {
      ReadHead(fd);
      SendAll(fd, k413);
      if (!closes) std::this_thread::sleep_for(1500ms);
    });
    THTTPSend http;
    http.Timeout = 30000;
    // More than the kernel's buffers on both sides take in.
    http.Document.Write(std::string(16u << 20, 'x'));
    EXPECT_TRUE(http.PerformRequest("PUT", server.Url())) << http.LastExchange.Failure.Text;
    EXPECT_EQ(http.ResultCode, 413);
    ASSERT_LT(http.Document.Data.size(), 100u);
    EXPECT_EQ(http.Document.Data, "too large");
    EXPECT_EQ(http.LastExchange.ResponseHead.front(), "HTTP/1.1 413 Content Too Large");
    EXPECT_LT(http.LastExchange.BytesSent, std::uint64_t{16} << 20);
    EXPECT_FALSE(http.Sock().IsOpen());
  }
}

// Nothing of the answer came: the record shows no response head, not the
// request's own lines.
TEST(EarlyAnswer, ACloseWithoutAnswerShowsNoResponseHead) {
  RawServer server([](int fd) { ReadHead(fd); });
  THTTPSend http;
  http.Timeout = 30000;
  http.Document.Write(std::string(16u << 20, 'x'));
  EXPECT_FALSE(http.PerformRequest("PUT", server.Url()));
  EXPECT_EQ(http.LastExchange.Failure, TFailureKind::ConnectionClosed);
  EXPECT_TRUE(http.LastExchange.ResponseHead.empty());
}

// Each case would hold a per-wait time-out for ever; the deadline ends it
// well within the bound the test allows.
TEST(Deadline, EndsTheExchangeInAnyPhase) {
  struct Case {
    const char* name;
    Script script;
    bool body;
  } cases[] = {
      {"a server that never reads", Script().Pause(3000ms), true},
      {"a body that trickles for ever",
       [] {
         Script s;
         s.Receive().Send("HTTP/1.1 200 OK\r\n\r\n");
         for (int i = 0; i < 30; ++i) s.Pause(100ms).Send("x");
         return s;
       }(),
       false},
      {"a head that trickles for ever",
       [] {
         Script s;
         s.Receive().Send("HTTP/1.1 200 OK\r\n");
         for (int i = 0; i < 30; ++i) s.Pause(100ms).Send("X: y\r\n");
         return s;
       }(),
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({std::move(c.script)});
    THTTPSend http;
    http.Timeout = 600;
    if (c.body) http.Document.Write(std::string(16u << 20, 'x'));
    const auto start = Clock::now();
    EXPECT_FALSE(http.PerformRequest("PUT", server.Url("/")));
    EXPECT_LT(Clock::now() - start, 2500ms);
    EXPECT_EQ(http.LastExchange.Failure, TFailureKind::TimedOut);
    EXPECT_EQ(http.LastExchange.Failure.Text, "No answer within 0.6 s");
  }
}

TEST(Deadline, CancelEndsTheSending) {
  ScriptedServer server({Script().Pause(3000ms)});
  TCancelSignal cancel;
  TNetProgress progress;
  THTTPSend http;
  http.Timeout = 60000;
  http.Sock().Cancel = &cancel;
  http.Sock().Progress = &progress;
  http.Document.Write(std::string(16u << 20, 'x'));
  std::thread raiser([&] {
    for (int i = 0; i < 200 && progress.Phase() != TNetPhase::Sending; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    cancel.Raise();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(http.PerformRequest("PUT", server.Url("/")));
  raiser.join();
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(http.LastExchange.Failure, TFailureKind::Cancelled);
  EXPECT_EQ(progress.SendTotal(), RequestBytes(http.LastExchange).size());
  EXPECT_GT(progress.Sent(), 0u);
  EXPECT_LT(progress.Sent(), progress.SendTotal());
}

}  // namespace
}  // namespace halvorn

// A raised cancel signal ends every wait of a socket that watches it: before
// connecting, waiting for an answer, and inside the TLS handshake, and it
// ends reads and sends that need no wait at all. The silent server would
// hold each wait for ten seconds; the test's own limit ends it if the signal
// is not heard.
#include <sys/socket.h>
#include <sys/uio.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/blocksocket.h"
#include "net/cancel.h"
#include "tests/fixtures/scripted_server.h"
#include "tls/ssl_openssl.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using testing::Script;
using testing::ScriptedServer;

constexpr int kLongWait = 10000;  // ms; much longer than any raise below

enum class Wait { Read, Handshake };

TEST(Cancel, RaisedFromAnotherThreadEndsTheWait) {
  for (Wait wait : {Wait::Read, Wait::Handshake}) {
    SCOPED_TRACE(wait == Wait::Read ? "read" : "handshake");
    ScriptedServer server({Script().Pause(1s)});
    TCancelSignal cancel;
    TNetProgress progress;
    TTCPBlockSocket sock;
    if (wait == Wait::Handshake) sock.SetSSL(std::make_unique<TSSLOpenSSL>(sock));
    sock.Cancel = &cancel;
    sock.Progress = &progress;
    sock.Connect("127.0.0.1", server.Port());
    ASSERT_EQ(sock.LastError(), 0);
    EXPECT_EQ(progress.Peer(), "127.0.0.1:" + server.Port());

    auto raiser = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(50ms);
      cancel.Raise();
    });
    if (wait == Wait::Read) {
      EXPECT_EQ(sock.RecvString(kLongWait), "");
    } else {
      sock.SSL().ReadTimeout = kLongWait;
      sock.ClientHandshake();
      EXPECT_EQ(progress.Phase(), TNetPhase::Handshake);
    }
    EXPECT_EQ(sock.LastError(), kErrCancelled);
    EXPECT_TRUE(cancel.Raised());
  }
}

TEST(Cancel, ARaisedSignalStopsTheNextConnectAndResetClearsIt) {
  ScriptedServer server({Script().Receive().Send("HTTP/1.0 200 OK\r\n\r\n")});
  TCancelSignal cancel;
  cancel.Raise();
  cancel.Raise();
  TTCPBlockSocket sock;
  sock.Cancel = &cancel;
  sock.Connect("127.0.0.1", server.Port());
  EXPECT_EQ(sock.LastError(), kErrCancelled);

  cancel.Reset();
  EXPECT_FALSE(cancel.Raised());
  sock.CloseSocket();
  sock.Connect("127.0.0.1", server.Port());
  ASSERT_EQ(sock.LastError(), 0);
  sock.SendString("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(sock.RecvString(kLongWait), "HTTP/1.0 200 OK");
}

// A peer that sends or takes faster than the socket works never makes it
// wait: the signal must end the reads and sends themselves.
TEST(Cancel, ARaisedSignalEndsReadsAndSendsThatNeverWait) {
  struct Case {
    const char* name;
    std::function<std::size_t(TTCPBlockSocket&)> run;  // the bytes it took or sent
  };
  const std::vector<Case> cases = {
      {"packet",
       [](TTCPBlockSocket& s) {
         std::string into;
         s.RecvPacketInto(into, kLongWait);
         return into.size();
       }},
      {"at most",
       [](TTCPBlockSocket& s) {
         std::string into;
         s.RecvAtMostInto(into, 4096, kLongWait);
         return into.size();
       }},
      {"count",
       [](TTCPBlockSocket& s) {
         std::string into;
         s.RecvBytesInto(into, 4096, kLongWait);
         return into.size();
       }},
      {"parts",
       [](TTCPBlockSocket& s) {
         char a[100], b[100];
         const iovec parts[] = {{a, sizeof a}, {b, sizeof b}};
         return s.RecvParts(parts, kLongWait);
       }},
      {"send",
       [](TTCPBlockSocket& s) {
         s.SendString(std::string(4096, 's'));
         return static_cast<std::size_t>(s.Activity.BytesSent);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SocketPair pair;
    const std::string waiting(8192, 'x');
    ASSERT_EQ(::send(pair.theirs, waiting.data(), waiting.size(), 0), static_cast<ssize_t>(waiting.size()));
    TCancelSignal cancel;
    TTCPBlockSocket sock;
    sock.Adopt(pair.Release());
    sock.Cancel = &cancel;
    cancel.Raise();
    EXPECT_EQ(c.run(sock), 0u);
    EXPECT_EQ(sock.LastError(), kErrCancelled);
  }
}

TEST(Cancel, AWatchedConnectToAClosedPortIsRefused) {
  TCancelSignal cancel;
  TTCPBlockSocket sock;
  sock.Cancel = &cancel;
  sock.Connect("127.0.0.1", testing::ClosedPort());
  EXPECT_EQ(sock.LastError(), ECONNREFUSED);
}

}  // namespace
}  // namespace halvorn

// A raised cancel signal ends every wait of a socket that watches it: before
// connecting, waiting for an answer, and inside the TLS handshake. The silent
// server would hold each wait for ten seconds; the test's own limit ends it
// if the signal is not heard.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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

TEST(Cancel, AWatchedConnectToAClosedPortIsRefused) {
  TCancelSignal cancel;
  TTCPBlockSocket sock;
  sock.Cancel = &cancel;
  sock.Connect("127.0.0.1", testing::ClosedPort());
  EXPECT_EQ(sock.LastError(), ECONNREFUSED);
}

}  // namespace
}  // namespace halvorn

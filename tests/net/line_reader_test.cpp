// The socket's reading rules, driven through a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "net/blocksocket.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

class LineReader : public ::testing::Test {
 protected:
  void SetUp() override { sock.Adopt(pair.Release()); }
  void Put(std::string_view bytes) {
    ASSERT_EQ(::send(pair.theirs, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
  }

  testing::SocketPair pair;
  TTCPBlockSocket sock;
  static constexpr int kShort = 50;
};

TEST_F(LineReader, EveryLineEndKindEndsOneLine) {
  Put("a\r\nb\nc\rd\n\re\r\n\r\n");
  for (const char* want : {"a", "b", "c", "d", "e", ""}) {
    EXPECT_EQ(sock.RecvString(kShort), want);
    EXPECT_EQ(sock.LastError(), 0);
  }
}

TEST_F(LineReader, LineEndSplitAcrossArrivalsCountsOnce) {
  for (const auto& [first, second] : {std::pair{"x\r", "\ny\r\n"}, std::pair{"x\n", "\ry\r\n"}}) {
    Put(first);
    EXPECT_EQ(sock.RecvString(kShort), "x");
    Put(second);
    EXPECT_EQ(sock.RecvString(kShort), "y");
  }
  // A lone CR followed later by a different byte keeps that byte.
  Put("p\r");
  EXPECT_EQ(sock.RecvString(kShort), "p");
  Put("q\n");
  EXPECT_EQ(sock.RecvString(kShort), "q");
}

TEST_F(LineReader, LfThatEndsAHeadOrASizeLineLeavesTheNextCr) {
  // Ended in the same arrival, and split across two.
  Put("a\n\n\rbody");
  EXPECT_EQ(sock.RecvString(kShort), "a");
  EXPECT_EQ(sock.RecvString(kShort), "");
  std::string rest;
  sock.RecvPacketInto(rest, kShort);
  EXPECT_EQ(rest, "\rbody");
  Put("5\n");
  EXPECT_EQ(sock.RecvString(kShort, true), "5");
  Put("\rabcd");
  rest.clear();
  sock.RecvBytesInto(rest, 5, kShort);
  EXPECT_EQ(rest, "\rabcd");
  Put("6\r");  // CR LF stays one line end for a size line too
  EXPECT_EQ(sock.RecvString(kShort, true), "6");
  Put("\nx\n");
  EXPECT_EQ(sock.RecvString(kShort, true), "x");
}

TEST_F(LineReader, LineLongerThanTheLimitIsRefusedAndDropped) {
  sock.MaxLineLength = 8;
  Put("12345678\n");
  EXPECT_EQ(sock.RecvString(kShort), "12345678");
  Put("123456789\nnext\n");
  EXPECT_EQ(sock.RecvString(kShort), "");
  EXPECT_EQ(sock.LastError(), kErrLineTooLong);
  Put(std::string(100, 'x'));  // no line end at all: refused once past the limit, not on the time-out
  EXPECT_EQ(sock.RecvString(kShort), "");
  EXPECT_EQ(sock.LastError(), kErrLineTooLong);
  EXPECT_FALSE(sock.CanRead(0));  // nothing of it stays buffered
}

TEST_F(LineReader, TimeOutAndCloseKeepUnterminatedData) {
  Put("partial");
  EXPECT_EQ(sock.RecvString(kShort), "");
  EXPECT_EQ(sock.LastError(), kErrTimedOut);
  Put(" line\n");
  EXPECT_EQ(sock.RecvString(kShort), "partial line");
  Put("tail");
  pair.CloseTheirs();
  EXPECT_EQ(sock.RecvString(kShort), "");
  EXPECT_EQ(sock.LastError(), kErrConnReset);
  std::string rest;
  sock.RecvPacketInto(rest, kShort);
  EXPECT_EQ(rest, "tail");
  EXPECT_EQ(sock.LastError(), 0);
}

TEST_F(LineReader, ExactByteReadWritesOnlyCompletePieces) {
  sock.SendMaxChunk = 4;
  Put("0123456789");
  std::string into = "pre:";
  sock.RecvBytesInto(into, 12, kShort);  // three pieces wanted, two and a half arrive
  EXPECT_EQ(sock.LastError(), kErrTimedOut);
  EXPECT_EQ(into, "pre:01234567");
  Put("abcdef");
  into.clear();
  sock.RecvBytesInto(into, 2, kShort);  // "89" went with the failed piece
  EXPECT_EQ(into, "ab");
}

TEST_F(LineReader, ScatterReadFillsThePartsInOrderAndUnreadGivesBytesBack) {
  char a[3], b[4], c[10];
  const iovec parts[] = {{a, sizeof a}, {b, sizeof b}, {c, sizeof c}};
  const auto received = [&](std::size_t got) {
    return (std::string(a, 3) + std::string(b, 4) + std::string(c, 10)).substr(0, got);
  };
  Put("a line\r\n0123456789");
  EXPECT_EQ(sock.RecvString(kShort), "a line");
  Put("more");
  // What is buffered comes alone, without a read.
  EXPECT_EQ(received(sock.RecvParts(parts, kShort)), "0123456789");
  EXPECT_EQ(received(sock.RecvParts(parts, kShort)), "more");
  // A line end's second half that arrives later is dropped; the rest moves up across the parts.
  Put("next\r");
  EXPECT_EQ(sock.RecvString(kShort), "next");
  Put("\nABCDEFGHIJKLMNOP");
  EXPECT_EQ(received(sock.RecvParts(parts, kShort)), "ABCDEFGHIJKLMNOP");
  // Bytes given back come before what arrives, and so does a pending line end's half.
  sock.Unread("KLM");
  Put("xyz\n");
  EXPECT_EQ(sock.RecvString(kShort), "KLMxyz");
  sock.Unread("", '\n');
  Put("\nq\n");
  EXPECT_EQ(sock.RecvString(kShort), "q");
  pair.CloseTheirs();
  EXPECT_EQ(sock.RecvParts(parts, kShort), 0u);
  EXPECT_EQ(sock.LastError(), kErrConnReset);
}

TEST_F(LineReader, CanReadSeesWaitingDataAndClose) {
  EXPECT_FALSE(sock.CanRead(0));
  Put("z");
  EXPECT_TRUE(sock.CanRead(0));
  std::string into;
  sock.RecvPacketInto(into, kShort);
  EXPECT_FALSE(sock.CanRead(0));
  pair.CloseTheirs();
  EXPECT_TRUE(sock.CanRead(0));
  EXPECT_EQ(sock.LastError(), 0);  // a readiness probe leaves the error alone
}

TEST(BlockSocket, ConnectFailuresAreErrorCodes) {
  TTCPBlockSocket sock;
  sock.Connect("127.0.0.1", testing::ClosedPort());
  EXPECT_EQ(sock.LastError(), ECONNREFUSED);
  EXPECT_FALSE(sock.IsOpen());
  sock.Connect("a..b", "80");  // fails inside the resolver, no query leaves the machine
  EXPECT_EQ(sock.LastError(), kErrHostNotFound);
  sock.ClientHandshake();  // the base plug-in does no cryptography
  EXPECT_EQ(sock.LastError(), kErrHandshake);
}

// What the layers above see of each failure: its kind and its words, never
// the code.
TEST(BlockSocket, FailuresByKindAndWords) {
  TTCPBlockSocket sock;
  EXPECT_FALSE(sock.LastFailure(1000).Failed());
  EXPECT_EQ(sock.LastFailure(1000).Text, "");
  const std::string closed = testing::ClosedPort();
  const struct {
    const char* name;
    std::function<void()> fail;
    TFailureKind kind;
    const char* text;
  } cases[] = {
      {"refused", [&] { sock.Connect("127.0.0.1", closed); }, TFailureKind::ConnectionRefused, "Connection refused"},
      {"unresolvable", [&] { sock.Connect("a..b", "80"); }, TFailureKind::HostNotFound, "Host not found"},
      {"no TLS", [&] { sock.ClientHandshake(); }, TFailureKind::TlsFailed, "TLS handshake failed"},
      {"not connected", [&] { sock.SendString("x"); }, TFailureKind::ConnectionClosed,
       "Transport endpoint is not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    EXPECT_EQ(sock.LastFailureKind(), c.kind);
    const TFailure failure = sock.LastFailure(1000);
    EXPECT_EQ(failure.Kind, c.kind);
    EXPECT_EQ(failure.Text, c.text);
  }
}

}  // namespace
}  // namespace halvorn

// The failure reasons the user reads, and the kind each socket error is.
#include <gtest/gtest.h>

#include <cerrno>

#include "net/blocksocket.h"
#include "net/error_text.h"

namespace halvorn {
namespace {

// Checks that a socket error code, the time-out in force and an optional detail become the right
// sentence, and that the code alone decides the failure kind. One table drives both functions, so
// a row keeps the kind and the words of an error code together.
TEST(NetErrorText, NamesEachKindOfFailure) {
  const struct {
    int code;
    // Milliseconds: 90000 reads as "90 s" and 250 as "0.2 s", so a fraction of a second is shown
    // with one decimal. In rows for other failures the time-out leaves no trace in the text.
    std::int32_t timeout;
    const char* detail;
    TFailureKind kind;
    const char* text;
  } cases[] = {
      {ECONNREFUSED, 90000, "", TFailureKind::ConnectionRefused, "Connection refused"},
      {kErrHostNotFound, 90000, "", TFailureKind::HostNotFound, "Host not found"},
      {kErrTimedOut, 90000, "", TFailureKind::TimedOut, "No answer within 90 s"},
      {kErrTimedOut, 250, "", TFailureKind::TimedOut, "No answer within 0.2 s"},
      {kErrHandshake, 90000, "wrong version number", TFailureKind::TlsFailed,
       "TLS handshake failed: wrong version number"},
      {kErrHandshake, 90000, "", TFailureKind::TlsFailed, "TLS handshake failed"},
      {kErrHandshake, 90000, kPlainHttpAnswer, TFailureKind::TlsFailed, kPlainHttpAnswer},
      {kErrCancelled, 90000, "", TFailureKind::Cancelled, "Cancelled"},
      {kErrConnReset, 90000, "", TFailureKind::ConnectionClosed, "The server closed the connection"},
      {EPIPE, 90000, "", TFailureKind::ConnectionClosed, "Broken pipe"},
      {kErrLineTooLong, 90000, "", TFailureKind::BadResponse, "No buffer space available"},
      {ENETUNREACH, 90000, "", TFailureKind::ConnectFailed, "Network is unreachable"},
      {0, 90000, "", TFailureKind::None, "No answer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetErrorText(c.code, c.timeout, c.detail), c.text) << c.code;
    EXPECT_EQ(SocketFailureKind(c.code), c.kind) << c.code;
  }
}

}  // namespace
}  // namespace halvorn

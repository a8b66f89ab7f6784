// The failure reasons the user reads.
#include <gtest/gtest.h>

#include <cerrno>

#include "net/blocksocket.h"
#include "net/error_text.h"

namespace halvorn {
namespace {

TEST(NetErrorText, NamesEachKindOfFailure) {
  const struct {
    int code;
    std::int32_t timeout;
    const char* detail;
    const char* text;
  } cases[] = {
      {ECONNREFUSED, 90000, "", "Connection refused"},
      {kErrHostNotFound, 90000, "", "Host not found"},
      {kErrTimedOut, 90000, "", "No answer within 90 s"},
      {kErrTimedOut, 250, "", "No answer within 0.2 s"},
      {kErrHandshake, 90000, "wrong version number", "TLS handshake failed: wrong version number"},
      {kErrHandshake, 90000, "", "TLS handshake failed"},
      {kErrCancelled, 90000, "", "Cancelled"},
      {ENETUNREACH, 90000, "", "Network is unreachable"},
  };
  for (const auto& c : cases) EXPECT_EQ(NetErrorText(c.code, c.timeout, c.detail), c.text) << c.code;
}

}  // namespace
}  // namespace halvorn

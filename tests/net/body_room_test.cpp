// Room for a body without a length: a large one takes a wide reservation at
// once (no copy at each doubling), and where an address-space limit refuses
// every wide one the body still arrives whole, grown as usual.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "net/blocksocket.h"
#include "tests/fixtures/scripted_server.h"

namespace halvorn {
namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// Reads until the peer closes, as a body without a length is read.
std::string ReadToClose(const std::string& sent, std::size_t& capacity) {
  testing::SocketPair pair;
  TTCPBlockSocket sock;
  sock.Adopt(pair.Release());
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size();) {
      const ssize_t n = ::send(pair.theirs, sent.data() + at, std::min<std::size_t>(65536, sent.size() - at), 0);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    pair.CloseTheirs();
  });
  std::string body;
  for (int reads = 0; reads < 100000 && sock.LastError() == 0; ++reads) sock.RecvPacketInto(body, 5000);
  writer.join();
  capacity = body.capacity();
  return body;
}

std::size_t VmSizeBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

TEST(BodyRoom, ALargeBodyTakesAWideReservation) {
  const std::string sent = Pattern(3 << 20);
  std::size_t capacity = 0;
  EXPECT_EQ(ReadToClose(sent, capacity), sent);
  EXPECT_GE(capacity, kGiB);
#if !defined(__SANITIZE_ADDRESS__)
  // Where the system grants 4 GiB of address space at once, passing 1 GiB
  // must not cost a copy.
  bool granted = true;
  try {
    std::string probe;
    probe.reserve(4 * kGiB);
  } catch (const std::bad_alloc&) {
    granted = false;
  }
  if (granted) EXPECT_GE(capacity, 4 * kGiB);
#endif
}

TEST(BodyRoom, AnAddressSpaceLimitFallsBackToGrowing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
  const std::string sent = Pattern(3 << 20);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the body and the reader, none for any wide reservation.
    const rlimit limit{VmSizeBytes() + (256u << 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    std::size_t capacity = 0;
    const bool whole = ReadToClose(sent, capacity) == sent;
    ::_exit(!whole ? 1 : capacity >= kGiB ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the reader died under the limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the body was not whole; 2: a wide reservation was granted; 3: no limit";
}

}  // namespace
}  // namespace halvorn

// The whole response reading of THTTPSend, fed through a socket pair whose
// far end holds the input and is then closed.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "http/httpsend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int big = 4 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  const char* p = reinterpret_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::send(fds[1], p, left, MSG_NOSIGNAL);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fds[1]);

  halvorn::THTTPSend http;
  http.Timeout = 10;
  http.Sock().Adopt(fds[0]);
  // The first byte picks the method, so that HEAD's no-body rule is reached too.
  http.ReadResponse(size > 0 && (data[0] & 1) ? "HEAD" : "GET");
  return 0;
}

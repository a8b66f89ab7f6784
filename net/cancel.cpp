/*
 * Pairs an atomic flag with an eventfd, so that a raise both stays visible to later waits and
 * wakes a poll already running.
 */
#include "net/cancel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace halvorn {

TCancelSignal::TCancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCancelSignal::~TCancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void TCancelSignal::Raise() {
  if (raised_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  if (fd_ >= 0) [[maybe_unused]]
    const auto written = ::write(fd_, &one, sizeof one);
}

void TCancelSignal::Reset() {
  std::uint64_t value = 0;
  // Empties the counter, or poll would keep reporting the descriptor readable; EFD_NONBLOCK makes
  // this return at once when nothing was raised.
  if (fd_ >= 0) [[maybe_unused]]
    const auto read = ::read(fd_, &value, sizeof value);
  raised_.store(false, std::memory_order_release);
}

int PollCancellable(int fd, short events, int timeout_ms, const TCancelSignal* cancel) {
  if (cancel != nullptr && cancel->Raised()) {
    errno = ECANCELED;
    return -1;
  }
  pollfd p[2] = {{fd, events, 0}, {cancel != nullptr ? cancel->Fd() : -1, POLLIN, 0}};
  const nfds_t count = cancel != nullptr && cancel->Fd() >= 0 ? 2 : 1;
  int rc;
  do {
    rc = ::poll(p, count, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  // When both descriptors are ready, the cancel wins over the socket.
  if (rc > 0 && count == 2 && (p[1].revents & POLLIN)) {
    errno = ECANCELED;
    return -1;
  }
  // 1 also covers POLLERR and POLLHUP, which poll reports unasked.
  return rc > 0 ? 1 : rc;
}

}  // namespace halvorn

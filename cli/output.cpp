#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/cancel.h"

namespace halvorn::cli {

TOutput::~TOutput() {
  if (ownFd_) ::close(fd_);
}

void TOutput::StopWaitingOn(const TCancelSignal* cancel) {
  if (cancel == nullptr || fd_ >= 0) return;
  const int fd = ::fileno(to_);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    fd_ = fd;
    socket_ = nonBlocking_ = true;  // each send says MSG_DONTWAIT
  } else if (S_ISFIFO(st.st_mode)) {
    // The pipe opened anew is a description of its own, which can be made
    // non-blocking without changing the one shared with other processes.
    const int twin = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (twin >= 0) {
      fd_ = twin;
      ownFd_ = nonBlocking_ = true;
    } else {
      // A pipe with room takes PIPE_BUF bytes without blocking.
      fd_ = fd;
      piece_ = PIPE_BUF;
    }
  } else {
    return;  // a file or a terminal: a write never waits long for a reader
  }
  cancel_ = cancel;
  std::fflush(to_);  // what the stream holds goes out before what is written past it
}

bool TOutput::Write(std::string_view bytes) {
  if (error_ != 0 || cancelled_) return false;
  if (cancel_ != nullptr) return WriteWatched(bytes);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), to_) != bytes.size()) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

bool TOutput::WriteWatched(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!nonBlocking_ && !WaitWritable()) return false;
    const ssize_t n = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT)
                              : ::write(fd_, bytes.data(), std::min(bytes.size(), piece_));
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitWritable()) return false;
    } else if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
  return true;
}

bool TOutput::WaitWritable() {
  pollfd p[2] = {{fd_, POLLOUT, 0}, {cancel_->Fd(), POLLIN, 0}};
  int rc;
  do {
    rc = ::poll(p, cancel_->Fd() >= 0 ? 2 : 1, -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    error_ = errno;
    return false;
  }
  // Room, or a reader that has gone: the write says which.
  if (p[0].revents != 0) return true;
  cancelled_ = true;
  return false;
}

bool TOutput::Flush() {
  if (error_ != 0 || cancelled_) return false;
  errno = 0;
  if (std::fflush(to_) != 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

std::string TOutput::ErrorText() const { return std::string("cannot write the output: ") + std::strerror(error_); }

}  // namespace halvorn::cli

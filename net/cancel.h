#pragma once
// A cancel signal for a running exchange. Raised from any thread, it wakes
// every wait of the sockets that watch it: an eventfd polled beside the
// socket. It stays raised until Reset, so a wait that starts after the raise
// ends at once too.
#include <atomic>
#include <cerrno>

namespace halvorn {

// The error code of an exchange that was cancelled.
constexpr int kErrCancelled = ECANCELED;

class TCancelSignal {
 public:
  TCancelSignal();
  ~TCancelSignal();
  TCancelSignal(const TCancelSignal&) = delete;
  TCancelSignal& operator=(const TCancelSignal&) = delete;

  void Raise();  // thread-safe; raising twice is raising once
  void Reset();  // for the next exchange; call when no wait is running
  bool Raised() const { return raised_.load(std::memory_order_acquire); }
  int Fd() const { return fd_; }  // readable while raised

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

// poll() on fd for events, waking early when the signal (may be null) is
// raised. timeout_ms < 0 waits without limit. Returns 1 when fd is ready,
// 0 on time-out, -1 with errno set on failure, and -1 with errno
// ECANCELED when the signal was raised.
int PollCancellable(int fd, short events, int timeout_ms, const TCancelSignal* cancel);

}  // namespace halvorn

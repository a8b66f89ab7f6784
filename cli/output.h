#pragma once
// Standard output as the command line writes it: every write checked, the
// first failure kept (a full disk, a closed pipe, /dev/full) so that the run
// can end with it in words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace halvorn {
class TCancelSignal;
}

namespace halvorn::cli {

class TOutput {
 public:
  explicit TOutput(std::FILE* to) : to_(to) {}
  ~TOutput();
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  // From now on, when the output is a pipe or a socket, a write that has to
  // wait for its reader ends once the signal is raised, and nothing more is
  // written (Cancelled): a reader that is slow or never reads cannot hold a
  // cancelled run. Writes that need no wait still go out after the raise.
  void StopWaitingOn(const TCancelSignal* cancel);
  // Writes the bytes; false once any write has failed or was cancelled
  // (nothing more is tried).
  bool Write(std::string_view bytes);
  // Pushes out what the stream buffers; false once any write has failed or
  // was cancelled.
  bool Flush();
  bool Failed() const { return error_ != 0; }
  bool Cancelled() const { return cancelled_; }
  // Why the output could not be written, for the user.
  std::string ErrorText() const;

 private:
  bool WriteWatched(std::string_view bytes);
  // Waits until the descriptor takes bytes (or its reader is gone); false
  // when the signal ended the wait, or with the error kept.
  bool WaitWritable();

  std::FILE* to_;
  int error_ = 0;  // errno of the first failure
  bool cancelled_ = false;
  const TCancelSignal* cancel_ = nullptr;
  int fd_ = -1;  // where watched writes go
  bool ownFd_ = false;
  bool socket_ = false;
  bool nonBlocking_ = false;
  std::size_t piece_ = SIZE_MAX;  // the most one write takes
};

}  // namespace halvorn::cli

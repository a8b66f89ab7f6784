#pragma once
// Faults in the memory a large body is about to be written to, a bounded
// distance ahead of the data, on a thread of its own.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

namespace halvorn {

// On a virtual machine the first write to fresh memory can cost more than
// receiving into it: the host backs each page on demand. A second thread
// taking those faults lets the receive copy at its own speed. It runs at
// most kAhead past the data, so a server that announces a large body and
// sends little commits little memory, and it never writes a byte itself.
// What it faulted in past the data's end is given back when it goes.
class TPagesAhead {
 public:
  static constexpr std::size_t kAhead = std::size_t{16} << 20;
  // No thread for a region smaller than this: the receiver faults it in as fast.
  static constexpr std::size_t kWorthwhile = std::size_t{8} << 20;

  // The region [begin, begin + size) must stay the caller's until this is
  // gone: its pages past the data are released then. The data reaches
  // begin + reached so far.
  TPagesAhead(char* begin, std::size_t size, std::size_t reached = 0);
  ~TPagesAhead();
  TPagesAhead(const TPagesAhead&) = delete;
  TPagesAhead& operator=(const TPagesAhead&) = delete;

  // The data now reaches begin + offset; what lies past it is not data.
  void Reached(std::size_t offset) noexcept;
  // How far from begin the thread has faulted the region in.
  std::size_t Faulted() const noexcept { return faulted_.load(std::memory_order_acquire); }

  // For a body of no known length, received into `body` up to `limit`
  // bytes: starts the thread once the body is large. Call after each
  // arrival, and reset `ahead` before the body's room may move.
  static void Follow(std::optional<TPagesAhead>& ahead, std::string& body, std::size_t limit);

 private:
  void Run() noexcept;

  char* const begin_;
  const std::size_t size_;
  std::atomic<std::size_t> reached_;
  std::atomic<std::size_t> faulted_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace halvorn

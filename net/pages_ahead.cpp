#include "net/pages_ahead.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and nothing is done
#endif

namespace halvorn {

namespace {

constexpr std::size_t kStep = std::size_t{2} << 20;  // a huge page

}  // namespace

TPagesAhead::TPagesAhead(char* begin, std::size_t size, std::size_t reached)
    : begin_(begin), size_(size), reached_(reached) {
  if (size < kWorthwhile) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // no thread to be had: the receiver faults the pages in itself
  }
}

TPagesAhead::~TPagesAhead() {
  if (!thread_.joinable()) return;
  const std::size_t data = reached_.load(std::memory_order_acquire);
  stop_.store(true, std::memory_order_release);
  reached_.store(SIZE_MAX, std::memory_order_release);
  reached_.notify_one();
  thread_.join();
  // A body cut short, or one that ended early, keeps no memory it never used.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(begin_);
  const std::size_t from = ((base + data + page - 1) & ~(page - 1)) - base;
  const std::size_t to = Faulted();
  if (from < to) ::madvise(begin_ + from, to - from, MADV_DONTNEED);
}

void TPagesAhead::Follow(std::optional<TPagesAhead>& ahead, std::string& body, std::size_t limit) {
  if (!ahead) {
    if (body.size() < kWorthwhile) return;
    ahead.emplace(body.data(), std::min(body.capacity(), limit), body.size());
    return;
  }
  ahead->Reached(body.size());
}

void TPagesAhead::Reached(std::size_t offset) noexcept {
  reached_.store(offset, std::memory_order_release);
  reached_.notify_one();
}

void TPagesAhead::Run() noexcept {
  // Only a core nobody else wants is worth taking: where memory comes cheap
  // the receiver and the server need both cores more than this thread does.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
  // The receiver faults in the page it writes to; this thread starts at the
  // next boundary past the data so the two do not meet in one page.
  const auto base = reinterpret_cast<std::uintptr_t>(begin_);
  std::size_t done = ((base + reached_.load(std::memory_order_acquire) + kStep) & ~(kStep - 1)) - base;
  while (done < size_ && !stop_.load(std::memory_order_acquire)) {
    const std::size_t reached = reached_.load(std::memory_order_acquire);
    if (done >= std::min(size_, std::min(size_, reached) + kAhead)) {
      reached_.wait(reached, std::memory_order_acquire);
      continue;
    }
    const std::size_t step = std::min(kStep, size_ - done);
    if (::madvise(begin_ + done, step, MADV_POPULATE_WRITE) != 0) return;
    done += step;
    faulted_.store(done, std::memory_order_release);
  }
}

}  // namespace halvorn

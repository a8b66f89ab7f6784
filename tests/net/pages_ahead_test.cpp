// The thread that faults in a large body's memory ahead of the reads: it
// stays a bounded distance past the data, however much is announced, gives
// back what the data never reached, and never changes a byte the reader
// wrote.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/pages_ahead.h"

namespace halvorn {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Anonymous memory reserved, not touched: what a large body's room is.
class TRoom {
 public:
  explicit TRoom(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~TRoom() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  char* Data() const { return data_; }

  // Bytes of the room in memory at and past offset.
  std::size_t ResidentFrom(std::size_t offset) const {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = offset / page * page;
    std::vector<unsigned char> in((size_ - from + page - 1) / page);
    if (::mincore(data_ + from, size_ - from, in.data()) != 0) return SIZE_MAX;
    std::size_t pages = 0;
    for (const unsigned char bit : in) pages += bit & 1;
    return pages * page;
  }

 private:
  std::size_t size_;
  char* data_ = nullptr;
};

// Waits, at most 10 s, until the thread has faulted in at least `at_least`.
bool FaultedTo(const TPagesAhead& ahead, std::size_t at_least) {
  for (int i = 0; i < 10000 && ahead.Faulted() < at_least; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ahead.Faulted() >= at_least;
}

TEST(PagesAhead, StaysABoundedDistancePastTheData) {
  // A server announces 256 MiB and sends 1 MiB, then 40 MiB, then stops.
  const std::size_t announced = 256 * kMiB;
  TRoom room(announced);
  ASSERT_NE(room.Data(), nullptr);
  const std::size_t slack = 4 * kMiB;  // the first boundary and one step
  {
    TPagesAhead ahead(room.Data(), announced);
    for (const std::size_t reached : {1 * kMiB, 40 * kMiB}) {
      ahead.Reached(reached);
      ASSERT_TRUE(FaultedTo(ahead, reached + TPagesAhead::kAhead - slack)) << reached;
      // Given time to run on, it does not.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_LE(ahead.Faulted(), reached + TPagesAhead::kAhead + slack) << reached;
      EXPECT_LE(room.ResidentFrom(reached), TPagesAhead::kAhead + slack) << reached;
    }
  }  // and leaves at once although the data never comes,
  // giving back what it faulted in past the data.
  EXPECT_EQ(room.ResidentFrom(40 * kMiB), 0u);
}

TEST(PagesAhead, FaultsInTheWholeRegionAsTheDataComes) {
  const std::size_t size = 48 * kMiB + 12345;  // not a whole number of pages
  TRoom room(size + kMiB);
  ASSERT_NE(room.Data(), nullptr);
  // The reader writes while the thread faults the same memory in: every
  // byte written must still be there.
  std::vector<char> piece(65536);
  {
    TPagesAhead ahead(room.Data(), size);
    for (std::size_t at = 0; at < size; at += piece.size()) {
      const std::size_t n = std::min(piece.size(), size - at);
      for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>((at + i) * 131 >> 7);
      std::memcpy(room.Data() + at, piece.data(), n);
      ahead.Reached(at + n);
    }
    EXPECT_TRUE(FaultedTo(ahead, size));
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < size; ++i) wrong += room.Data()[i] != static_cast<char>(i * 131 >> 7);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace halvorn

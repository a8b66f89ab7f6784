#include "net/body_room.h"

#include <algorithm>
#include <new>

#include "base/huge_pages.h"

namespace halvorn {

namespace {

// Pages that no data reaches are never touched, so a wide reservation
// costs address space, not memory, and saves copying the body at every
// doubling: a body without a length passes 1 GiB without a copy. An
// address-space limit (ulimit -v) refuses the wider ones, and the buffer
// then grows from the narrowest as before. The reservation's 2 MiB aligned
// interior asks for transparent huge pages, so the kernel copies the data
// into a few hundred large pages instead of faulting in 4 KiB at a time.
constexpr std::size_t kLargeBody = 256u << 10;
#if defined(__SANITIZE_ADDRESS__)  // g++
#define HALVORN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)  // clang
#if __has_feature(address_sanitizer)
#define HALVORN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(HALVORN_ADDRESS_SANITIZER)
// The address sanitizer writes the shadow of a whole block when it is
// freed: an eighth of the reservation, in memory. Its allocator also ends
// the process on a request it refuses instead of throwing.
constexpr std::size_t kWideReservations[] = {std::size_t{1} << 30};
#else
constexpr std::size_t kWideReservations[] = {std::size_t{64} << 30, std::size_t{16} << 30, std::size_t{4} << 30,
                                             std::size_t{1} << 30};
#endif

}  // namespace

void ReserveBodyRoom(std::string& buffer, std::size_t more) {
  const std::size_t needed = buffer.size() + more;
  if (needed <= buffer.capacity()) return;
  const std::size_t doubled = std::max(needed, 2 * buffer.capacity());
  std::string grown;
  if (needed > kLargeBody) {
    for (const std::size_t wide : kWideReservations) {
      if (wide <= doubled) break;
      try {
        grown.reserve(wide);
        break;
      } catch (const std::bad_alloc&) {
        // refused: try a narrower one
      }
    }
  }
  if (grown.capacity() < needed) grown.reserve(doubled);  // no room for a wide reservation: grow as usual
  if (grown.capacity() > kLargeBody) AdviseHugePages(grown);
  grown.append(buffer);
  buffer.swap(grown);
}

}  // namespace halvorn

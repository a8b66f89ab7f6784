/*
 * Rounds the start up and the end down: 4 MiB starting at 1 MiB leaves 2 to 4 MiB, and small
 * buffers may leave nothing.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace halvorn {

void AdviseHugePages(std::string& buffer) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
  const auto begin = (base + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (base + buffer.capacity()) & ~(kHugePage - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace halvorn

/*
 * Rounds a large buffer inward to 2 MiB boundaries and hints that range to madvise, ignoring
 * failure.
 */
#include "base/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace mirvane::detail {

void AdviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 2 * kHugePage) return;
  // The start rounds up and the end down, so neighbouring memory stays unadvised: 3 to 9 MiB
  // becomes 4 to 8.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace mirvane::detail

/*
 * Narrows a buffer to the whole huge pages inside it and advises the kernel on that range alone.
 */
#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace common {

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = kHugePageBytes;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up, end rounds down: 3 MiB from address 1 MiB gives 2 to 4 MiB.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  // Without a whole huge page inside, last can fall below first and the unsigned length would
  // wrap.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace common

// Transparent huge pages for large buffers that are filled afresh.
#ifndef COMMON_HUGE_PAGES_H_
#define COMMON_HUGE_PAGES_H_

#include <cstddef>

namespace common {

// Asks for huge pages under the whole 2 MiB pages inside [data, data + bytes)
// of a buffer not yet written to: a frame-sized buffer then takes a few page
// faults and TLB entries instead of one per 4 KiB. Only a hint; where it is
// refused nothing changes.
void adviseHugePages(void* data, std::size_t bytes);

// The size of a transparent huge page on x86-64.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace common

#endif  // COMMON_HUGE_PAGES_H_

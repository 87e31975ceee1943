// Copies whose destination goes to memory without being read into the cache
// first (non-temporal stores), for outputs that are read next long after the
// cache has lost them or on another core: a plain store would first read every
// line it writes, a third more memory traffic for a copy, half for a fill.
#ifndef COMMON_STREAMING_COPY_H_
#define COMMON_STREAMING_COPY_H_

#include <cstddef>

namespace common {

// Copies bytes from `from` to `to` with streaming stores where the CPU has
// them (plain stores for the unaligned head and the tail, and elsewhere). The
// stores are not ordered with later ones until streamingFence(): call it
// before the bytes are handed to another thread.
void streamingCopyUnfenced(void* to, const void* from, std::size_t bytes);

// Orders every earlier streaming store before any later store.
void streamingFence();

// streamingCopyUnfenced, then streamingFence.
void streamingCopy(void* to, const void* from, std::size_t bytes);

}  // namespace common

#endif  // COMMON_STREAMING_COPY_H_

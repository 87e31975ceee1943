/*
 * Copies a plain head up to 16-byte alignment, streams 64-byte blocks, then copies the tail
 * plainly. The fence is separate, so several copies can share one before their bytes are handed
 * over.
 */
#include "streaming_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {

void streamingCopyUnfenced(void* to, const void* from, std::size_t bytes) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
#if defined(__SSE2__)
  // Streaming stores need 16-byte aligned destinations.
  const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(out) & 15)) & 15;
  // With out 5 bytes past a 16-byte boundary, head is 11, so copies under 75 bytes go plain; past
  // this test, head never exceeds bytes.
  if (bytes < head + 64) {
    std::memcpy(out, in, bytes);
    return;
  }
  std::memcpy(out, in, head);
  std::size_t i = head;
  for (; i + 64 <= bytes; i += 64) {
    const __m128i* src = reinterpret_cast<const __m128i*>(in + i);
    __m128i* dst = reinterpret_cast<__m128i*>(out + i);
    // Only the destination is aligned, so the loads must be unaligned ones.
    const __m128i a = _mm_loadu_si128(src);
    const __m128i b = _mm_loadu_si128(src + 1);
    const __m128i c = _mm_loadu_si128(src + 2);
    const __m128i d = _mm_loadu_si128(src + 3);
    _mm_stream_si128(dst, a);
    _mm_stream_si128(dst + 1, b);
    _mm_stream_si128(dst + 2, c);
    _mm_stream_si128(dst + 3, d);
  }
  std::memcpy(out + i, in + i, bytes - i);
#else
  std::memcpy(out, in, bytes);
#endif
}

void streamingFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void streamingCopy(void* to, const void* from, std::size_t bytes) {
  streamingCopyUnfenced(to, from, bytes);
  streamingFence();
}

}  // namespace common

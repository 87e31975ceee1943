// SIMD rows for x86. Each function carries its own target attribute, so the
// rest of the program stays portable x86-64 and these run only when chosen.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "rows/gray_row.h"
#include "streaming_copy.h"

namespace frames {
namespace {

// pshufb masks taking 16 gray bytes to the 48 bytes g0 g0 g0 g1 g1 g1 ...:
// kTriple0 gives output bytes 0..15, kTriple1 16..31, kTriple2 32..47.
#define YUV_TRIPLE0 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5
#define YUV_TRIPLE1 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10
#define YUV_TRIPLE2 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15

alignas(32) constexpr unsigned char kTriple0[16] = {YUV_TRIPLE0};
alignas(32) constexpr unsigned char kTriple1[16] = {YUV_TRIPLE1};
alignas(32) constexpr unsigned char kTriple2[16] = {YUV_TRIPLE2};

// vpshufb shuffles within each 128-bit lane, so every 32-byte output takes
// its two halves from one or two 16-pixel groups with a mask per lane.
alignas(32) constexpr unsigned char kTriple01[32] = {YUV_TRIPLE0, YUV_TRIPLE1};
alignas(32) constexpr unsigned char kTriple20[32] = {YUV_TRIPLE2, YUV_TRIPLE0};
alignas(32) constexpr unsigned char kTriple12[32] = {YUV_TRIPLE1, YUV_TRIPLE2};

#undef YUV_TRIPLE0
#undef YUV_TRIPLE1
#undef YUV_TRIPLE2

// Pixels a tile of the streaming row: 3 KiB of output, well inside L1.
constexpr std::ptrdiff_t kTilePixels = 1024;

}  // namespace

__attribute__((target("ssse3"))) void expandGrayRowSSSE3(const unsigned char* luma,
                                                         unsigned char* rgb,
                                                         std::ptrdiff_t pixels) {
  const __m128i triple0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple0));
  const __m128i triple1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple1));
  const __m128i triple2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple2));
  std::ptrdiff_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i gray = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
    __m128i* out = reinterpret_cast<__m128i*>(rgb + 3 * i);
    _mm_storeu_si128(out, _mm_shuffle_epi8(gray, triple0));
    _mm_storeu_si128(out + 1, _mm_shuffle_epi8(gray, triple1));
    _mm_storeu_si128(out + 2, _mm_shuffle_epi8(gray, triple2));
  }
  expandGrayRowReference(luma + i, rgb + 3 * i, pixels - i);
}

namespace {

// 32 pixels per step from luma + i on. Returns where it stopped: fewer than
// 32 pixels remain there.
__attribute__((target("avx2"))) std::ptrdiff_t expandGrayStepsAVX2(const unsigned char* luma,
                                                                   unsigned char* rgb,
                                                                   std::ptrdiff_t i,
                                                                   std::ptrdiff_t pixels) {
  const __m256i triple01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTriple01));
  const __m256i triple20 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTriple20));
  const __m256i triple12 = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTriple12));
  for (; i + 32 <= pixels; i += 32) {
    // low: pixels 0..15 in both lanes; both: 0..15 | 16..31; high: 16..31 in both.
    const __m128i* in = reinterpret_cast<const __m128i*>(luma + i);
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(in));
    const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(in + 1));
    __m256i* out = reinterpret_cast<__m256i*>(rgb + 3 * i);
    const __m256i bytes[3] = {_mm256_shuffle_epi8(low, triple01),
                              _mm256_shuffle_epi8(both, triple20),
                              _mm256_shuffle_epi8(high, triple12)};
    for (int k = 0; k < 3; ++k) _mm256_storeu_si256(out + k, bytes[k]);
  }
  return i;
}

}  // namespace

__attribute__((target("avx2"))) void expandGrayRowAVX2(const unsigned char* luma,
                                                       unsigned char* rgb, std::ptrdiff_t pixels) {
  const std::ptrdiff_t i = expandGrayStepsAVX2(luma, rgb, 0, pixels);
  expandGrayRowReference(luma + i, rgb + 3 * i, pixels - i);
}

__attribute__((target("avx2"))) void expandGrayRowAVX2Stream(const unsigned char* luma,
                                                             unsigned char* rgb,
                                                             std::ptrdiff_t pixels) {
  // Expanded a tile at a time into the cache by the plain row, then streamed
  // out by the one streaming copy: the tile costs an L1 round trip, far below
  // the memory traffic the streaming stores save.
  alignas(64) unsigned char tile[3 * kTilePixels];
  for (std::ptrdiff_t i = 0; i < pixels; i += kTilePixels) {
    const std::ptrdiff_t n = std::min<std::ptrdiff_t>(kTilePixels, pixels - i);
    expandGrayRowAVX2(luma + i, tile, n);
    common::streamingCopyUnfenced(rgb + 3 * i, tile, static_cast<std::size_t>(3 * n));
  }
  // Orders the streamed bytes before any later store, for whoever reads them next.
  common::streamingFence();
}

}  // namespace frames

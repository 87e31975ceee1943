// AVX2 rows of the difference picture. Each function carries its own target
// attribute, so the rest of the program stays portable x86-64.
#include <immintrin.h>

#include "rows/difference_row.h"

namespace frames {
namespace {

// Bytes shifted left by k with unsigned saturation: a byte above 255 >> k
// gives 255; the others are shifted within 16-bit lanes, and the bits each
// low byte pushes into its high neighbour are cleared.
__attribute__((target("avx2"))) inline __m256i saturatingShift(__m256i v, int k) {
  const __m256i top = _mm256_set1_epi8(static_cast<char>(255 >> k));
  const __m256i clipped = _mm256_min_epu8(v, top);
  const __m256i fits = _mm256_cmpeq_epi8(clipped, v);
  const __m256i lanes = _mm256_sll_epi16(clipped, _mm_cvtsi32_si128(k));
  const __m256i shifted =
      _mm256_and_si256(lanes, _mm256_set1_epi8(static_cast<char>((0xff << k) & 0xff)));
  return _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(0xff)), shifted, fits);
}

}  // namespace

__attribute__((target("avx2"))) void magnitudeDifference8RowAVX2(const unsigned char* a,
                                                                 const unsigned char* b,
                                                                 unsigned char* out, int log2Factor,
                                                                 std::ptrdiff_t width) {
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), saturatingShift(d, log2Factor));
  }
  magnitudeDifference8RowReference(a + x, b + x, out + x, log2Factor, width - x);
}

__attribute__((target("avx2"))) void signedDifference8RowAVX2(const unsigned char* a,
                                                              const unsigned char* b,
                                                              unsigned char* out, int log2Factor,
                                                              std::ptrdiff_t width) {
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    // 128 + d x 2^k, clamped: 128 plus the positive part, minus the negative.
    const __m256i up = saturatingShift(_mm256_subs_epu8(va, vb), log2Factor);
    const __m256i down = saturatingShift(_mm256_subs_epu8(vb, va), log2Factor);
    const __m256i mid = _mm256_set1_epi8(static_cast<char>(128));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_subs_epu8(_mm256_adds_epu8(mid, up), down));
  }
  signedDifference8RowReference(a + x, b + x, out + x, log2Factor, width - x);
}

}  // namespace frames

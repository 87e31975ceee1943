// SIMD squared-error rows for x86; each carries its own target attribute.
// The 8-bit rows square byte differences with pmaddwd into 32-bit lanes,
// which are widened to 64 bits before they can overflow; the 16-bit rows
// square the absolute difference into 32-bit products (up to 65535^2) and
// widen each to 64 bits at once.
#include <immintrin.h>

#include <cstdint>

#include "rows/psnr_row.h"

namespace frames {
namespace {

// 32-bit lanes of 8-bit sums take at most 4 x 255^2 a step, so 4096 steps
// stay far below 2^32.
constexpr std::ptrdiff_t kStepsBeforeWidening = 4096;

// Adds the two 64-bit halves; the unpack brings the upper half down to where it can be moved to a
// general register.
__attribute__((target("sse2"))) inline std::uint64_t sum64(__m128i v) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

// Zero-extends four 32-bit lanes and adds them in pairs: {a, b, c, d} becomes {a + c, b + d}.
// Padding with zeros rather than sign bits matters, since a square such as 65535^2 = 0xFFFE0001
// has its top bit set.
__attribute__((target("sse2"))) inline __m128i widen32(__m128i lanes) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_add_epi64(_mm_unpacklo_epi32(lanes, zero), _mm_unpackhi_epi32(lanes, zero));
}

// Exchanges the bytes of each 16-bit lane: 0x1234 gives 0x3400 from the left shift and 0x0012 from
// the right one, together 0x3412.
__attribute__((target("sse2"))) inline __m128i swap16(__m128i v) {
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Takes eight samples a step and leaves the rest to the reference of the same byte order. The byte
// order is a template argument, so each instantiation has it fixed at compile time.
template <bool kBigEndian>
__attribute__((target("sse2"))) std::uint64_t row16SSE2(const unsigned char* a,
                                                        const unsigned char* b,
                                                        std::ptrdiff_t samples, unsigned mask) {
  const __m128i m = _mm_set1_epi16(static_cast<short>(mask));
  __m128i acc = _mm_setzero_si128();
  std::ptrdiff_t i = 0;
  // i counts samples while the pointers count bytes, hence 2 * i in the loads. The bound keeps
  // each 16-byte load inside the row.
  for (; i + 8 <= samples; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i));
    // The swap has to come before the mask, which applies to the sample's value and not to its
    // bytes as stored.
    if (kBigEndian) {
      x = swap16(x);
      y = swap16(y);
    }
    x = _mm_and_si128(x, m);
    y = _mm_and_si128(y, m);
    // Saturating subtraction stops at 0, so one of the two differences is zero and the OR is the
    // absolute difference: 3 and 10 give 0 | 7 = 7. A signed 16-bit difference could not hold the
    // full range up to 65535.
    const __m128i d = _mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x));
    // The 32-bit square comes in two halves that the unpacks below join again. For d = 300 the
    // square 90000 is hi = 1 and lo = 24464, as 65536 + 24464 = 90000.
    const __m128i lo = _mm_mullo_epi16(d, d);
    const __m128i hi = _mm_mulhi_epu16(d, d);
    // Widened before any addition, because two squares of 65535 already exceed 32 bits.
    acc = _mm_add_epi64(acc, widen32(_mm_unpacklo_epi16(lo, hi)));
    acc = _mm_add_epi64(acc, widen32(_mm_unpackhi_epi16(lo, hi)));
  }
  // Between 0 and 7 samples remain here, or the whole row if it has fewer than 8; with none left
  // the reference returns 0.
  const std::uint64_t tail =
      kBigEndian ? squaredErrorRow16beReference(a + 2 * i, b + 2 * i, samples - i, mask)
                 : squaredErrorRow16leReference(a + 2 * i, b + 2 * i, samples - i, mask);
  return sum64(acc) + tail;
}

// Folds the upper 128 bits onto the lower ones and leaves the last addition to the 128-bit
// overload.
__attribute__((target("avx2"))) inline std::uint64_t sum64(__m256i v) {
  return sum64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// The 256-bit unpacks work within each 128-bit half, so the sums land in a different order than
// the lanes had. That does no harm, as only their total is used.
__attribute__((target("avx2"))) inline __m256i widen32(__m256i lanes) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi64(_mm256_unpacklo_epi32(lanes, zero), _mm256_unpackhi_epi32(lanes, zero));
}

// The same steps as row16SSE2 on 16 samples at a time, so up to 15 are left for the reference.
template <bool kBigEndian>
__attribute__((target("avx2"))) std::uint64_t row16AVX2(const unsigned char* a,
                                                        const unsigned char* b,
                                                        std::ptrdiff_t samples, unsigned mask) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
  __m256i acc = _mm256_setzero_si256();
  std::ptrdiff_t i = 0;
  for (; i + 16 <= samples; i += 16) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * i));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * i));
    if (kBigEndian) {
      x = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
      y = _mm256_or_si256(_mm256_slli_epi16(y, 8), _mm256_srli_epi16(y, 8));
    }
    x = _mm256_and_si256(x, m);
    y = _mm256_and_si256(y, m);
    const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
    const __m256i lo = _mm256_mullo_epi16(d, d);
    const __m256i hi = _mm256_mulhi_epu16(d, d);
    // This unpack yields the squares of samples 0-3 and 8-11, the next one those of 4-7 and 12-15;
    // between them each sample is counted once.
    acc = _mm256_add_epi64(acc, widen32(_mm256_unpacklo_epi16(lo, hi)));
    acc = _mm256_add_epi64(acc, widen32(_mm256_unpackhi_epi16(lo, hi)));
  }
  const std::uint64_t tail =
      kBigEndian ? squaredErrorRow16beReference(a + 2 * i, b + 2 * i, samples - i, mask)
                 : squaredErrorRow16leReference(a + 2 * i, b + 2 * i, samples - i, mask);
  return sum64(acc) + tail;
}

}  // namespace

// Works in two levels: the inner loop gathers squares in 32-bit lanes, and the outer one empties
// those lanes into 64-bit totals before they can overflow. The mask is only handed on to the
// reference, which ignores it.
__attribute__((target("sse2"))) std::uint64_t squaredErrorRow8SSE2(const unsigned char* a,
                                                                   const unsigned char* b,
                                                                   std::ptrdiff_t samples,
                                                                   unsigned mask) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total = _mm_setzero_si128();
  std::ptrdiff_t i = 0;
  while (i + 16 <= samples) {
    __m128i lanes = _mm_setzero_si128();
    // A full round covers 4096 x 16 = 65536 samples, so only longer rows go round the outer loop
    // again. The second condition ends the last round at the final whole block.
    for (std::ptrdiff_t step = 0; step < kStepsBeforeWidening && i + 16 <= samples;
         ++step, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
      const __m128i lo = _mm_unpacklo_epi8(d, zero);
      const __m128i hi = _mm_unpackhi_epi8(d, zero);
      // Interleaving with zero made the differences 16-bit values of at most 255, which the signed
      // multiply of pmaddwd takes unchanged. Each lane gains four squares, at most 260100 a step,
      // or 1065369600 after 4096 steps.
      lanes = _mm_add_epi32(lanes, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    total = _mm_add_epi64(total, widen32(lanes));
  }
  return sum64(total) + squaredErrorRow8Reference(a + i, b + i, samples - i, mask);
}

std::uint64_t squaredErrorRow16leSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask) {
  return row16SSE2<false>(a, b, samples, mask);
}

std::uint64_t squaredErrorRow16beSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask) {
  return row16SSE2<true>(a, b, samples, mask);
}

// Twice the bytes a step go into twice the lanes, so each lane still gains four squares and the
// same step limit holds as in the SSE2 row.
__attribute__((target("avx2"))) std::uint64_t squaredErrorRow8AVX2(const unsigned char* a,
                                                                   const unsigned char* b,
                                                                   std::ptrdiff_t samples,
                                                                   unsigned mask) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = _mm256_setzero_si256();
  std::ptrdiff_t i = 0;
  while (i + 32 <= samples) {
    __m256i lanes = _mm256_setzero_si256();
    for (std::ptrdiff_t step = 0; step < kStepsBeforeWidening && i + 32 <= samples;
         ++step, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
      const __m256i d = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
      const __m256i lo = _mm256_unpacklo_epi8(d, zero);
      const __m256i hi = _mm256_unpackhi_epi8(d, zero);
      lanes = _mm256_add_epi32(
          lanes, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    total = _mm256_add_epi64(total, widen32(lanes));
  }
  return sum64(total) + squaredErrorRow8Reference(a + i, b + i, samples - i, mask);
}

std::uint64_t squaredErrorRow16leAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask) {
  return row16AVX2<false>(a, b, samples, mask);
}

std::uint64_t squaredErrorRow16beAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask) {
  return row16AVX2<true>(a, b, samples, mask);
}

}  // namespace frames

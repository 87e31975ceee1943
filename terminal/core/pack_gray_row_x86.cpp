// The SIMD packing row for x86. It carries its own target attribute, so the
// rest of the library stays portable x86-64 and it runs only when chosen.
#include <immintrin.h>

#include "core/pack_gray_row.h"

namespace aqt {
namespace {

// pshufb masks gathering the red bytes of 16 pixels from their 48 bytes:
// kRed0 from bytes 0..15, kRed1 16..31, kRed2 32..47, the rest zeroed (-128).
alignas(16) constexpr signed char kRed0[16] = {0,    3,    6,    9,    12,   15,   -128, -128,
                                               -128, -128, -128, -128, -128, -128, -128, -128};
alignas(16) constexpr signed char kRed1[16] = {-128, -128, -128, -128, -128, -128, 2,    5,
                                               8,    11,   14,   -128, -128, -128, -128, -128};
alignas(16) constexpr signed char kRed2[16] = {-128, -128, -128, -128, -128, -128, -128, -128,
                                               -128, -128, -128, 1,    4,    7,    10,   13};

// pshufb masks taking 16 gray bytes to the 48 bytes g0 g0 g0 g1 g1 g1 ...:
// kTriple0 gives bytes 0..15, kTriple1 16..31, kTriple2 32..47.
alignas(16) constexpr unsigned char kTriple0[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5};
alignas(16) constexpr unsigned char kTriple1[16] = {5, 5, 6, 6, 6, 7, 7,  7,
                                                    8, 8, 8, 9, 9, 9, 10, 10};
alignas(16) constexpr unsigned char kTriple2[16] = {10, 11, 11, 11, 12, 12, 12, 13,
                                                    13, 13, 14, 14, 14, 15, 15, 15};

}  // namespace

__attribute__((target("ssse3"))) std::ptrdiff_t packGrayRowSSSE3(const unsigned char* rgb,
                                                                 unsigned char* gray,
                                                                 std::ptrdiff_t pixels) {
  const __m128i red0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kRed0));
  const __m128i red1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kRed1));
  const __m128i red2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kRed2));
  const __m128i triple0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple0));
  const __m128i triple1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple1));
  const __m128i triple2 = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriple2));
  std::ptrdiff_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(rgb + 3 * i);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i b = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    const __m128i red =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, red0), _mm_shuffle_epi8(b, red1)),
                     _mm_shuffle_epi8(c, red2));
    // Gray exactly when the red bytes, each repeated three times, are the input.
    const __m128i same =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_shuffle_epi8(red, triple0), a),
                                    _mm_cmpeq_epi8(_mm_shuffle_epi8(red, triple1), b)),
                      _mm_cmpeq_epi8(_mm_shuffle_epi8(red, triple2), c));
    if (_mm_movemask_epi8(same) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(gray + i), red);
  }
  return i + packGrayRowReference(rgb + 3 * i, gray + i, pixels - i);
}

}  // namespace aqt

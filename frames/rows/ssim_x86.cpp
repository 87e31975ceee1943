// SIMD SSIM rows for x86; each carries its own target attribute.
//
// The block rows widen the samples to 16 bits and take their squares and
// products with pmaddwd (8-bit) or pmuludq (16-bit, into 64-bit lanes). The
// AVX2 ones prefetch the next block row's lines as they go.
//
// The 8-bit window rows keep the reference's integer formula: the window's
// sums are at most 64 x 255 and fit 16 bits, so S1^2 + S2^2 and S1 x S2 are
// one pmaddwd each on the pair (S1, S2). Each window's float is the
// reference's to the bit (the same conversions and float operations). The
// reference adds them in order to a double; the vector rows add them in
// lanes, which gives the same double whenever no partial sum is rounded.
// That holds when every term is 0 or at least 2^(m - 30) in magnitude (and
// below 2), m being one more than the bits of the window count: the terms
// are then multiples of 2^(m - 53), every partial sum is below 2^m, and
// 53 bits hold them all. A row with a smaller term is added again by the
// reference; such terms are rare (a window's SSIM within 2e-6 of 0).
//
// The 16-bit window rows work in 64-bit lanes; a window's integers stay
// below 2^48, so they become doubles exactly and then floats with the one
// rounding of the reference's conversion. Their float sum is sequential, as
// the reference's.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "ssim_row.h"

namespace frames {
namespace {

constexpr int kC1Of8Bits = static_cast<int>(.01 * .01 * 255 * 255 * 64 + .5);
constexpr int kC2Of8Bits = static_cast<int>(.03 * .03 * 255 * 255 * 64 * 63 + .5);

template <typename T>
SsimBlockSums<T> from(const SsimBlockSums<T>& sums, std::ptrdiff_t z) {
  return {sums.s1 + z, sums.s2 + z, sums.ss + z, sums.s12 + z};
}

// The smallest magnitude of a term the vector sum takes, for a row of
// `windows` windows; 0 when no row that long is added in lanes.
float smallestLaneTerm(std::ptrdiff_t windows) {
  int bits = 0;
  while (bits < 62 && (std::ptrdiff_t{1} << bits) <= windows) ++bits;
  const int m = bits + 1;
  return m >= 30 ? 0.0f : std::ldexp(1.0f, m - 30);
}

// A term the lanes may take: 0, or in [smallest, 2) in magnitude.
inline bool laneTerm(float v, float smallest) {
  const float magnitude = std::fabs(v);
  return v == 0.0f || (magnitude >= smallest && magnitude < 2.0f);
}

// Asks for the 64 bytes at a and b in each line of the next block row (4
// lines below). The frames come from the page cache, and without it each row
// of the 8-bit AVX2 row's blocks waits for its lines and then computes; with
// it the next row's lines stream in while this one's are summed. Rows that
// are no frame's (unpacked lines) prefetch nothing useful, and a prefetch
// never faults.
inline void prefetchNextBlockRow(const unsigned char* a, const unsigned char* b,
                                 std::ptrdiff_t stride) {
  for (int line = 4; line < 8; ++line) {
    _mm_prefetch(reinterpret_cast<const char*>(a + line * stride), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(b + line * stride), _MM_HINT_T0);
  }
}

// --- SSE2 ---

__attribute__((target("sse2"))) inline __m128i load4(const std::int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) inline __m128i windowSums4(const std::int32_t* top,
                                                           const std::int32_t* bottom) {
  return _mm_add_epi32(_mm_add_epi32(load4(top), load4(top + 1)),
                       _mm_add_epi32(load4(bottom), load4(bottom + 1)));
}

// Pairs of neighbouring 32-bit sums added: [x0 + x1, x2 + x3, y0 + y1, y2 + y3].
__attribute__((target("sse2"))) inline __m128i addPairs(__m128i x, __m128i y) {
  const __m128 fx = _mm_castsi128_ps(x);
  const __m128 fy = _mm_castsi128_ps(y);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The reference's float of 4 windows.
__attribute__((target("sse2"))) inline __m128 windows4(__m128i s1, __m128i s2, __m128i ss,
                                                       __m128i s12) {
  const __m128i pair = _mm_or_si128(s1, _mm_slli_epi32(s2, 16));
  const __m128i squares = _mm_madd_epi16(pair, pair);  // s1^2 + s2^2
  const __m128i product = _mm_madd_epi16(pair, s2);    // s1 x s2
  const __m128i vars = _mm_sub_epi32(_mm_slli_epi32(ss, 6), squares);
  const __m128i covar = _mm_sub_epi32(_mm_slli_epi32(s12, 6), product);
  const __m128i c1 = _mm_set1_epi32(kC1Of8Bits);
  const __m128i c2 = _mm_set1_epi32(kC2Of8Bits);
  const __m128 n1 = _mm_cvtepi32_ps(_mm_add_epi32(_mm_slli_epi32(product, 1), c1));
  const __m128 n2 = _mm_cvtepi32_ps(_mm_add_epi32(_mm_slli_epi32(covar, 1), c2));
  const __m128 d1 = _mm_cvtepi32_ps(_mm_add_epi32(squares, c1));
  const __m128 d2 = _mm_cvtepi32_ps(_mm_add_epi32(vars, c2));
  return _mm_div_ps(_mm_mul_ps(n1, n2), _mm_mul_ps(d1, d2));
}

// All-ones in the lanes of v that are not lane terms.
__attribute__((target("sse2"))) inline __m128 notLaneTerms(__m128 v, __m128 smallest) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  const __m128 taken = _mm_or_ps(
      _mm_cmpeq_ps(v, _mm_setzero_ps()),
      _mm_and_ps(_mm_cmpge_ps(magnitude, smallest), _mm_cmplt_ps(magnitude, _mm_set1_ps(2.0f))));
  return _mm_andnot_ps(taken, _mm_castsi128_ps(_mm_set1_epi32(-1)));
}

__attribute__((target("sse2"))) inline double sumLanes(__m128d v) {
  return _mm_cvtsd_f64(_mm_add_sd(v, _mm_unpackhi_pd(v, v)));
}

// The tail's windows one by one; false when a term is not a lane term.
bool tailWindows8(const SsimSums8& top, const SsimSums8& bottom, std::ptrdiff_t from,
                  std::ptrdiff_t windows, float smallest, double* sum) {
  bool taken = true;
  for (std::ptrdiff_t i = from; i < windows; ++i) {
    const float v = ssimWindow8(top.s1[i] + top.s1[i + 1] + bottom.s1[i] + bottom.s1[i + 1],
                                top.s2[i] + top.s2[i + 1] + bottom.s2[i] + bottom.s2[i + 1],
                                top.ss[i] + top.ss[i + 1] + bottom.ss[i] + bottom.ss[i + 1],
                                top.s12[i] + top.s12[i + 1] + bottom.s12[i] + bottom.s12[i + 1]);
    taken = taken && laneTerm(v, smallest);
    *sum += v;
  }
  return taken;
}

// --- AVX2 ---

__attribute__((target("avx2"))) inline __m256i load8(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i windowSums8(const std::int32_t* top,
                                                           const std::int32_t* bottom) {
  return _mm256_add_epi32(_mm256_add_epi32(load8(top), load8(top + 1)),
                          _mm256_add_epi32(load8(bottom), load8(bottom + 1)));
}

__attribute__((target("avx2"))) inline __m256 windows8(__m256i s1, __m256i s2, __m256i ss,
                                                       __m256i s12) {
  const __m256i pair = _mm256_or_si256(s1, _mm256_slli_epi32(s2, 16));
  const __m256i squares = _mm256_madd_epi16(pair, pair);
  const __m256i product = _mm256_madd_epi16(pair, s2);
  const __m256i vars = _mm256_sub_epi32(_mm256_slli_epi32(ss, 6), squares);
  const __m256i covar = _mm256_sub_epi32(_mm256_slli_epi32(s12, 6), product);
  const __m256i c1 = _mm256_set1_epi32(kC1Of8Bits);
  const __m256i c2 = _mm256_set1_epi32(kC2Of8Bits);
  const __m256 n1 = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(product, 1), c1));
  const __m256 n2 = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_slli_epi32(covar, 1), c2));
  const __m256 d1 = _mm256_cvtepi32_ps(_mm256_add_epi32(squares, c1));
  const __m256 d2 = _mm256_cvtepi32_ps(_mm256_add_epi32(vars, c2));
  return _mm256_div_ps(_mm256_mul_ps(n1, n2), _mm256_mul_ps(d1, d2));
}

__attribute__((target("avx2"))) inline __m256 notLaneTerms(__m256 v, __m256 smallest) {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
  const __m256 taken =
      _mm256_or_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_EQ_OQ),
                   _mm256_and_ps(_mm256_cmp_ps(magnitude, smallest, _CMP_GE_OQ),
                                 _mm256_cmp_ps(magnitude, _mm256_set1_ps(2.0f), _CMP_LT_OQ)));
  return _mm256_andnot_ps(taken, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
}

__attribute__((target("avx2"))) inline __m256i load4x64(const std::int64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i windowSums4x64(const std::int64_t* top,
                                                              const std::int64_t* bottom) {
  return _mm256_add_epi64(_mm256_add_epi64(load4x64(top), load4x64(top + 1)),
                          _mm256_add_epi64(load4x64(bottom), load4x64(bottom + 1)));
}

// Signed 64-bit integers below 2^51 in magnitude to doubles, exactly.
__attribute__((target("avx2"))) inline __m256d exactDoubles(__m256i x) {
  const __m256i magic = _mm256_set1_epi64x(0x4338000000000000);
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, magic)), _mm256_castsi256_pd(magic));
}

__attribute__((target("avx2"))) inline __m128 exactFloats(__m256i x) {
  return _mm256_cvtpd_ps(exactDoubles(x));
}

// Squares and products of the 32-bit samples in the even and odd lanes,
// added into 64-bit lanes.
__attribute__((target("avx2"))) inline __m256i productPairs(__m256i x, __m256i y) {
  return _mm256_add_epi64(_mm256_mul_epu32(x, y),
                          _mm256_mul_epu32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32)));
}

// 64-bit sums of the blocks [b0 | b2] (lo) and [b1 | b3] (hi), each block's
// two halves in a 128-bit lane, to [b0, b1, b2, b3].
__attribute__((target("avx2"))) inline __m256i blocks64(__m256i lo, __m256i hi) {
  return _mm256_add_epi64(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
}

// 32-bit sums of the blocks [b0 | b2] (lo) and [b1 | b3] (hi), four a block,
// to [b0, b1, b2, b3] widened to 64 bits.
__attribute__((target("avx2"))) inline __m256i blocks32(__m256i lo, __m256i hi) {
  const __m256i pairs = _mm256_hadd_epi32(lo, hi);        // [b0 b0 b1 b1 | b2 b2 b3 b3]
  const __m256i whole = _mm256_hadd_epi32(pairs, pairs);  // [b0 b1 b0 b1 | b2 b3 b2 b3]
  const __m256i ordered = _mm256_permute4x64_epi64(whole, _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_cvtepu32_epi64(_mm256_castsi256_si128(ordered));
}

}  // namespace

__attribute__((target("sse2"))) void ssimBlocks8SSE2(const unsigned char* a, const unsigned char* b,
                                                     std::ptrdiff_t stride, std::ptrdiff_t blocks,
                                                     const SsimSums8& sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  std::ptrdiff_t z = 0;
  for (; z + 4 <= blocks; z += 4) {
    __m128i s1lo = zero, s1hi = zero, s2lo = zero, s2hi = zero;
    __m128i sslo = zero, sshi = zero, s12lo = zero, s12hi = zero;
    for (int line = 0; line < 4; ++line) {
      const __m128i x =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * z + line * stride));
      const __m128i y =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * z + line * stride));
      const __m128i xlo = _mm_unpacklo_epi8(x, zero);
      const __m128i xhi = _mm_unpackhi_epi8(x, zero);
      const __m128i ylo = _mm_unpacklo_epi8(y, zero);
      const __m128i yhi = _mm_unpackhi_epi8(y, zero);
      s1lo = _mm_add_epi16(s1lo, xlo);
      s1hi = _mm_add_epi16(s1hi, xhi);
      s2lo = _mm_add_epi16(s2lo, ylo);
      s2hi = _mm_add_epi16(s2hi, yhi);
      sslo = _mm_add_epi32(sslo, _mm_add_epi32(_mm_madd_epi16(xlo, xlo), _mm_madd_epi16(ylo, ylo)));
      sshi = _mm_add_epi32(sshi, _mm_add_epi32(_mm_madd_epi16(xhi, xhi), _mm_madd_epi16(yhi, yhi)));
      s12lo = _mm_add_epi32(s12lo, _mm_madd_epi16(xlo, ylo));
      s12hi = _mm_add_epi32(s12hi, _mm_madd_epi16(xhi, yhi));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.s1 + z),
                     addPairs(_mm_madd_epi16(s1lo, ones), _mm_madd_epi16(s1hi, ones)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.s2 + z),
                     addPairs(_mm_madd_epi16(s2lo, ones), _mm_madd_epi16(s2hi, ones)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.ss + z), addPairs(sslo, sshi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.s12 + z), addPairs(s12lo, s12hi));
  }
  ssimBlocks8Reference(a + 4 * z, b + 4 * z, stride, blocks - z, from(sums, z));
}

__attribute__((target("sse2"))) double ssimWindows8SSE2(const SsimSums8& top,
                                                        const SsimSums8& bottom,
                                                        std::ptrdiff_t windows) {
  const float smallest = smallestLaneTerm(windows);
  if (smallest == 0.0f) return ssimWindows8Reference(top, bottom, windows);
  const __m128 smallestLanes = _mm_set1_ps(smallest);
  __m128d low = _mm_setzero_pd();
  __m128d high = _mm_setzero_pd();
  __m128 refused = _mm_setzero_ps();
  std::ptrdiff_t i = 0;
  for (; i + 4 <= windows; i += 4) {
    const __m128 v =
        windows4(windowSums4(top.s1 + i, bottom.s1 + i), windowSums4(top.s2 + i, bottom.s2 + i),
                 windowSums4(top.ss + i, bottom.ss + i), windowSums4(top.s12 + i, bottom.s12 + i));
    refused = _mm_or_ps(refused, notLaneTerms(v, smallestLanes));
    low = _mm_add_pd(low, _mm_cvtps_pd(v));
    high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  double tail = 0;
  const bool tailTaken = tailWindows8(top, bottom, i, windows, smallest, &tail);
  if (_mm_movemask_ps(refused) != 0 || !tailTaken) {
    return ssimWindows8Reference(top, bottom, windows);
  }
  return sumLanes(_mm_add_pd(low, high)) + tail;
}

__attribute__((target("avx2"))) void ssimBlocks8AVX2(const unsigned char* a, const unsigned char* b,
                                                     std::ptrdiff_t stride, std::ptrdiff_t blocks,
                                                     const SsimSums8& sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  std::ptrdiff_t z = 0;
  for (; z + 8 <= blocks; z += 8) {
    if ((z & 8) == 0) prefetchNextBlockRow(a + 4 * z, b + 4 * z, stride);
    __m256i s1lo = zero, s1hi = zero, s2lo = zero, s2hi = zero;
    __m256i sslo = zero, sshi = zero, s12lo = zero, s12hi = zero;
    for (int line = 0; line < 4; ++line) {
      const __m256i x =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * z + line * stride));
      const __m256i y =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * z + line * stride));
      // Per 128-bit lane: lo holds the lane's blocks 0 and 1, hi 2 and 3.
      const __m256i xlo = _mm256_unpacklo_epi8(x, zero);
      const __m256i xhi = _mm256_unpackhi_epi8(x, zero);
      const __m256i ylo = _mm256_unpacklo_epi8(y, zero);
      const __m256i yhi = _mm256_unpackhi_epi8(y, zero);
      s1lo = _mm256_add_epi16(s1lo, xlo);
      s1hi = _mm256_add_epi16(s1hi, xhi);
      s2lo = _mm256_add_epi16(s2lo, ylo);
      s2hi = _mm256_add_epi16(s2hi, yhi);
      sslo = _mm256_add_epi32(
          sslo, _mm256_add_epi32(_mm256_madd_epi16(xlo, xlo), _mm256_madd_epi16(ylo, ylo)));
      sshi = _mm256_add_epi32(
          sshi, _mm256_add_epi32(_mm256_madd_epi16(xhi, xhi), _mm256_madd_epi16(yhi, yhi)));
      s12lo = _mm256_add_epi32(s12lo, _mm256_madd_epi16(xlo, ylo));
      s12hi = _mm256_add_epi32(s12hi, _mm256_madd_epi16(xhi, yhi));
    }
    // hadd puts each lane's 4 blocks back in order.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(sums.s1 + z),
        _mm256_hadd_epi32(_mm256_madd_epi16(s1lo, ones), _mm256_madd_epi16(s1hi, ones)));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(sums.s2 + z),
        _mm256_hadd_epi32(_mm256_madd_epi16(s2lo, ones), _mm256_madd_epi16(s2hi, ones)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.ss + z), _mm256_hadd_epi32(sslo, sshi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.s12 + z), _mm256_hadd_epi32(s12lo, s12hi));
  }
  ssimBlocks8Reference(a + 4 * z, b + 4 * z, stride, blocks - z, from(sums, z));
}

__attribute__((target("avx2"))) double ssimWindows8AVX2(const SsimSums8& top,
                                                        const SsimSums8& bottom,
                                                        std::ptrdiff_t windows) {
  const float smallest = smallestLaneTerm(windows);
  if (smallest == 0.0f) return ssimWindows8Reference(top, bottom, windows);
  const __m256 smallestLanes = _mm256_set1_ps(smallest);
  __m256d low = _mm256_setzero_pd();
  __m256d high = _mm256_setzero_pd();
  __m256 refused = _mm256_setzero_ps();
  std::ptrdiff_t i = 0;
  for (; i + 8 <= windows; i += 8) {
    const __m256 v =
        windows8(windowSums8(top.s1 + i, bottom.s1 + i), windowSums8(top.s2 + i, bottom.s2 + i),
                 windowSums8(top.ss + i, bottom.ss + i), windowSums8(top.s12 + i, bottom.s12 + i));
    refused = _mm256_or_ps(refused, notLaneTerms(v, smallestLanes));
    low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
  }
  double tail = 0;
  const bool tailTaken = tailWindows8(top, bottom, i, windows, smallest, &tail);
  if (_mm256_movemask_ps(refused) != 0 || !tailTaken) {
    return ssimWindows8Reference(top, bottom, windows);
  }
  const __m256d lanes = _mm256_add_pd(low, high);
  return sumLanes(_mm_add_pd(_mm256_castpd256_pd128(lanes), _mm256_extractf128_pd(lanes, 1))) +
         tail;
}

__attribute__((target("avx2"))) void ssimBlocks16AVX2(const unsigned char* a,
                                                      const unsigned char* b, std::ptrdiff_t stride,
                                                      std::ptrdiff_t blocks, unsigned mask,
                                                      const SsimSums16& sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
  std::ptrdiff_t z = 0;
  for (; z + 4 <= blocks; z += 4) {
    if ((z & 4) == 0) prefetchNextBlockRow(a + 8 * z, b + 8 * z, stride);
    __m256i s1lo = zero, s1hi = zero, s2lo = zero, s2hi = zero;
    __m256i sslo = zero, sshi = zero, s12lo = zero, s12hi = zero;
    for (int line = 0; line < 4; ++line) {
      const __m256i x = _mm256_and_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * z + line * stride)), m);
      const __m256i y = _mm256_and_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 8 * z + line * stride)), m);
      // Per 128-bit lane: lo holds the lane's first block, hi its second.
      const __m256i xlo = _mm256_unpacklo_epi16(x, zero);
      const __m256i xhi = _mm256_unpackhi_epi16(x, zero);
      const __m256i ylo = _mm256_unpacklo_epi16(y, zero);
      const __m256i yhi = _mm256_unpackhi_epi16(y, zero);
      s1lo = _mm256_add_epi32(s1lo, xlo);
      s1hi = _mm256_add_epi32(s1hi, xhi);
      s2lo = _mm256_add_epi32(s2lo, ylo);
      s2hi = _mm256_add_epi32(s2hi, yhi);
      sslo =
          _mm256_add_epi64(sslo, _mm256_add_epi64(productPairs(xlo, xlo), productPairs(ylo, ylo)));
      sshi =
          _mm256_add_epi64(sshi, _mm256_add_epi64(productPairs(xhi, xhi), productPairs(yhi, yhi)));
      s12lo = _mm256_add_epi64(s12lo, productPairs(xlo, ylo));
      s12hi = _mm256_add_epi64(s12hi, productPairs(xhi, yhi));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.s1 + z), blocks32(s1lo, s1hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.s2 + z), blocks32(s2lo, s2hi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.ss + z), blocks64(sslo, sshi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums.s12 + z), blocks64(s12lo, s12hi));
  }
  ssimBlocks16Reference(a + 8 * z, b + 8 * z, stride, blocks - z, mask, from(sums, z));
}

__attribute__((target("avx2"))) float ssimWindows16AVX2(const SsimSums16& top,
                                                        const SsimSums16& bottom,
                                                        std::ptrdiff_t windows, int max) {
  const __m256i c1 = _mm256_set1_epi64x(static_cast<std::int64_t>(.01 * .01 * max * max * 64 + .5));
  const __m256i c2 =
      _mm256_set1_epi64x(static_cast<std::int64_t>(.03 * .03 * max * max * 64 * 63 + .5));
  float sum = 0;
  alignas(16) float terms[4];
  std::ptrdiff_t i = 0;
  for (; i + 4 <= windows; i += 4) {
    const __m256i s1 = windowSums4x64(top.s1 + i, bottom.s1 + i);
    const __m256i s2 = windowSums4x64(top.s2 + i, bottom.s2 + i);
    const __m256i ss = windowSums4x64(top.ss + i, bottom.ss + i);
    const __m256i s12 = windowSums4x64(top.s12 + i, bottom.s12 + i);
    // s1 and s2 are below 2^22: their products are pmuludq's.
    const __m256i product = _mm256_mul_epu32(s1, s2);
    const __m256i squares = _mm256_add_epi64(_mm256_mul_epu32(s1, s1), _mm256_mul_epu32(s2, s2));
    const __m256i vars = _mm256_sub_epi64(_mm256_slli_epi64(ss, 6), squares);
    const __m256i covar = _mm256_sub_epi64(_mm256_slli_epi64(s12, 6), product);
    const __m128 n1 = exactFloats(_mm256_add_epi64(_mm256_slli_epi64(product, 1), c1));
    const __m128 n2 = exactFloats(_mm256_add_epi64(_mm256_slli_epi64(covar, 1), c2));
    const __m128 d1 = exactFloats(_mm256_add_epi64(squares, c1));
    const __m128 d2 = exactFloats(_mm256_add_epi64(vars, c2));
    _mm_store_ps(terms, _mm_div_ps(_mm_mul_ps(n1, n2), _mm_mul_ps(d1, d2)));
    sum += terms[0];
    sum += terms[1];
    sum += terms[2];
    sum += terms[3];
  }
  for (; i < windows; ++i) {
    sum += ssimWindow16(top.s1[i] + top.s1[i + 1] + bottom.s1[i] + bottom.s1[i + 1],
                        top.s2[i] + top.s2[i + 1] + bottom.s2[i] + bottom.s2[i + 1],
                        top.ss[i] + top.ss[i + 1] + bottom.ss[i] + bottom.ss[i + 1],
                        top.s12[i] + top.s12[i + 1] + bottom.s12[i] + bottom.s12[i + 1], max);
  }
  return sum;
}

}  // namespace frames

// SIMD colour rows for x86, each function with its own target attribute. A
// pixel's channel is computed in 32 bits exactly as the reference computes it:
// the luma product and the chroma pair's products (pmaddwd of 16-bit (U, V)
// pairs with the channel's two coefficients) plus the bias, shifted and
// clamped by the saturating packs.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "rows/color_row.h"

namespace frames {
namespace {

// pshufb masks that interleave 16 R, 16 G and 16 B bytes into 48 bytes of
// RGB24: kInterleave[block][channel] puts channel's bytes into output bytes
// 16 block .. 16 block + 15 and zeroes the others (-128). Both 128-bit lanes
// alike, for vpshufb.
struct InterleaveMasks {
  // finish32 reads these with _mm256_load_si256, which faults on an address that is not a multiple
  // of 32. Each mask is 32 bytes long, so aligning the array aligns every mask in it.
  alignas(32) signed char mask[3][3][32];
};

// Works backwards from each output byte: byte % 3 is its channel and byte / 3 its pixel. Output
// byte 16, the first of block 1, has 16 % 3 = 1 and 16 / 3 = 5, the green of pixel 5, so the green
// mask holds 5 there and the other two hold -128. Exactly one channel claims each byte, which is
// what lets finish16 and finish32 merge the three shuffles with a plain OR.
constexpr InterleaveMasks makeInterleaveMasks() {
  InterleaveMasks masks{};
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 32; ++k) {
        // k % 16 repeats the 16 entries for the upper lane, since vpshufb can only index bytes of
        // its own lane. finish16 loads just the first 16.
        const int byte = 16 * block + k % 16;
        masks.mask[block][channel][k] =
            static_cast<signed char>(byte % 3 == channel ? byte / 3 : -128);
      }
    }
  }
  return masks;
}

constexpr InterleaveMasks kInterleave = makeInterleaveMasks();

// A channel's pair of chroma factors, as the low and high halves of a 32-bit lane.
inline std::int32_t pairOf(const std::int16_t (&pair)[2]) {
  // The casts to unsigned 16 bits stop a negative first factor from spreading its sign into the
  // second one's half: the pair (-1, 2) becomes 0x0002FFFF.
  return static_cast<std::int32_t>(static_cast<std::uint16_t>(pair[0]) |
                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(pair[1]))
                                       << 16);
}

// ---- SSSE3: 16 pixels, luma as four vectors of four 32-bit values, chroma as
// two vectors of four (U, V) 16-bit pairs.

struct Coefficients128 {
  __m128i y;
  // One vector per output channel. The U factor is in the low half of each lane and the V factor
  // in the high half, the same order as the samples in the uv vectors; pmaddwd would multiply the
  // wrong pairs if one changed without the other.
  __m128i chroma[3];
  __m128i bias[3];
  __m128i shift;
};

// Spreads the factors over whole vectors once per line, before the pixel loop. The target
// attribute here and on the other helpers matches that of the rows calling them, because the
// compiler refuses to inline an always_inline function into a caller that lacks its target.
__attribute__((target("ssse3"), always_inline)) inline Coefficients128 load128(const YuvToRgb& m) {
  Coefficients128 c;
  // Only the low half of a lane matters: a widened luma value has zero in its high half, so
  // pmaddwd yields luma times this factor and nothing else. The factor is read as a signed 16-bit
  // number, so it must not exceed 32767.
  c.y = _mm_set1_epi32(static_cast<std::uint16_t>(m.y));
  for (int channel = 0; channel < 3; ++channel) {
    c.chroma[channel] = _mm_set1_epi32(pairOf(m.chroma[channel]));
    c.bias[channel] = _mm_set1_epi32(m.bias[channel]);
  }
  // _mm_sra_epi32 takes one count for all lanes from the low 64 bits of a vector.
  c.shift = _mm_cvtsi32_si128(m.shift);
  return c;
}

// Shifts, clamps and interleaves the sums of 16 pixels (value[channel][j]:
// pixels 4 j to 4 j + 3) into 48 bytes of RGB24.
__attribute__((target("ssse3"), always_inline)) inline void finish16(const Coefficients128& c,
                                                                     __m128i (&value)[3][4],
                                                                     unsigned char* rgb) {
  __m128i bytes[3];
  for (int channel = 0; channel < 3; ++channel) {
    for (int j = 0; j < 4; ++j) value[channel][j] = _mm_sra_epi32(value[channel][j], c.shift);
    // The two saturating packs together equal a clamp to 0..255. The first limits to the signed
    // 16-bit range, the second to a byte: 40000 becomes 32767 and then 255, and -5 stays -5 and
    // then becomes 0. Both keep the pixels in order, so byte i of the result is pixel i, as the
    // interleave masks expect.
    bytes[channel] = _mm_packus_epi16(_mm_packs_epi32(value[channel][0], value[channel][1]),
                                      _mm_packs_epi32(value[channel][2], value[channel][3]));
  }
  // The three stores cover exactly 48 bytes, so nothing past the sixteenth pixel is written, even
  // when the step ends the line.
  for (int block = 0; block < 3; ++block) {
    __m128i out = _mm_setzero_si128();
    for (int channel = 0; channel < 3; ++channel) {
      const __m128i mask =
          _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.mask[block][channel]));
      out = _mm_or_si128(out, _mm_shuffle_epi8(bytes[channel], mask));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16 * block), out);
  }
}

// 16 pixels from luma and the (U, V) pairs of their 8 chroma samples.
__attribute__((target("ssse3"), always_inline)) inline void store16(const Coefficients128& c,
                                                                    const __m128i (&luma)[4],
                                                                    const __m128i (&uv)[2],
                                                                    unsigned char* rgb) {
  __m128i yTerm[4];
  // The luma products do not depend on the channel, so they are made once, outside the channel
  // loop.
  for (int j = 0; j < 4; ++j) yTerm[j] = _mm_madd_epi16(luma[j], c.y);
  __m128i value[3][4];
  for (int channel = 0; channel < 3; ++channel) {
    for (int k = 0; k < 2; ++k) {
      // Adding the bias here costs one addition for every two pixels instead of one for each.
      // Terms t0 to t3 then unpack to t0 t0 t1 t1 for the first four pixels and t2 t2 t3 t3 for
      // the next four, the same pairing as x / 2 in the reference.
      const __m128i term = _mm_add_epi32(_mm_madd_epi16(uv[k], c.chroma[channel]), c.bias[channel]);
      // Each chroma term serves two pixels.
      value[channel][2 * k] = _mm_add_epi32(_mm_unpacklo_epi32(term, term), yTerm[2 * k]);
      value[channel][2 * k + 1] = _mm_add_epi32(_mm_unpackhi_epi32(term, term), yTerm[2 * k + 1]);
    }
  }
  finish16(c, value, rgb);
}

// 16 pixels from luma and the (U, V) pairs of each pixel.
__attribute__((target("ssse3"), always_inline)) inline void store16Full(const Coefficients128& c,
                                                                        const __m128i (&luma)[4],
                                                                        const __m128i (&uv)[4],
                                                                        unsigned char* rgb) {
  __m128i value[3][4];
  for (int j = 0; j < 4; ++j) {
    const __m128i yTerm = _mm_madd_epi16(luma[j], c.y);
    for (int channel = 0; channel < 3; ++channel) {
      // The additions run in another order than in storePixel, but an integer sum does not depend
      // on the order, so the results agree bit for bit.
      value[channel][j] = _mm_add_epi32(
          _mm_add_epi32(_mm_madd_epi16(uv[j], c.chroma[channel]), c.bias[channel]), yTerm);
    }
  }
  finish16(c, value, rgb);
}

// Sixteen luma bytes as four vectors of 32-bit values.
__attribute__((target("ssse3"), always_inline)) inline void widenLuma8(__m128i bytes,
                                                                       __m128i (&luma)[4]) {
  // Interleaving with zero twice widens each byte to 32 bits without sign. The zero high half of
  // each lane is what store16 relies on when it multiplies with pmaddwd.
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  luma[0] = _mm_unpacklo_epi16(low, zero);
  luma[1] = _mm_unpackhi_epi16(low, zero);
  luma[2] = _mm_unpacklo_epi16(high, zero);
  luma[3] = _mm_unpackhi_epi16(high, zero);
}

// Eight interleaved (U, V) byte pairs as two vectors of 16-bit pairs.
__attribute__((target("ssse3"), always_inline)) inline void widenPairs8(__m128i pairs,
                                                                        __m128i (&uv)[2]) {
  const __m128i zero = _mm_setzero_si128();
  // The first vector gets pairs 0 to 3, for pixels 0 to 7, and the second pairs 4 to 7, for pixels
  // 8 to 15. store16 counts on this split.
  uv[0] = _mm_unpacklo_epi8(pairs, zero);
  uv[1] = _mm_unpackhi_epi8(pairs, zero);
}

// Only changes the pointer's type. The loads used with it are the unaligned and the 8-byte ones,
// so p may be any address.
inline const __m128i* at128(const unsigned char* p) { return reinterpret_cast<const __m128i*>(p); }

// ---- AVX2: 32 pixels, luma as four vectors of eight 32-bit values, chroma
// as two vectors of eight (U, V) 16-bit pairs, each in pixel order across
// both lanes.

struct Coefficients256 {
  __m256i y;
  __m256i chroma[3];
  __m256i bias[3];
  // Stays 128 bits wide because _mm256_sra_epi32 takes its count from an xmm register.
  __m128i shift;
};

// Lays out each 32-bit lane as load128 does, over eight lanes instead of four, so the same limits
// on the factors hold.
__attribute__((target("avx2"), always_inline)) inline Coefficients256 load256(const YuvToRgb& m) {
  Coefficients256 c;
  c.y = _mm256_set1_epi32(static_cast<std::uint16_t>(m.y));
  for (int channel = 0; channel < 3; ++channel) {
    c.chroma[channel] = _mm256_set1_epi32(pairOf(m.chroma[channel]));
    c.bias[channel] = _mm256_set1_epi32(m.bias[channel]);
  }
  c.shift = _mm_cvtsi32_si128(m.shift);
  return c;
}

// Shifts, clamps and interleaves the sums of 32 pixels (value[channel][j]:
// pixels 8 j to 8 j + 7) into 96 bytes of RGB24.
__attribute__((target("avx2"), always_inline)) inline void finish32(const Coefficients256& c,
                                                                    __m256i (&value)[3][4],
                                                                    unsigned char* rgb) {
  // The packs work within lanes and leave 4-pixel groups in the order
  // 0 2 4 6 1 3 5 7; this puts them back.
  const __m256i unscramble = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i bytes[3];
  for (int channel = 0; channel < 3; ++channel) {
    for (int j = 0; j < 4; ++j) value[channel][j] = _mm256_sra_epi32(value[channel][j], c.shift);
    // Saturates in two stages like finish16, but each pack takes its input lane by lane, which is
    // why the result needs reordering.
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packs_epi32(value[channel][0], value[channel][1]),
                            _mm256_packs_epi32(value[channel][2], value[channel][3]));
    // Before this, lane 0 holds pixels 0-3, 8-11, 16-19 and 24-27, and lane 1 the groups between
    // them. The shuffles below cannot cross lanes, so lane 0 must hold exactly pixels 0 to 15 by
    // then.
    bytes[channel] = _mm256_permutevar8x32_epi32(packed, unscramble);
  }
  // Lane 0 holds pixels 0..15, lane 1 16..31, so block b's lanes are output
  // bytes 16 b.. and 48 + 16 b..: stored as [0 | 1], [2 | 0'], [1' | 2'].
  __m256i out[3];
  for (int block = 0; block < 3; ++block) {
    out[block] = _mm256_setzero_si256();
    for (int channel = 0; channel < 3; ++channel) {
      const __m256i mask =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleave.mask[block][channel]));
      out[block] = _mm256_or_si256(out[block], _mm256_shuffle_epi8(bytes[channel], mask));
    }
  }
  __m256i* to = reinterpret_cast<__m256i*>(rgb);
  // Selector 0x20 joins the low lanes of both operands, 0x30 the low lane of the first with the
  // high lane of the second, and 0x31 both high lanes. The stores therefore write bytes 0-31,
  // 32-63 and 64-95, with the second one spanning the end of pixel 15 and the start of pixel 16.
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(out[0], out[1], 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(out[2], out[0], 0x30));
  _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(out[1], out[2], 0x31));
}

// 32 pixels from luma and the (U, V) pairs of their 16 chroma samples.
__attribute__((target("avx2"), always_inline)) inline void store32(const Coefficients256& c,
                                                                   const __m256i (&luma)[4],
                                                                   const __m256i (&uv)[2],
                                                                   unsigned char* rgb) {
  // Chroma terms 0..3 to pixels 0..7 and 4..7 to 8..15, each twice.
  const __m256i firstHalf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i secondHalf = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  __m256i yTerm[4];
  for (int j = 0; j < 4; ++j) yTerm[j] = _mm256_madd_epi16(luma[j], c.y);
  __m256i value[3][4];
  for (int channel = 0; channel < 3; ++channel) {
    for (int k = 0; k < 2; ++k) {
      const __m256i term =
          _mm256_add_epi32(_mm256_madd_epi16(uv[k], c.chroma[channel]), c.bias[channel]);
      // A permute across lanes is needed here: the 256-bit unpack that mirrors store16 would work
      // within lanes and give terms 0 0 1 1 4 4 5 5, putting chroma on the wrong pixels.
      value[channel][2 * k] =
          _mm256_add_epi32(_mm256_permutevar8x32_epi32(term, firstHalf), yTerm[2 * k]);
      value[channel][2 * k + 1] =
          _mm256_add_epi32(_mm256_permutevar8x32_epi32(term, secondHalf), yTerm[2 * k + 1]);
    }
  }
  finish32(c, value, rgb);
}

// 32 pixels from luma and the (U, V) pairs of each pixel.
__attribute__((target("avx2"), always_inline)) inline void store32Full(const Coefficients256& c,
                                                                       const __m256i (&luma)[4],
                                                                       const __m256i (&uv)[4],
                                                                       unsigned char* rgb) {
  __m256i value[3][4];
  for (int j = 0; j < 4; ++j) {
    const __m256i yTerm = _mm256_madd_epi16(luma[j], c.y);
    for (int channel = 0; channel < 3; ++channel) {
      // With a pair for every pixel, uv[j] and luma[j] cover the same eight pixels and no term has
      // to be doubled.
      value[channel][j] = _mm256_add_epi32(
          _mm256_add_epi32(_mm256_madd_epi16(uv[j], c.chroma[channel]), c.bias[channel]), yTerm);
    }
  }
  finish32(c, value, rgb);
}

// Unlike its SSSE3 namesake this one takes a pointer and reads 32 bytes in four loads of 8. The
// widening load result spans both lanes in pixel order, as finish32 requires.
__attribute__((target("avx2"), always_inline)) inline void widenLuma8(const unsigned char* y,
                                                                      __m256i (&luma)[4]) {
  for (int j = 0; j < 4; ++j) {
    luma[j] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(at128(y + 8 * j)));
  }
}

}  // namespace

// Whole steps of 16 go through SIMD and the rest through the reference. At width 40 the loop
// handles pixels 0 to 31 and the reference the last 8; below 16 the reference does the entire
// line.
__attribute__((target("ssse3"))) void planar8RowSSSE3(const unsigned char* y,
                                                      const unsigned char* u,
                                                      const unsigned char* v, unsigned char* rgb,
                                                      const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients128 c = load128(m);
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i luma[4];
    __m128i uv[2];
    widenLuma8(_mm_loadu_si128(at128(y + x)), luma);
    // Sixteen pixels need 8 samples of each chroma plane, so only 8 bytes are loaded and the read
    // does not run past the step's own samples. Interleaving U first gives the pair order of
    // pairOf.
    widenPairs8(
        _mm_unpacklo_epi8(_mm_loadl_epi64(at128(u + x / 2)), _mm_loadl_epi64(at128(v + x / 2))),
        uv);
    store16(c, luma, uv, rgb + 3 * x);
  }
  // x is a multiple of 16 and so even: the tail starts on a chroma boundary, and the reference,
  // counting again from 0, pairs pixels and chroma as it would within the full line.
  planar8RowReference(y + x, u + x / 2, v + x / 2, rgb + 3 * x, m, width - x);
}

__attribute__((target("ssse3"))) void semiPlanar8RowSSSE3(const unsigned char* y,
                                                          const unsigned char* uv,
                                                          unsigned char* rgb, const YuvToRgb& m,
                                                          std::ptrdiff_t width) {
  const Coefficients128 c = load128(m);
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i luma[4];
    __m128i pairs[2];
    widenLuma8(_mm_loadu_si128(at128(y + x)), luma);
    // The plane already holds U and V bytes alternately, so 16 bytes are the 8 pairs of this step.
    // The pair of an even pixel x begins at byte 2 (x / 2) = x, hence uv + x here and in the tail.
    widenPairs8(_mm_loadu_si128(at128(uv + x)), pairs);
    store16(c, luma, pairs, rgb + 3 * x);
  }
  semiPlanar8RowReference(y + x, uv + x, rgb + 3 * x, m, width - x);
}

__attribute__((target("ssse3"))) void planar16RowSSSE3(const unsigned char* y,
                                                       const unsigned char* u,
                                                       const unsigned char* v, unsigned char* rgb,
                                                       const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients128 c = load128(m);
  // Clears the bits above the sample: at depth 10 the mask is 0x3FF. pmaddwd reads samples as
  // signed, so a 16-bit sample of 32768 or more would turn negative; that is why maxDepth keeps
  // deeper formats off this row.
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i low = _mm_and_si128(_mm_loadu_si128(at128(y + 2 * x)), mask);
    const __m128i high = _mm_and_si128(_mm_loadu_si128(at128(y + 2 * x + 16)), mask);
    const __m128i luma[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                             _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
    // Chroma word x / 2 is at byte x.
    const __m128i us = _mm_and_si128(_mm_loadu_si128(at128(u + x)), mask);
    const __m128i vs = _mm_and_si128(_mm_loadu_si128(at128(v + x)), mask);
    // U lands in the low half of each 32-bit pair and V in the high half, matching the factors.
    const __m128i uv[2] = {_mm_unpacklo_epi16(us, vs), _mm_unpackhi_epi16(us, vs)};
    store16(c, luma, uv, rgb + 3 * x);
  }
  // Luma advances two bytes a pixel, while halved chroma advances one, so the offsets differ:
  // after 32 pixels y moves by 64 bytes and u and v by 32.
  planar16RowReference(y + 2 * x, u + x, v + x, rgb + 3 * x, m, width - x);
}

__attribute__((target("ssse3"))) void planar16FullRowSSSE3(const unsigned char* y,
                                                           const unsigned char* u,
                                                           const unsigned char* v,
                                                           unsigned char* rgb, const YuvToRgb& m,
                                                           std::ptrdiff_t width) {
  const Coefficients128 c = load128(m);
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i luma[4];
    __m128i uv[4];
    // Each turn loads 8 pixels from all three planes and fills two entries of luma and uv, so that
    // luma[j] and uv[j] describe the same four pixels.
    for (int k = 0; k < 2; ++k) {
      const __m128i ys = _mm_and_si128(_mm_loadu_si128(at128(y + 2 * x + 16 * k)), mask);
      const __m128i us = _mm_and_si128(_mm_loadu_si128(at128(u + 2 * x + 16 * k)), mask);
      const __m128i vs = _mm_and_si128(_mm_loadu_si128(at128(v + 2 * x + 16 * k)), mask);
      luma[2 * k] = _mm_unpacklo_epi16(ys, zero);
      luma[2 * k + 1] = _mm_unpackhi_epi16(ys, zero);
      uv[2 * k] = _mm_unpacklo_epi16(us, vs);
      uv[2 * k + 1] = _mm_unpackhi_epi16(us, vs);
    }
    store16Full(c, luma, uv, rgb + 3 * x);
  }
  // Chroma is as wide as luma here, so all three planes move by 2 x bytes.
  planar16FullRowReference(y + 2 * x, u + 2 * x, v + 2 * x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void planar8RowAVX2(const unsigned char* y, const unsigned char* u,
                                                    const unsigned char* v, unsigned char* rgb,
                                                    const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients256 c = load256(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    widenLuma8(y + x, luma);
    const __m128i us = _mm_loadu_si128(at128(u + x / 2));
    const __m128i vs = _mm_loadu_si128(at128(v + x / 2));
    // Interleaves in 128 bits first and widens afterwards. The widening crosses lanes and so keeps
    // the pairs in pixel order, which a 256-bit unpack would not.
    const __m256i uv[2] = {_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(us, vs)),
                           _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(us, vs))};
    store32(c, luma, uv, rgb + 3 * x);
  }
  // Up to 31 pixels are left for the reference.
  planar8RowReference(y + x, u + x / 2, v + x / 2, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void semiPlanar8RowAVX2(const unsigned char* y,
                                                        const unsigned char* uv, unsigned char* rgb,
                                                        const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients256 c = load256(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    widenLuma8(y + x, luma);
    // The two loads take the 16 pairs of 32 pixels, pairs 0 to 7 and then 8 to 15, the halves
    // store32 expects in uv[0] and uv[1].
    const __m256i pairs[2] = {_mm256_cvtepu8_epi16(_mm_loadu_si128(at128(uv + x))),
                              _mm256_cvtepu8_epi16(_mm_loadu_si128(at128(uv + x + 16)))};
    store32(c, luma, pairs, rgb + 3 * x);
  }
  semiPlanar8RowReference(y + x, uv + x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void planar16RowAVX2(const unsigned char* y, const unsigned char* u,
                                                     const unsigned char* v, unsigned char* rgb,
                                                     const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients256 c = load256(m);
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    for (int j = 0; j < 4; ++j) {
      // The mask is applied to eight words before they widen, leaving each value alone in its
      // 32-bit lane with a zero high half.
      luma[j] =
          _mm256_cvtepu16_epi32(_mm_and_si128(_mm_loadu_si128(at128(y + 2 * x + 16 * j)), mask));
    }
    __m256i uv[2];
    for (int k = 0; k < 2; ++k) {
      // Chroma words x / 2 + 8 k on, at byte x + 16 k.
      const __m128i us = _mm_and_si128(_mm_loadu_si128(at128(u + x + 16 * k)), mask);
      const __m128i vs = _mm_and_si128(_mm_loadu_si128(at128(v + x + 16 * k)), mask);
      // _mm256_setr_m128i puts its first argument in the low lane, so pairs 0 to 3 come before 4
      // to 7 and the order runs on across the lanes.
      uv[k] = _mm256_setr_m128i(_mm_unpacklo_epi16(us, vs), _mm_unpackhi_epi16(us, vs));
    }
    store32(c, luma, uv, rgb + 3 * x);
  }
  planar16RowReference(y + 2 * x, u + x, v + x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void planar16FullRowAVX2(const unsigned char* y,
                                                         const unsigned char* u,
                                                         const unsigned char* v, unsigned char* rgb,
                                                         const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients256 c = load256(m);
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    __m256i uv[4];
    for (int j = 0; j < 4; ++j) {
      // Pixels 8 j to 8 j + 7, at byte 2 x + 16 j of each plane.
      const std::ptrdiff_t at = 2 * x + 16 * j;
      luma[j] = _mm256_cvtepu16_epi32(_mm_and_si128(_mm_loadu_si128(at128(y + at)), mask));
      const __m128i us = _mm_and_si128(_mm_loadu_si128(at128(u + at)), mask);
      const __m128i vs = _mm_and_si128(_mm_loadu_si128(at128(v + at)), mask);
      // Joins the two unpacked halves so that pair i of uv[j] belongs to value i of luma[j];
      // store32Full adds their products lane by lane.
      uv[j] = _mm256_setr_m128i(_mm_unpacklo_epi16(us, vs), _mm_unpackhi_epi16(us, vs));
    }
    store32Full(c, luma, uv, rgb + 3 * x);
  }
  planar16FullRowReference(y + 2 * x, u + 2 * x, v + 2 * x, rgb + 3 * x, m, width - x);
}

}  // namespace frames

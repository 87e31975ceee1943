// SIMD colour rows for x86, each function with its own target attribute. A
// pixel's channel is computed in 32 bits exactly as the reference computes it:
// the luma product and the chroma pair's products (pmaddwd of 16-bit (U, V)
// pairs with the channel's two coefficients) plus the bias, shifted and
// clamped by the saturating packs. The AVX2 8-bit rows take the same sum
// times 8, which spares them the shift and the moving of chroma terms (see
// Exact8).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "rows/color_row.h"

namespace frames {
namespace {

// Where each of a 16-byte lane's 16 pixels sits among its bytes.
struct LaneOrder {
  int position[16];
};

// Pixel j at byte j.
constexpr LaneOrder inOrder() {
  LaneOrder order{};
  for (int j = 0; j < 16; ++j) order.position[j] = j;
  return order;
}

// The order the exact 8-bit rows leave a planar line in (see planarLuma):
// pixel 4 a + 2 b + c at byte 8 b + 2 a + c.
constexpr LaneOrder byClass() {
  LaneOrder order{};
  for (int j = 0; j < 16; ++j) order.position[j] = 8 * (j / 2 % 2) + 2 * (j / 4) + j % 2;
  return order;
}

// pshufb masks that interleave 16 R, 16 G and 16 B bytes, each channel's
// pixels in `order`, into 48 bytes of RGB24: mask[block][channel] puts
// channel's bytes into output bytes 16 block .. 16 block + 15 and zeroes the
// others (-128). Both 128-bit lanes alike, for vpshufb.
struct InterleaveMasks {
  alignas(32) signed char mask[3][3][32];
};

constexpr InterleaveMasks makeInterleaveMasks(const LaneOrder& order) {
  InterleaveMasks masks{};
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 32; ++k) {
        const int byte = 16 * block + k % 16;
        masks.mask[block][channel][k] =
            static_cast<signed char>(byte % 3 == channel ? order.position[byte / 3] : -128);
      }
    }
  }
  return masks;
}

constexpr InterleaveMasks kInterleave = makeInterleaveMasks(inOrder());

// The same for lanes that hold pixels 0..15 in order as three vectors of two
// channels' halves: RG0 (R then G of pixels 0..7), RG1 (of 8..15) and B
// (pixels 0..15). mask[block][source] takes from RG0, RG1, B; block 0 needs
// no RG1, block 2 no RG0.
struct PairedMasks {
  alignas(32) signed char mask[3][3][32];
};

constexpr PairedMasks makePairedMasks() {
  PairedMasks masks{};
  for (int block = 0; block < 3; ++block) {
    for (int k = 0; k < 32; ++k) {
      const int byte = 16 * block + k % 16;
      const int pixel = byte / 3;
      const int channel = byte % 3;
      const int source = channel == 2 ? 2 : pixel / 8;
      const int at = channel == 2 ? pixel : 8 * channel + pixel % 8;
      for (int s = 0; s < 3; ++s) {
        masks.mask[block][s][k] = static_cast<signed char>(s == source ? at : -128);
      }
    }
  }
  return masks;
}

constexpr PairedMasks kPaired = makePairedMasks();
constexpr InterleaveMasks kInterleaveByClass = makeInterleaveMasks(byClass());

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

// load256Deep's bias for samples moved down by 2^15 (see there).
__attribute__((target("ssse3"), always_inline)) inline Coefficients128 load128Deep(
    const YuvToRgb& m) {
  Coefficients128 c = load128(m);
  for (int channel = 0; channel < 3; ++channel) {
    const std::int64_t bias =
        m.bias[channel] + std::int64_t{32768} * (m.y + m.chroma[channel][0] + m.chroma[channel][1]);
    c.bias[channel] = _mm_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(bias)));
  }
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

// For samples moved down by 2^15 into pmaddwd's signed words (s ^ 0x8000 is
// s - 2^15 for every 16-bit s): the bias takes back 2^15 (y + cu + cv). The
// lanes' adds wrap, so the sum is the reference's modulo 2^32, and the
// reference's sum fits in 32 bits (see storePixel), so it is that sum.
// Coefficients stay below 2^15, so no pmaddwd pair overflows.
__attribute__((target("avx2"), always_inline)) inline Coefficients256 load256Deep(
    const YuvToRgb& m) {
  Coefficients256 c = load256(m);
  for (int channel = 0; channel < 3; ++channel) {
    const std::int64_t bias =
        m.bias[channel] + std::int64_t{32768} * (m.y + m.chroma[channel][0] + m.chroma[channel][1]);
    c.bias[channel] =
        _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(bias)));
  }
  return c;
}

// Interleaves the bytes of 32 pixels (bytes[channel]: pixels 0..15 in lane
// 0, 16..31 in lane 1, each lane in masks' order) into 96 bytes of RGB24.
__attribute__((target("avx2"), always_inline)) inline void interleave32(
    const InterleaveMasks& masks, const __m256i (&bytes)[3], unsigned char* rgb) {
  // Block b's lanes are output bytes 16 b.. and 48 + 16 b..: stored as
  // [0 | 1], [2 | 0'], [1' | 2'].
  __m256i out[3];
  for (int block = 0; block < 3; ++block) {
    out[block] = _mm256_setzero_si256();
    for (int channel = 0; channel < 3; ++channel) {
      const __m256i mask =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.mask[block][channel]));
      out[block] = _mm256_or_si256(out[block], _mm256_shuffle_epi8(bytes[channel], mask));
    }
  }
  __m256i* to = reinterpret_cast<__m256i*>(rgb);
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(out[0], out[1], 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(out[2], out[0], 0x30));
  _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(out[1], out[2], 0x31));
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
    const __m256i packed =
        _mm256_packus_epi16(_mm256_packs_epi32(value[channel][0], value[channel][1]),
                            _mm256_packs_epi32(value[channel][2], value[channel][3]));
    bytes[channel] = _mm256_permutevar8x32_epi32(packed, unscramble);
  }
  interleave32(kInterleave, bytes, rgb);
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

// ---- AVX2, 8-bit samples. The reference's sum S = y Y + cu U + cv V + bias
// is taken 8 times, 8 S = (8 Y) y + ((8 U) cu + (8 V) cv + 8 bias), in 32-bit
// lanes: the luma product per pixel, the chroma term per chroma sample, one
// add per pixel and channel. At 8 bits the shift is 13, so the lane's high
// 16 bits are floor(S / 2^13), the reference's value exactly, and need no
// shift: two lanes' high halves are taken with one shift and one blend into
// 16-bit words, which packuswb clamps to bytes. |8 S| < 2^28, far inside 32
// bits. A pixel's two neighbours in a chroma block sit in the even and the
// odd word of one pmaddwd pair, so each chroma term serves both without
// being moved.

struct Exact8 {
  __m256i lumaLow;   // (y, 0): pmaddwd takes each pair's first word
  __m256i lumaHigh;  // (0, y): and its second
  __m256i chroma[3];
  __m256i bias[3];  // 8 x bias; |bias| < 2^24 at 8 bits
};

__attribute__((target("avx2"), always_inline)) inline Exact8 loadExact8(const YuvToRgb& m) {
  Exact8 c;
  const std::uint32_t y = static_cast<std::uint16_t>(m.y);
  c.lumaLow = _mm256_set1_epi32(static_cast<std::int32_t>(y));
  c.lumaHigh = _mm256_set1_epi32(static_cast<std::int32_t>(y << 16));
  for (int channel = 0; channel < 3; ++channel) {
    c.chroma[channel] = _mm256_set1_epi32(pairOf(m.chroma[channel]));
    c.bias[channel] = _mm256_set1_epi32(m.bias[channel] * 8);
  }
  return c;
}

// 32 pixels in four classes: luma[k] holds 8 x the luma products of class k
// in 32-bit lanes, classes 0 and 1 take the chroma terms of pairs 0, classes
// 2 and 3 those of pairs 1, lane for lane. term[channel][k]: 8 x the chroma
// part of the sum, bias included, for pairs k.
struct Pixels32 {
  __m256i luma[4];
};

__attribute__((target("avx2"), always_inline)) inline void chromaTerms(const Exact8& c,
                                                                       const __m256i (&pairs)[2],
                                                                       __m256i (&term)[3][2]) {
  for (int channel = 0; channel < 3; ++channel) {
    for (int k = 0; k < 2; ++k) {
      term[channel][k] =
          _mm256_add_epi32(_mm256_madd_epi16(pairs[k], c.chroma[channel]), c.bias[channel]);
    }
  }
}

// One channel of 32 pixels as bytes: classes 0 and 1 into the even and odd
// words of the first vector, 2 and 3 of the second, both packed with
// saturation (the clamp).
__attribute__((target("avx2"), always_inline)) inline __m256i channelBytes(
    const Pixels32& p, const __m256i (&term)[2]) {
  const __m256i first =
      _mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(p.luma[0], term[0]), 16),
                         _mm256_add_epi32(p.luma[1], term[0]), 0xaa);
  const __m256i second =
      _mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(p.luma[2], term[1]), 16),
                         _mm256_add_epi32(p.luma[3], term[1]), 0xaa);
  return _mm256_packus_epi16(first, second);
}

// The words of one channel of 32 pixels in order: first holds classes 0 and
// 1, second 2 and 3, in the even and odd words.
struct ChannelWords {
  __m256i first;
  __m256i second;
};

__attribute__((target("avx2"), always_inline)) inline ChannelWords channelWords(
    const Pixels32& p, const __m256i (&term)[2]) {
  return {_mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(p.luma[0], term[0]), 16),
                             _mm256_add_epi32(p.luma[1], term[0]), 0xaa),
          _mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(p.luma[2], term[1]), 16),
                             _mm256_add_epi32(p.luma[3], term[1]), 0xaa)};
}

__attribute__((target("avx2"), always_inline)) inline __m256i takePaired(const __m256i (&source)[3],
                                                                         int block, int s) {
  return _mm256_shuffle_epi8(
      source[s], _mm256_load_si256(reinterpret_cast<const __m256i*>(kPaired.mask[block][s])));
}

// 32 pixels whose first words are pixels 0..7 of each lane, second 8..15:
// R and G packed together, so that the first and last 16 bytes of each
// lane's output each take two vectors, not three.
__attribute__((target("avx2"), always_inline)) inline void storeExactInOrder32(
    const Pixels32& p, const __m256i (&term)[3][2], unsigned char* rgb) {
  const ChannelWords r = channelWords(p, term[0]);
  const ChannelWords g = channelWords(p, term[1]);
  const ChannelWords b = channelWords(p, term[2]);
  const __m256i source[3] = {_mm256_packus_epi16(r.first, g.first),
                             _mm256_packus_epi16(r.second, g.second),
                             _mm256_packus_epi16(b.first, b.second)};
  const __m256i out[3] = {
      _mm256_or_si256(takePaired(source, 0, 0), takePaired(source, 0, 2)),
      _mm256_or_si256(_mm256_or_si256(takePaired(source, 1, 0), takePaired(source, 1, 1)),
                      takePaired(source, 1, 2)),
      _mm256_or_si256(takePaired(source, 2, 1), takePaired(source, 2, 2))};
  __m256i* to = reinterpret_cast<__m256i*>(rgb);
  _mm256_storeu_si256(to, _mm256_permute2x128_si256(out[0], out[1], 0x20));
  _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(out[2], out[0], 0x30));
  _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(out[1], out[2], 0x31));
}

__attribute__((target("avx2"), always_inline)) inline void storeExact32(
    const InterleaveMasks& masks, const Pixels32& p, const __m256i (&term)[3][2],
    unsigned char* rgb) {
  const __m256i bytes[3] = {channelBytes(p, term[0]), channelBytes(p, term[1]),
                            channelBytes(p, term[2])};
  interleave32(masks, bytes, rgb);
}

// 32 bytes of a planar line's luma, lane L pixels 16 L + 4 a + b: class b is
// pixels 4 a + b. pmaddubsw widens the even or the odd bytes, times 8, and
// pmaddwd takes the first or the second of each pair of those words; the
// lanes then hold classes in the order of byClass().
__attribute__((target("avx2"), always_inline)) inline Pixels32 planarLuma(const Exact8& c,
                                                                          const unsigned char* y) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const __m256i even = _mm256_maddubs_epi16(bytes, _mm256_set1_epi16(8));
  const __m256i odd = _mm256_maddubs_epi16(bytes, _mm256_set1_epi16(8 << 8));
  Pixels32 p;
  p.luma[0] = _mm256_madd_epi16(even, c.lumaLow);
  p.luma[1] = _mm256_madd_epi16(odd, c.lumaLow);
  p.luma[2] = _mm256_madd_epi16(even, c.lumaHigh);
  p.luma[3] = _mm256_madd_epi16(odd, c.lumaHigh);
  return p;
}

// 16 (U, V) byte pairs, lane L samples 8 L + s, as the 16-bit pairs times 8
// that planarLuma's classes take: the even samples (pixels 4 a, 4 a + 1) and
// the odd ones (4 a + 2, 4 a + 3).
__attribute__((target("avx2"), always_inline)) inline void planarPairs(__m256i uv,
                                                                       __m256i (&pairs)[2]) {
  const __m256i even = _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0,
                                        -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i odd = _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1,
                                       2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  pairs[0] = _mm256_slli_epi16(_mm256_shuffle_epi8(uv, even), 3);
  pairs[1] = _mm256_slli_epi16(_mm256_shuffle_epi8(uv, odd), 3);
}

// The (U, V) byte pairs of planar chroma: samples 0..7 in lane 0, 8..15 in lane 1.
__attribute__((target("avx2"), always_inline)) inline __m256i planarChroma(const unsigned char* u,
                                                                           const unsigned char* v) {
  const __m128i us = _mm_loadu_si128(at128(u));
  const __m128i vs = _mm_loadu_si128(at128(v));
  return _mm256_setr_m128i(_mm_unpacklo_epi8(us, vs), _mm_unpackhi_epi8(us, vs));
}

// 32 pixels of 4-byte pairs, lumaFirst as Y0 C0 Y1 C1, else C0 Y0 C1 Y1.
// Each 16-bit word holds a luma byte and a chroma byte; pmaddubsw with 8 on
// one and 0 on the other gives 8 Y and the (8 U, 8 V) pairs in place. Lanes take pixels 0..7 and
// 16..23 (classes 0 and 1: even and odd pixels), then 8..15 and 24..31
// (classes 2 and 3), so the bytes come out in order.
__attribute__((target("avx2"), always_inline)) inline Pixels32 packedPixels(
    const Exact8& c, const unsigned char* pairs, bool lumaFirst, __m256i (&chroma)[2]) {
  const __m256i low = _mm256_set1_epi16(8);
  const __m256i high = _mm256_set1_epi16(8 << 8);
  Pixels32 p;
  for (int k = 0; k < 2; ++k) {
    const __m256i words = _mm256_loadu2_m128i(at128(pairs + 32 + 16 * k), at128(pairs + 16 * k));
    const __m256i luma = _mm256_maddubs_epi16(words, lumaFirst ? low : high);
    chroma[k] = _mm256_maddubs_epi16(words, lumaFirst ? high : low);
    p.luma[2 * k] = _mm256_madd_epi16(luma, c.lumaLow);
    p.luma[2 * k + 1] = _mm256_madd_epi16(luma, c.lumaHigh);
  }
  return p;
}

__attribute__((target("avx2"), always_inline)) inline void packed422AVX2(const unsigned char* pairs,
                                                                         unsigned char* rgb,
                                                                         const YuvToRgb& m,
                                                                         std::ptrdiff_t width,
                                                                         bool lumaFirst) {
  const Exact8 c = loadExact8(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i chroma[2];
    const Pixels32 p = packedPixels(c, pairs + 2 * x, lumaFirst, chroma);
    __m256i term[3][2];
    chromaTerms(c, chroma, term);
    storeExactInOrder32(p, term, rgb + 3 * x);
  }
  if (lumaFirst) {
    lumaFirst422RowReference(pairs + 2 * x, rgb + 3 * x, m, width - x);
  } else {
    chromaFirst422RowReference(pairs + 2 * x, rgb + 3 * x, m, width - x);
  }
}

// SSSE3: 16 pixels of 4-byte pairs split into 16 luma bytes and 8 (U, V)
// byte pairs for store16.
__attribute__((target("ssse3"), always_inline)) inline void packed422SSSE3(
    const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width,
    bool lumaFirst) {
  const Coefficients128 c = load128(m);
  const __m128i low = _mm_set1_epi16(0x00ff);
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(at128(pairs + 2 * x));
    const __m128i b = _mm_loadu_si128(at128(pairs + 2 * x + 16));
    const __m128i lows = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i highs = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    __m128i luma[4];
    __m128i uv[2];
    widenLuma8(lumaFirst ? lows : highs, luma);
    widenPairs8(lumaFirst ? highs : lows, uv);
    store16(c, luma, uv, rgb + 3 * x);
  }
  if (lumaFirst) {
    lumaFirst422RowReference(pairs + 2 * x, rgb + 3 * x, m, width - x);
  } else {
    chromaFirst422RowReference(pairs + 2 * x, rgb + 3 * x, m, width - x);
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

__attribute__((target("ssse3"))) void planar8PairRowSSSE3(const unsigned char* y0,
                                                          const unsigned char* y1,
                                                          const unsigned char* u,
                                                          const unsigned char* v,
                                                          unsigned char* rgb0, unsigned char* rgb1,
                                                          const YuvToRgb& m, std::ptrdiff_t width) {
  planar8RowSSSE3(y0, u, v, rgb0, m, width);
  planar8RowSSSE3(y1, u, v, rgb1, m, width);
}

__attribute__((target("ssse3"))) void lumaFirst422RowSSSE3(const unsigned char* pairs,
                                                           unsigned char* rgb, const YuvToRgb& m,
                                                           std::ptrdiff_t width) {
  packed422SSSE3(pairs, rgb, m, width, true);
}

__attribute__((target("ssse3"))) void chromaFirst422RowSSSE3(const unsigned char* pairs,
                                                             unsigned char* rgb, const YuvToRgb& m,
                                                             std::ptrdiff_t width) {
  packed422SSSE3(pairs, rgb, m, width, false);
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

__attribute__((target("ssse3"))) void semiPlanar16RowSSSE3(const unsigned char* y,
                                                           const unsigned char* uv,
                                                           unsigned char* rgb, const YuvToRgb& m,
                                                           std::ptrdiff_t width) {
  const Coefficients128 c = load128Deep(m);
  const __m128i shift = _mm_cvtsi32_si128(16 - m.depth);
  const __m128i down = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i zero = _mm_setzero_si128();
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i luma[4];
    __m128i pairs[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i ys =
          _mm_xor_si128(_mm_srl_epi16(_mm_loadu_si128(at128(y + 2 * x + 16 * k)), shift), down);
      luma[2 * k] = _mm_unpacklo_epi16(ys, zero);
      luma[2 * k + 1] = _mm_unpackhi_epi16(ys, zero);
      pairs[k] =
          _mm_xor_si128(_mm_srl_epi16(_mm_loadu_si128(at128(uv + 2 * x + 16 * k)), shift), down);
    }
    store16(c, luma, pairs, rgb + 3 * x);
  }
  semiPlanar16RowReference(y + 2 * x, uv + 2 * x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void planar8RowAVX2(const unsigned char* y, const unsigned char* u,
                                                    const unsigned char* v, unsigned char* rgb,
                                                    const YuvToRgb& m, std::ptrdiff_t width) {
  const Exact8 c = loadExact8(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i pairs[2];
    planarPairs(planarChroma(u + x / 2, v + x / 2), pairs);
    __m256i term[3][2];
    chromaTerms(c, pairs, term);
    storeExact32(kInterleaveByClass, planarLuma(c, y + x), term, rgb + 3 * x);
  }
  planar8RowReference(y + x, u + x / 2, v + x / 2, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void planar8PairRowAVX2(const unsigned char* y0,
                                                        const unsigned char* y1,
                                                        const unsigned char* u,
                                                        const unsigned char* v, unsigned char* rgb0,
                                                        unsigned char* rgb1, const YuvToRgb& m,
                                                        std::ptrdiff_t width) {
  const Exact8 c = loadExact8(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i pairs[2];
    planarPairs(planarChroma(u + x / 2, v + x / 2), pairs);
    __m256i term[3][2];
    chromaTerms(c, pairs, term);
    storeExact32(kInterleaveByClass, planarLuma(c, y0 + x), term, rgb0 + 3 * x);
    storeExact32(kInterleaveByClass, planarLuma(c, y1 + x), term, rgb1 + 3 * x);
  }
  planar8PairRowReference(y0 + x, y1 + x, u + x / 2, v + x / 2, rgb0 + 3 * x, rgb1 + 3 * x, m,
                          width - x);
}

__attribute__((target("avx2"))) void semiPlanar8RowAVX2(const unsigned char* y,
                                                        const unsigned char* uv, unsigned char* rgb,
                                                        const YuvToRgb& m, std::ptrdiff_t width) {
  const Exact8 c = loadExact8(m);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i pairs[2];
    planarPairs(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + x)), pairs);
    __m256i term[3][2];
    chromaTerms(c, pairs, term);
    storeExact32(kInterleaveByClass, planarLuma(c, y + x), term, rgb + 3 * x);
  }
  semiPlanar8RowReference(y + x, uv + x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void lumaFirst422RowAVX2(const unsigned char* pairs,
                                                         unsigned char* rgb, const YuvToRgb& m,
                                                         std::ptrdiff_t width) {
  packed422AVX2(pairs, rgb, m, width, true);
}

__attribute__((target("avx2"))) void chromaFirst422RowAVX2(const unsigned char* pairs,
                                                           unsigned char* rgb, const YuvToRgb& m,
                                                           std::ptrdiff_t width) {
  packed422AVX2(pairs, rgb, m, width, false);
}

__attribute__((target("avx2"))) void planar16RowAVX2(const unsigned char* y, const unsigned char* u,
                                                     const unsigned char* v, unsigned char* rgb,
                                                     const YuvToRgb& m, std::ptrdiff_t width) {
  const Coefficients256 c = load256Deep(m);
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  const __m128i down = _mm_set1_epi16(static_cast<short>(0x8000));
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    for (int j = 0; j < 4; ++j) {
      luma[j] = _mm256_cvtepu16_epi32(
          _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(y + 2 * x + 16 * j)), mask), down));
    }
    __m256i uv[2];
    for (int k = 0; k < 2; ++k) {
      // Chroma words x / 2 + 8 k on, at byte x + 16 k.
      const __m128i us =
          _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(u + x + 16 * k)), mask), down);
      const __m128i vs =
          _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(v + x + 16 * k)), mask), down);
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
  const Coefficients256 c = load256Deep(m);
  const __m128i mask = _mm_set1_epi16(static_cast<short>((1u << m.depth) - 1));
  const __m128i down = _mm_set1_epi16(static_cast<short>(0x8000));
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    __m256i uv[4];
    for (int j = 0; j < 4; ++j) {
      // Pixels 8 j to 8 j + 7, at byte 2 x + 16 j of each plane.
      const std::ptrdiff_t at = 2 * x + 16 * j;
      luma[j] = _mm256_cvtepu16_epi32(
          _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(y + at)), mask), down));
      const __m128i us = _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(u + at)), mask), down);
      const __m128i vs = _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(at128(v + at)), mask), down);
      uv[j] = _mm256_setr_m128i(_mm_unpacklo_epi16(us, vs), _mm_unpackhi_epi16(us, vs));
    }
    store32Full(c, luma, uv, rgb + 3 * x);
  }
  planar16FullRowReference(y + 2 * x, u + 2 * x, v + 2 * x, rgb + 3 * x, m, width - x);
}

__attribute__((target("avx2"))) void semiPlanar16RowAVX2(const unsigned char* y,
                                                         const unsigned char* uv,
                                                         unsigned char* rgb, const YuvToRgb& m,
                                                         std::ptrdiff_t width) {
  const Coefficients256 c = load256Deep(m);
  const __m128i shift = _mm_cvtsi32_si128(16 - m.depth);
  const __m256i down = _mm256_set1_epi16(static_cast<short>(0x8000));
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    for (int j = 0; j < 4; ++j) {
      const __m128i words = _mm_srl_epi16(_mm_loadu_si128(at128(y + 2 * x + 16 * j)), shift);
      luma[j] = _mm256_cvtepu16_epi32(_mm_xor_si128(words, _mm256_castsi256_si128(down)));
    }
    // The pairs are in place: chroma samples x / 2 + 8 k on, at byte 2 x + 32 k.
    __m256i pairs[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i words =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + 2 * x + 32 * k));
      pairs[k] = _mm256_xor_si256(_mm256_srl_epi16(words, shift), down);
    }
    store32(c, luma, pairs, rgb + 3 * x);
  }
  semiPlanar16RowReference(y + 2 * x, uv + 2 * x, rgb + 3 * x, m, width - x);
}

}  // namespace frames

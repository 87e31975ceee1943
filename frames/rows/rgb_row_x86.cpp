// SIMD rows for packed and planar 8-bit RGB on x86, each function with its
// own target attribute: byte shuffles built from the pixel's channel offsets.
#include <immintrin.h>

#include <cstddef>

#include "rows/rgb_row.h"

namespace frames {
namespace {

// The pshufb mask that takes four 4-byte pixels to their 12 bytes of RGB24,
// the top 4 bytes zero.
__attribute__((target("ssse3"))) __m128i rgb32Mask(RgbOrder order) {
  // Aligned to 16 bytes because _mm_load_si128 requires it.
  alignas(16) signed char mask[16];
  const int offsets[3] = {order.r, order.g, order.b};
  for (int i = 0; i < 16; ++i) {
    // Output byte i belongs to pixel i / 3 and channel i % 3. For bgra, with offsets 2, 1, 0, the
    // mask begins 2, 1, 0, 6, 5, 4 and ends its 12 entries with 14, 13, 12. An index of -128 has
    // the high bit set, which makes pshufb write a zero.
    mask[i] = static_cast<signed char>(i < 12 ? 4 * (i / 3) + offsets[i % 3] : -128);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

}  // namespace

// Shuffles four loads of 4 pixels down to 12 bytes each, then closes the gaps, so that 64 input
// bytes become exactly three 16-byte stores.
__attribute__((target("ssse3"))) void rgb32RowSSSE3(const unsigned char* in, unsigned char* rgb,
                                                    RgbOrder order, std::ptrdiff_t width) {
  const __m128i mask = rgb32Mask(order);
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const unsigned char* p = in + 4 * x;
    const __m128i s0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    const __m128i s1 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), mask);
    const __m128i s2 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), mask);
    const __m128i s3 =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), mask);
    unsigned char* out = rgb + 3 * x;
    // The 48 bytes are split as 12 of s0 and 4 of s1, then 8 of s1 and 8 of s2, then 4 of s2 and
    // 12 of s3. The OR works only because the mask and the byte shifts leave zeros wherever the
    // other operand has data.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(s0, _mm_slli_si128(s1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4)));
  }
  // Handles the last 0 to 15 pixels, or the whole row when it is narrower than 16.
  rgb32RowReference(in + 4 * x, rgb + 3 * x, order, width - x);
}

__attribute__((target("avx2"))) void rgb32RowAVX2(const unsigned char* in, unsigned char* rgb,
                                                  RgbOrder order, std::ptrdiff_t width) {
  const __m128i half = rgb32Mask(order);
  // vpshufb indexes each 128-bit half from that half's own start, so both halves take the same
  // mask.
  const __m256i mask = _mm256_broadcastsi128_si256(half);
  // Each lane's 12 bytes next to each other: 24 bytes at the bottom.
  const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::ptrdiff_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const unsigned char* p = in + 4 * x;
    unsigned char* out = rgb + 3 * x;
    __m256i t[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      // After the shuffle, 32-bit elements 3 and 7 hold only zeros. The permutation moves them to
      // the top, which leaves 24 bytes of pixels followed by 8 spare ones.
      t[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, mask), pack);
    }
    // Stores of 32 bytes 24 apart, each over the last one's 8 spare bytes;
    // the last one stops at the line's end.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), t[0]);
    // The stores must go in ascending order: t[0] leaves zeros at out + 24 to out + 31, which this
    // store replaces. In reverse they would wipe out pixels already written.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24), t[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 48), t[2]);
    // The last 24 bytes go out as 16 and 8, ending at out + 96 = 3 x 32, so nothing is written
    // past this step's pixels.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 72), _mm256_castsi256_si128(t[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 88), _mm256_extracti128_si256(t[3], 1));
  }
  rgb32RowReference(in + 4 * x, rgb + 3 * x, order, width - x);
}

// Turns 48 bytes into 48 a step. Since 16 is not a multiple of 3, some pixels straddle two blocks,
// so each output block is merged from shuffles of all three input blocks.
__attribute__((target("ssse3"))) void rgb24RowSSSE3(const unsigned char* in, unsigned char* rgb,
                                                    RgbOrder order, std::ptrdiff_t width) {
  // masks[block][source]: output block `block` of 16 bytes takes from input
  // block `source` (block - 1 .. block + 1) the bytes whose index lies in it.
  alignas(16) signed char bytes[3][3][16];
  const int offsets[3] = {order.r, order.g, order.b};
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < 16; ++i) {
      const int at = 16 * block + i;
      // The start of the pixel holding byte `at`, plus the offset of the channel due there. For
      // bgr24, at = 15 is the R of pixel 5, so from = 15 + 2 = 17: byte 1 of input block 1.
      const int from = at - at % 3 + offsets[at % 3];
      for (int source = 0; source < 3; ++source) {
        // from lies in 0..47, so exactly one source supplies the byte and the other two put a zero
        // there; this is what lets the pixel loop merge them with OR.
        bytes[block][source][i] = static_cast<signed char>(from / 16 == source ? from % 16 : -128);
      }
    }
  }
  // Loaded once ahead of the pixel loop, since the masks depend only on the order and not on x.
  __m128i masks[3][3];
  for (int block = 0; block < 3; ++block) {
    for (int source = 0; source < 3; ++source) {
      masks[block][source] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[block][source]));
    }
  }
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const unsigned char* p = in + 3 * x;
    const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    for (int block = 0; block < 3; ++block) {
      __m128i out = _mm_setzero_si128();
      for (int source = 0; source < 3; ++source) {
        out = _mm_or_si128(out, _mm_shuffle_epi8(v[source], masks[block][source]));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * x + 16 * block), out);
    }
  }
  rgb24RowReference(in + 3 * x, rgb + 3 * x, order, width - x);
}

// Interleaves 16 bytes of each plane into 48 bytes, with one mask for each pair of output block
// and channel.
__attribute__((target("ssse3"))) void rgbPlanarRowSSSE3(const unsigned char* r,
                                                        const unsigned char* g,
                                                        const unsigned char* b, unsigned char* rgb,
                                                        std::ptrdiff_t width) {
  alignas(16) signed char bytes[3][3][16];
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 16; ++i) {
        const int at = 16 * block + i;
        // Output byte `at` is channel at % 3 of pixel at / 3. Byte 0 of block 1 has at = 16, so it
        // takes g[5], while the r and b masks put zeros there.
        bytes[block][channel][i] = static_cast<signed char>(at % 3 == channel ? at / 3 : -128);
      }
    }
  }
  __m128i masks[3][3];
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      masks[block][channel] =
          _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[block][channel]));
    }
  }
  std::ptrdiff_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))};
    for (int block = 0; block < 3; ++block) {
      __m128i out = _mm_setzero_si128();
      for (int channel = 0; channel < 3; ++channel) {
        out = _mm_or_si128(out, _mm_shuffle_epi8(v[channel], masks[block][channel]));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * x + 16 * block), out);
    }
  }
  // The planes advance one byte a pixel and the output three, hence x and 3 * x.
  rgbPlanarRowReference(r + x, g + x, b + x, rgb + 3 * x, width - x);
}

}  // namespace frames

/*
 * Turns lines of YUV samples into RGB24 one pixel at a time and picks which set of row functions a
 * CPU runs. The row loops differ just in where they find a pixel's luma and chroma; the arithmetic
 * sits in storePixel. The SIMD rows hand the pixels left over after their last full step to these
 * loops, so a change to rounding or clamping here must be made there too, or the colour would
 * shift partway along a line.
 */
#include "rows/color_row.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace frames {
namespace {

// The formula of YuvToRgb for one pixel, in 32 bits as the SIMD rows compute
// it. The largest partial sum, BT.2020's blue from 16-bit limited-range
// samples at their maximum (luma 9539 x 65535 plus Cb 17546 x 65535), is
// 1.78 x 10^9, below 2^31.
inline void storePixel(const YuvToRgb& m, std::int32_t y, std::int32_t u, std::int32_t v,
                       unsigned char* rgb) {
  const std::int32_t luma = m.y * y;
  for (int channel = 0; channel < 3; ++channel) {
    const std::int32_t sum =
        luma + m.chroma[channel][0] * u + m.chroma[channel][1] * v + m.bias[channel];
    // The shift comes before the clamp and rounds down, so a slightly negative sum becomes -1 and
    // then 0, while one past the top stops at 255 instead of wrapping in the byte.
    rgb[channel] = static_cast<unsigned char>(std::clamp<std::int32_t>(sum >> m.shift, 0, 255));
  }
}

// Builds the word from single bytes, low byte first, so the data needs no alignment; index counts
// words, not bytes.
inline unsigned word(const unsigned char* bytes, std::ptrdiff_t index, unsigned mask) {
  return (bytes[2 * index] | unsigned{bytes[2 * index + 1]} << 8) & mask;
}

}  // namespace

void planar8RowReference(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                         unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) storePixel(m, y[x], u[x / 2], v[x / 2], rgb + 3 * x);
}

void semiPlanar8RowReference(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                             const YuvToRgb& m, std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    // Dividing first rounds x down to its pair: pixels 4 and 5 both read bytes 4 and 5 of uv.
    storePixel(m, y[x], uv[x / 2 * 2], uv[x / 2 * 2 + 1], rgb + 3 * x);
  }
}

void planar8PairRowReference(const unsigned char* y0, const unsigned char* y1,
                             const unsigned char* u, const unsigned char* v, unsigned char* rgb0,
                             unsigned char* rgb1, const YuvToRgb& m, std::ptrdiff_t width) {
  planar8RowReference(y0, u, v, rgb0, m, width);
  planar8RowReference(y1, u, v, rgb1, m, width);
}

void lumaFirst422RowReference(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                              std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    // Pixel 5 belongs to the pair at byte 8: its luma is byte 10, its chroma bytes 9 and 11.
    const unsigned char* pair = pairs + x / 2 * 4;
    storePixel(m, pairs[2 * x], pair[1], pair[3], rgb + 3 * x);
  }
}

void chromaFirst422RowReference(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                                std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    const unsigned char* pair = pairs + x / 2 * 4;
    storePixel(m, pairs[2 * x + 1], pair[0], pair[2], rgb + 3 * x);
  }
}

void planar16RowReference(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                          unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width) {
  // Depth 10 gives 0x3ff; depth 16 gives 0xffff, which keeps the whole word.
  const unsigned mask = (1u << m.depth) - 1;
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    storePixel(m, static_cast<std::int32_t>(word(y, x, mask)),
               static_cast<std::int32_t>(word(u, x / 2, mask)),
               static_cast<std::int32_t>(word(v, x / 2, mask)), rgb + 3 * x);
  }
}

void planar16FullRowReference(const unsigned char* y, const unsigned char* u,
                              const unsigned char* v, unsigned char* rgb, const YuvToRgb& m,
                              std::ptrdiff_t width) {
  const unsigned mask = (1u << m.depth) - 1;
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    storePixel(m, static_cast<std::int32_t>(word(y, x, mask)),
               static_cast<std::int32_t>(word(u, x, mask)),
               static_cast<std::int32_t>(word(v, x, mask)), rgb + 3 * x);
  }
}

void semiPlanar16RowReference(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                              const YuvToRgb& m, std::ptrdiff_t width) {
  // At depth 10 the shift is 6, so a stored 0xffc0 becomes 1023; no mask is needed, as the shift
  // drops the low bits.
  const int shift = 16 - m.depth;
  for (std::ptrdiff_t x = 0; x < width; ++x) {
    storePixel(m, static_cast<std::int32_t>(word(y, x, 0xffff) >> shift),
               static_cast<std::int32_t>(word(uv, x / 2 * 2, 0xffff) >> shift),
               static_cast<std::int32_t>(word(uv, x / 2 * 2 + 1, 0xffff) >> shift), rgb + 3 * x);
  }
}

const ColorRowKernel& selectColorRows(unsigned cpuFeatures) {
  for (const ColorRowKernel& kernel : kColorRowKernels) {
    // A set qualifies when no bit it needs is absent from cpuFeatures. The first match wins, so
    // table order decides, and the reference's needs of 0 match any CPU.
    if ((kernel.needs & ~cpuFeatures) == 0) return kernel;
  }
  return referenceColorRows();
}

const ColorRowKernel& referenceColorRows() {
  // Found by position, so a set added after the reference would be returned here instead.
  return kColorRowKernels[std::size(kColorRowKernels) - 1];
}

}  // namespace frames

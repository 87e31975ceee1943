/*
 * Copies the R, G and B bytes of each pixel, packed or planar, into RGB24 and picks a set of rows
 * by CPU features. The SIMD rows end with these loops, so both must produce the same bytes.
 */
#include "rows/rgb_row.h"

#include <iterator>

namespace frames {

void rgb32RowReference(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                       std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x, in += 4, rgb += 3) {
    // For bgra the order is {2, 1, 0} and the fourth byte is dropped.
    rgb[0] = in[order.r];
    rgb[1] = in[order.g];
    rgb[2] = in[order.b];
  }
}

void rgb24RowReference(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                       std::ptrdiff_t width) {
  // Output must not share the input's buffer when the order swaps channels: writing rgb[0] would
  // destroy in[0] before it is read.
  for (std::ptrdiff_t x = 0; x < width; ++x, in += 3, rgb += 3) {
    rgb[0] = in[order.r];
    rgb[1] = in[order.g];
    rgb[2] = in[order.b];
  }
}

void rgbPlanarRowReference(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                           unsigned char* rgb, std::ptrdiff_t width) {
  for (std::ptrdiff_t x = 0; x < width; ++x, rgb += 3) {
    rgb[0] = r[x];
    rgb[1] = g[x];
    rgb[2] = b[x];
  }
}

const RgbRowKernel& selectRgbRows(unsigned cpuFeatures) {
  for (const RgbRowKernel& kernel : kRgbRowKernels) {
    if ((kernel.needs & ~cpuFeatures) == 0) return kernel;
  }
  return referenceRgbRows();
}

// Relies on the reference staying last in the table.
const RgbRowKernel& referenceRgbRows() { return kRgbRowKernels[std::size(kRgbRowKernels) - 1]; }

}  // namespace frames

// Rows that rearrange packed 8-bit RGB into RGB24: a plain reference beside
// SIMD rows on x86. The byte offsets of R, G and B in a pixel are the row's
// arguments, so one row serves every order (bgra, argb, rgb0, 0bgr, ...).
#ifndef FRAMES_ROWS_RGB_ROW_H_
#define FRAMES_ROWS_RGB_ROW_H_

#include <cstddef>

namespace frames {

// The offsets of R, G and B within a pixel, each below the pixel's bytes.
struct RgbOrder {
  int r, g, b;
};

// Writes width RGB24 pixels from width pixels of 4 bytes (rgba, bgr0, ...).
using Rgb32RowFn = void (*)(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                            std::ptrdiff_t width);
// The same from pixels of 3 bytes (bgr24).
using Rgb24RowFn = Rgb32RowFn;
// Three 8-bit planes, one per channel (gbrp as r, g, b).
using RgbPlanarRowFn = void (*)(const unsigned char* r, const unsigned char* g,
                                const unsigned char* b, unsigned char* rgb, std::ptrdiff_t width);

void rgb32RowReference(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                       std::ptrdiff_t width);
void rgb24RowReference(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                       std::ptrdiff_t width);
void rgbPlanarRowReference(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                           unsigned char* rgb, std::ptrdiff_t width);

#if defined(YUV_X86_ROWS)
// 16 pixels a step with pshufb; the reference does the rest.
void rgb32RowSSSE3(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                   std::ptrdiff_t width);
void rgb24RowSSSE3(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                   std::ptrdiff_t width);
void rgbPlanarRowSSSE3(const unsigned char* r, const unsigned char* g, const unsigned char* b,
                       unsigned char* rgb, std::ptrdiff_t width);
// 32 pixels a step with vpshufb; the reference does the rest.
void rgb32RowAVX2(const unsigned char* in, unsigned char* rgb, RgbOrder order,
                  std::ptrdiff_t width);
#endif

struct RgbRowKernel {
  const char* name;
  unsigned needs;  // CpuFeature bits (gray_row.h)
  Rgb32RowFn rgb32;
  Rgb24RowFn rgb24;
  RgbPlanarRowFn planar;
};

// Every set built in, fastest first; the reference, which needs nothing, last.
inline constexpr RgbRowKernel kRgbRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"avx2", 1u << 1, rgb32RowAVX2, rgb24RowSSSE3, rgbPlanarRowSSSE3},
    {"ssse3", 1u << 0, rgb32RowSSSE3, rgb24RowSSSE3, rgbPlanarRowSSSE3},
#endif
    {"reference", 0, rgb32RowReference, rgb24RowReference, rgbPlanarRowReference},
};

// The fastest set a CPU with these features runs.
const RgbRowKernel& selectRgbRows(unsigned cpuFeatures);
const RgbRowKernel& referenceRgbRows();

}  // namespace frames

#endif  // FRAMES_ROWS_RGB_ROW_H_

// Rows behind the colour conversion: plain C++ references beside SIMD rows on
// x86, each writing width RGB24 pixels (R, G, B bytes) of one picture line
// with the fixed-point formula of YuvToRgb. Chroma is nearest: pixel x takes
// the chroma sample its block starts at.
#ifndef FRAMES_COLOR_ROW_H_
#define FRAMES_COLOR_ROW_H_

#include <cstddef>

#include "color.h"
#include "rows/gray_row.h"

namespace frames {

// 8-bit planes, chroma halved across (yuv420p and yuv422p lines): pixel x
// takes u[x / 2] and v[x / 2].
using Planar8RowFn = void (*)(const unsigned char* y, const unsigned char* u,
                              const unsigned char* v, unsigned char* rgb, const YuvToRgb& m,
                              std::ptrdiff_t width);
// 8-bit luma and interleaved chroma pairs, halved across (nv12 and nv16
// lines; nv21 with swapChroma): pixel x takes uv[2 (x / 2)] and uv[2 (x / 2) + 1].
using SemiPlanar8RowFn = void (*)(const unsigned char* y, const unsigned char* uv,
                                  unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
// Two picture lines of 8-bit planes that share one line of chroma halved
// across (the two lines of a yuv420p chroma line): planar8 on (y0, rgb0) and
// on (y1, rgb1), the chroma's terms computed once for both.
using Planar8PairRowFn = void (*)(const unsigned char* y0, const unsigned char* y1,
                                  const unsigned char* u, const unsigned char* v,
                                  unsigned char* rgb0, unsigned char* rgb1, const YuvToRgb& m,
                                  std::ptrdiff_t width);
// One plane of 8-bit 4-byte pixel pairs: luma first, Y0 C0 Y1 C1 (yuyv422;
// yvyu422 with swapChroma), or chroma first, C0 Y0 C1 Y1 (uyvy422). Pixel x
// takes the pair's C0 as U and C1 as V.
using Packed422RowFn = void (*)(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                                std::ptrdiff_t width);
// Little-endian 16-bit words, the value in the low m.depth bits and the bits
// above it ignored, chroma halved across (yuv420p10le lines, and any line
// unpacked into such words): pixel x takes word x / 2 of u and v. The planes
// may start at any byte. The SSSE3 rows take depths up to 14 bits, the AVX2
// rows and the reference up to 16.
using Planar16RowFn = void (*)(const unsigned char* y, const unsigned char* u,
                               const unsigned char* v, unsigned char* rgb, const YuvToRgb& m,
                               std::ptrdiff_t width);
// Little-endian 16-bit luma words and interleaved (U, V) word pairs halved
// across, the value in the top m.depth bits and the bits below it ignored
// (p010le, p016le and p210le lines): pixel x takes word x of y >> (16 -
// depth) and words 2 (x / 2) and 2 (x / 2) + 1 of uv.
using SemiPlanar16RowFn = void (*)(const unsigned char* y, const unsigned char* uv,
                                   unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);

void planar8RowReference(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                         unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void semiPlanar8RowReference(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                             const YuvToRgb& m, std::ptrdiff_t width);
void planar8PairRowReference(const unsigned char* y0, const unsigned char* y1,
                             const unsigned char* u, const unsigned char* v, unsigned char* rgb0,
                             unsigned char* rgb1, const YuvToRgb& m, std::ptrdiff_t width);
void lumaFirst422RowReference(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                              std::ptrdiff_t width);
void chromaFirst422RowReference(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                                std::ptrdiff_t width);
void planar16RowReference(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                          unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
// The same words with a chroma sample for every pixel (yuv444p10le lines,
// and every unpacked line of a format without chroma halved across):
// pixel x takes word x of u and v.
void planar16FullRowReference(const unsigned char* y, const unsigned char* u,
                              const unsigned char* v, unsigned char* rgb, const YuvToRgb& m,
                              std::ptrdiff_t width);
void semiPlanar16RowReference(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                              const YuvToRgb& m, std::ptrdiff_t width);

#if defined(YUV_X86_ROWS)
// 16 pixels a step; the reference does the rest.
void planar8RowSSSE3(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                     unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
// The pair as two single lines: eight registers hold no two lines' chroma terms.
void planar8PairRowSSSE3(const unsigned char* y0, const unsigned char* y1, const unsigned char* u,
                         const unsigned char* v, unsigned char* rgb0, unsigned char* rgb1,
                         const YuvToRgb& m, std::ptrdiff_t width);
void semiPlanar8RowSSSE3(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                         const YuvToRgb& m, std::ptrdiff_t width);
void lumaFirst422RowSSSE3(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                          std::ptrdiff_t width);
void chromaFirst422RowSSSE3(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                            std::ptrdiff_t width);
void planar16RowSSSE3(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                      unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void planar16FullRowSSSE3(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                          unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void semiPlanar16RowSSSE3(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                          const YuvToRgb& m, std::ptrdiff_t width);
// 32 pixels a step; the reference does the rest.
void planar8RowAVX2(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                    unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void planar8PairRowAVX2(const unsigned char* y0, const unsigned char* y1, const unsigned char* u,
                        const unsigned char* v, unsigned char* rgb0, unsigned char* rgb1,
                        const YuvToRgb& m, std::ptrdiff_t width);
void semiPlanar8RowAVX2(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                        const YuvToRgb& m, std::ptrdiff_t width);
void lumaFirst422RowAVX2(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                         std::ptrdiff_t width);
void chromaFirst422RowAVX2(const unsigned char* pairs, unsigned char* rgb, const YuvToRgb& m,
                           std::ptrdiff_t width);
void planar16RowAVX2(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                     unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void planar16FullRowAVX2(const unsigned char* y, const unsigned char* u, const unsigned char* v,
                         unsigned char* rgb, const YuvToRgb& m, std::ptrdiff_t width);
void semiPlanar16RowAVX2(const unsigned char* y, const unsigned char* uv, unsigned char* rgb,
                         const YuvToRgb& m, std::ptrdiff_t width);
#endif

// One instruction set's rows for every fast layout.
struct ColorRowKernel {
  const char* name;
  unsigned needs;  // CpuFeature bits
  Planar8RowFn planar8;
  Planar8PairRowFn planar8Pair;
  SemiPlanar8RowFn semiPlanar8;
  Packed422RowFn lumaFirst422;
  Packed422RowFn chromaFirst422;
  Planar16RowFn planar16;
  Planar16RowFn planar16Full;
  int maxDepth;                    // the deepest samples planar16 and planar16Full take
  SemiPlanar16RowFn semiPlanar16;  // every depth up to 16
};

// Every set built into this program, fastest first; the reference, which
// needs nothing, is last.
inline constexpr ColorRowKernel kColorRowKernels[] = {
#if defined(YUV_X86_ROWS)
    // pmaddwd takes signed 16-bit samples: the AVX2 rows and the semiPlanar16
    // rows move theirs down by 2^15 and the sums back up; the SSSE3 planar16
    // rows take 15 bits, 14 in the formats.
    {"avx2", kCpuAvx2, planar8RowAVX2, planar8PairRowAVX2, semiPlanar8RowAVX2, lumaFirst422RowAVX2,
     chromaFirst422RowAVX2, planar16RowAVX2, planar16FullRowAVX2, 16, semiPlanar16RowAVX2},
    {"ssse3", kCpuSsse3, planar8RowSSSE3, planar8PairRowSSSE3, semiPlanar8RowSSSE3,
     lumaFirst422RowSSSE3, chromaFirst422RowSSSE3, planar16RowSSSE3, planar16FullRowSSSE3, 14,
     semiPlanar16RowSSSE3},
#endif
    {"reference", 0, planar8RowReference, planar8PairRowReference, semiPlanar8RowReference,
     lumaFirst422RowReference, chromaFirst422RowReference, planar16RowReference,
     planar16FullRowReference, 16, semiPlanar16RowReference},
};

// The fastest set a CPU with these features (detectCpuFeatures()) can run.
const ColorRowKernel& selectColorRows(unsigned cpuFeatures);

// The plain C++ set, the last in kColorRowKernels.
const ColorRowKernel& referenceColorRows();

}  // namespace frames

#endif  // FRAMES_COLOR_ROW_H_

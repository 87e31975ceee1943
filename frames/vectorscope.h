// The chroma of a frame, counted: how many of its pixels fall in each
// (Cb, Cr) cell, the counts a vectorscope draws as a gray density, and
// where the 75 % colour bars land on it, for a matrix and a range. YUV
// formats are counted from their chroma planes, one count a chroma sample
// (4:2:0's sample stands for four pixels and is counted once); RGB formats
// get Cb and Cr from each pixel's R, G, B through the same matrix.
#ifndef FRAMES_VECTORSCOPE_H_
#define FRAMES_VECTORSCOPE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color.h"
#include "frame_work.h"
#include "histogram.h"
#include "pixel_formats.h"

namespace frames {

// Cells a side: min(2^depth, 256); a deeper value v is in cell v >> fold,
// fold = depth - 8, so 10-bit chroma shares a cell with its 3 neighbours.
int vectorscopeBins(int depth);
int vectorscopeFold(int depth);

// Whether a frame of `format` has a vectorscope: YUV with chroma planes,
// or integer RGB; not gray, XYZ nor float.
bool hasVectorscope(const PixelFormat& format);

struct Vectorscope {
  int depth = 0;  // bits of the Cb and Cr values counted (8 for RGB)
  int bins = 0;   // cells a side
  int fold = 0;   // value v is in cell v >> fold
  bool fromRgb = false;
  std::uint64_t samples = 0;  // the sum of counts
  // Cell (cb, cr)'s count is counts[cb x bins + cr]: Cb's cells are the
  // columns of a waveform whose value bins are Cr's.
  std::vector<std::uint32_t> counts;
  std::uint32_t at(int cb, int cr) const {
    return counts[static_cast<std::size_t>(cb) * static_cast<std::size_t>(bins) +
                  static_cast<std::size_t>(cr)];
  }
};

struct ChromaPoint {
  double cb = 0;
  double cr = 0;
};

// Cb and Cr, unrounded, of gamma-corrected R', G', B' (0 to 1) through
// `matrix`, as depth-bit sample values of `range`: (128 + 224 Pb) x
// 2^(depth - 8) limited, 255 Pb for full, Pb = (B' - Y') / (2 (1 - kb)) and
// Pr = (R' - Y') / (2 (1 - kr)) with Y' = kr R' + kg G' + kb B'.
ChromaPoint rgbChroma(const ColorMatrix& matrix, ColorRange range, int depth, double r, double g,
                      double b);

// The range a format's chroma is read in: full for FFmpeg's yuvj formats
// whatever is asked, else `asked`.
ColorRange chromaRange(const PixelFormat& format, ColorRange asked);

// The 75 % colour bars' targets, in the order R, Mg, B, Cy, G, Yl.
struct BarTarget {
  char letters[3];
  ChromaPoint at;
};
inline constexpr int kBarTargets = 6;
void barTargets(const ColorMatrix& matrix, ColorRange range, int depth, BarTarget* targets);

// The vectorscope of one frame of `format` laid out as `layout`
// (frameLayout(format, width, height)) at `frame`. A YUV format's Cb and Cr
// are its chroma samples' values, whatever matrix and range; an RGB pixel's
// are rgbChroma of its components (each over 2^depth - 1) at 8 bits,
// rounded to the nearest and clamped to 0 .. 255. Each pool chunk counts a
// share of the lines into a table of its own, the tables added up in chunk
// order. False, with *scope untouched, on a null argument, a layout that is
// not that of format at its size, a format without a vectorscope, or a
// frame of more than 2^32 - 1 chroma samples.
bool frameVectorscope(const PixelFormat& format, const FrameLayout& layout,
                      const unsigned char* frame, const ColorMatrix& matrix, ColorRange range,
                      Vectorscope* scope);
bool frameVectorscope(const PixelFormat& format, const FrameLayout& layout,
                      const unsigned char* frame, const ColorMatrix& matrix, ColorRange range,
                      Vectorscope* scope, const FrameWork& work);

// The vectorscope in cells 2^log2Factor a side larger: each the sum of the
// cells it covers, bins and fold moved by the factor (at least one cell).
Vectorscope pooledVectorscope(const Vectorscope& scope, int log2Factor);

// Draws the vectorscope as a gray picture `bins` pixels a side: column c is
// Cb's cell c (left low), line 0 Cr's top cell (bottom low), each pixel
// densityLevel of its count. image holds bins lines of stride bytes. False,
// with image untouched, on a null image, a stride below bins or an empty
// vectorscope.
bool renderVectorscope(const Vectorscope& scope, DensityScale scale, unsigned char* image,
                       std::ptrdiff_t stride);

}  // namespace frames

#endif  // FRAMES_VECTORSCOPE_H_

// What a frame's samples are, counted: the histogram of each component (Y,
// U, V; or R, G, B; and a fourth, alpha, where a format has one), with the
// legal range of its depth, and the waveform of one component (for each
// column, how its samples spread over the values) with a gray density
// picture of it. Both are counted on the frame pool from the frame's bytes
// as the format's descriptor lays them out, by the rows in
// rows/histogram_row.h.
#ifndef FRAMES_HISTOGRAM_H_
#define FRAMES_HISTOGRAM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_work.h"
#include "pixel_formats.h"
#include "rows/histogram_row.h"

namespace frames {

// A depth's histogram has min(2^depth, 1024) bins: depths above 10 bits are
// folded, value >> (depth - 10) being the bin, so 16-bit samples share a bin
// with their 63 neighbours and 8 to 10-bit ones have a bin each.
int histogramBins(int depth);
int histogramFold(int depth);

// The legal ("limited", "video") range at a depth, in sample values, both
// ends included: 16 to 235 for luma and for R, G, B, 16 to 240 for chroma,
// each times 2^(depth - 8) (64 to 940 and 960 at 10 bits), as BT.601, BT.709
// and BT.2020 scale them. Depths below 8 keep the 8-bit figures shifted
// down. A component without a legal range (alpha) spans every value.
struct LegalRange {
  int low = 0;
  int high = 0;
};
LegalRange legalRange(int depth, bool chroma);

struct ComponentHistogram {
  int depth = 0;
  int bins = 0;
  int fold = 0;               // a value's bin is value >> fold
  LegalRange legal;           // in sample values; legal.low >> fold is its bin
  std::uint64_t samples = 0;  // the sum of counts: the component's samples in a frame
  std::array<std::uint64_t, kMaxHistogramBins> counts{};
};

struct FrameHistogram {
  int components = 0;
  std::array<ComponentHistogram, kMaxComponents> component{};
};

// The histogram of every component of one frame of `format` laid out as
// `layout` (frameLayout(format, width, height)) at `frame`, chroma at its
// own size. Each pool chunk counts the same share of every component's
// lines into tables of its own, which are added up in chunk order once all
// are done. False, with *histogram untouched, when an argument is null or
// the layout is not that of format at its size.
bool frameHistogram(const PixelFormat& format, const FrameLayout& layout,
                    const unsigned char* frame, FrameHistogram* histogram);
bool frameHistogram(const PixelFormat& format, const FrameLayout& layout,
                    const unsigned char* frame, FrameHistogram* histogram, const FrameWork& work,
                    unsigned cpuFeatures);

// For each of `columns` columns, how many of its samples fall in each of
// `bins` value bins. Of a component n samples across, sample x belongs to
// column floor(x x columns / n), so every column takes n / columns of them
// (some one more), each over the component's whole height; bin b holds the
// values v with v >> fold == b.
struct Waveform {
  int component = 0;
  std::int64_t columns = 0;
  int bins = 0;
  int fold = 0;
  // Column c's bin b is counts[c x bins + b].
  std::vector<std::uint32_t> counts;
  std::uint32_t at(std::int64_t column, int bin) const {
    return counts[static_cast<std::size_t>(column * bins + bin)];
  }
};

// The waveform of component `component` of one frame (0 for the luma), over
// `columns` columns, 1 to the component's samples across, and `bins` bins,
// a power of two from 1 to min(2^depth, 1024) (256 for a picture 256 lines
// high). Each pool chunk counts a band of whole columns over every line, so
// no chunk's counts need adding to another's. False, with *waveform
// untouched, on a null argument, a layout that is not that of format at its
// size, a component the format does not have, columns or bins out of range,
// or a column whose samples would not fit a 32-bit count.
bool frameWaveform(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                   int component, std::int64_t columns, int bins, Waveform* waveform);
bool frameWaveform(const PixelFormat& format, const FrameLayout& layout, const unsigned char* frame,
                   int component, std::int64_t columns, int bins, Waveform* waveform,
                   const FrameWork& work, unsigned cpuFeatures);

enum class DensityScale {
  kLog,   // log(1 + count) / log(1 + largest): single samples stay visible
  kSqrt,  // sqrt(count / largest): the common values stand out
};

// The gray level of a count in a waveform whose largest count is `largest`:
// 0 for 0, else round(255 x scale(count)), at least 1, so that every value
// present shows; 255 at the largest.
int densityLevel(std::uint32_t count, std::uint32_t largest, DensityScale scale);

// Draws the waveform as a gray picture `columns` pixels wide and `bins`
// lines high, bright where a column has many samples of a value: line 0 is
// the top bin (the highest values), column c waveform column c, each pixel
// densityLevel of its count. image holds bins lines of stride bytes (at
// least columns). False, with image untouched, on a null image, a stride
// below columns or an empty waveform.
bool renderWaveform(const Waveform& waveform, DensityScale scale, unsigned char* image,
                    std::ptrdiff_t stride);
bool renderWaveform(const Waveform& waveform, DensityScale scale, unsigned char* image,
                    std::ptrdiff_t stride, const FrameWork& work);

}  // namespace frames

#endif  // FRAMES_HISTOGRAM_H_

/*
 * Counts samples into bins, either for a whole line or per waveform column, and chooses the row
 * function that does it. A SampleLayout built from the pixel format drives both: it tells the
 * loops how to read a word and turn it into a bin, and its shape decides which fast rows may be
 * used. Counts are added to what the tables already hold, so the caller clears them.
 */
#include "rows/histogram_row.h"

namespace frames {
namespace {

// The three ways a word is read, each its own loop below, so that the
// reference does not decide per sample.
enum class Word { k8, k16le, k16be };

// Byte order is looked at only for two-byte words.
Word wordOf(const SampleLayout& layout) {
  if (layout.bytes == 1) return Word::k8;
  return layout.bigEndian ? Word::k16be : Word::k16le;
}

// Example: bytes 0x40 0x80 as k16le make 0x8040; shift 6 and mask 0x3ff give 513, and fold 2 gives
// bin 128.
template <Word kWord>
inline unsigned binAt(const unsigned char* p, unsigned shift, unsigned mask, unsigned fold) {
  unsigned word = p[0];
  if (kWord == Word::k16le) word = p[0] | (unsigned{p[1]} << 8);
  if (kWord == Word::k16be) word = (unsigned{p[0]} << 8) | p[1];
  return ((word >> shift) & mask) >> fold;
}

template <Word kWord>
void histogramLoop(const unsigned char* line, std::ptrdiff_t samples, const SampleLayout& layout,
                   std::uint32_t* counts) {
  // Copies: a store to counts could otherwise be a store to layout.
  const std::ptrdiff_t step = layout.step;
  const unsigned shift = layout.shift;
  const unsigned mask = layout.mask;
  const unsigned fold = layout.fold;
  for (std::ptrdiff_t i = 0; i < samples; ++i) {
    ++counts[binAt<kWord>(line + i * step, shift, mask, fold)];
  }
}

template <Word kWord>
void waveformLoop(const unsigned char* line, const std::int64_t* columnStart,
                  std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                  std::uint16_t* counts) {
  const std::ptrdiff_t step = layout.step;
  const unsigned shift = layout.shift;
  const unsigned mask = layout.mask;
  const unsigned fold = layout.fold;
  for (std::ptrdiff_t c = 0; c < columns; ++c) {
    std::uint16_t* column = counts + c * bins;
    // Reads columnStart[columns] as the last end, so the array needs columns + 1 entries. Equal
    // neighbours leave a column unchanged.
    for (std::int64_t i = columnStart[c]; i < columnStart[c + 1]; ++i) {
      ++column[binAt<kWord>(line + i * step, shift, mask, fold)];
    }
  }
}

}  // namespace

SampleLayout sampleLayout(const PixelFormat& format, int c, int fold) {
  const ComponentDescriptor& component = format.component[c];
  SampleLayout layout;
  layout.step = component.step;
  // The highest bit used decides the word size: 10 bits shifted by 6 reach bit 16 and need two
  // bytes, while 5 bits shifted by 3 still fit one.
  layout.bytes = component.depth + component.shift > 8 ? 2 : 1;
  layout.bigEndian = (format.flags & kBigEndian) != 0;
  layout.shift = component.shift;
  layout.mask = (1u << component.depth) - 1;
  layout.fold = fold;
  return layout;
}

void histogramRowReference(const unsigned char* line, std::ptrdiff_t samples,
                           const SampleLayout& layout, std::uint32_t* counts) {
  switch (wordOf(layout)) {
    case Word::k8:
      return histogramLoop<Word::k8>(line, samples, layout, counts);
    case Word::k16le:
      return histogramLoop<Word::k16le>(line, samples, layout, counts);
    case Word::k16be:
      return histogramLoop<Word::k16be>(line, samples, layout, counts);
  }
}

HistogramRowShape histogramRowShape(const SampleLayout& layout) {
  // Shift and mask must be trivial here because the 8-bit fast rows apply neither, only the fold.
  if (layout.bytes == 1 && layout.step == 1 && layout.shift == 0 && layout.mask == 0xff) {
    return HistogramRowShape::kContiguous8;
  }
  // Shift, mask and byte order stay open, since the 16-bit rows take them from the layout.
  if (layout.bytes == 2 && layout.step == 2) return HistogramRowShape::kContiguous16;
  return HistogramRowShape::kAny;
}

HistogramRowFn selectHistogramRow(const SampleLayout& layout, unsigned cpuFeatures) {
  const HistogramRowShape shape = histogramRowShape(layout);
  for (const HistogramRowKernel& kernel : kHistogramRowKernels) {
    // The first match wins, so the table's order sets the preference.
    if ((kernel.shape == shape || kernel.shape == HistogramRowShape::kAny) &&
        (kernel.needs & ~cpuFeatures) == 0) {
      return kernel.row;
    }
  }
  return histogramRowReference;
}

void waveformRowReference(const unsigned char* line, const std::int64_t* columnStart,
                          std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                          std::uint16_t* counts) {
  switch (wordOf(layout)) {
    case Word::k8:
      return waveformLoop<Word::k8>(line, columnStart, columns, layout, bins, counts);
    case Word::k16le:
      return waveformLoop<Word::k16le>(line, columnStart, columns, layout, bins, counts);
    case Word::k16be:
      return waveformLoop<Word::k16be>(line, columnStart, columns, layout, bins, counts);
  }
}

WaveformRowFn selectWaveformRow(const SampleLayout& layout, bool oneToOne, unsigned cpuFeatures) {
  const HistogramRowShape shape = histogramRowShape(layout);
  for (const WaveformRowKernel& kernel : kWaveformRowKernels) {
    // One-to-one rows take consecutive samples from columnStart[0] on and would miscount wider
    // columns. The flag is the caller's promise and is not checked against columnStart.
    if ((kernel.shape == shape || kernel.shape == HistogramRowShape::kAny) &&
        (oneToOne || !kernel.oneToOne) && (kernel.needs & ~cpuFeatures) == 0) {
      return kernel.row;
    }
  }
  return waveformRowReference;
}

}  // namespace frames

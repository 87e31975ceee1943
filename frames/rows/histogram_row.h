// Rows that count samples into bins, behind the frame histogram and the
// waveform: a plain reference that reads any component its descriptor lays
// out, fast rows for contiguous samples on x86, and the choice between them.
#ifndef FRAMES_ROWS_HISTOGRAM_ROW_H_
#define FRAMES_ROWS_HISTOGRAM_ROW_H_

#include <cstddef>
#include <cstdint>

#include "pixel_formats.h"

namespace frames {

// How one component's samples sit in a line and how a value becomes a bin:
// sample i is the word (one byte, or two in the format's byte order) at
// i x step bytes, its value (word >> shift) & mask, its bin value >> fold.
struct SampleLayout {
  int step = 1;
  int bytes = 1;
  bool bigEndian = false;
  int shift = 0;
  unsigned mask = 0xff;
  int fold = 0;
};

// The layout of component c of `format`, its values folded by `fold` bits.
SampleLayout sampleLayout(const PixelFormat& format, int c, int fold);

// Most bins a histogram row counts into: 10 bits of value.
inline constexpr int kMaxHistogramBins = 1024;
// Tables a histogram row may spread its counts over, so that runs of one
// value do not wait on the same counter; the caller sums them.
inline constexpr int kHistogramLanes = 4;
// Counters from one lane's table to the next: a cache line more than the
// bins, so that one bin's counters in two lanes are not a multiple of 4 KiB
// apart. A CPU that first compares the low 12 bits of a load's address with
// those of the stores before it would otherwise hold each increment of a
// flat picture's one value back behind the other lanes' (three times as
// slow, docs/performance.md).
inline constexpr int kHistogramLaneStride = kMaxHistogramBins + 16;
// The counters a histogram row counts into.
inline constexpr int kHistogramCounters = kHistogramLanes * kHistogramLaneStride;

// Adds each of `samples` samples of line (line points at sample 0) to its
// bin: lane l's table is counts + l x kHistogramLaneStride, and the bin's
// count is the sum of the lanes. Each counter takes at most `samples` more.
using HistogramRowFn = void (*)(const unsigned char* line, std::ptrdiff_t samples,
                                const SampleLayout& layout, std::uint32_t* counts);

// Plain C++ for any layout, counting in lane 0; the oracle, and the tail
// of the fast rows.
void histogramRowReference(const unsigned char* line, std::ptrdiff_t samples,
                           const SampleLayout& layout, std::uint32_t* counts);

#if defined(YUV_X86_ROWS)
// Contiguous bytes (step 1): eight at a time from one 64-bit load, over all
// four lanes. No vector instruction pays for bytes that are already bins;
// the lanes do.
void histogramRow8Lanes(const unsigned char* line, std::ptrdiff_t samples,
                        const SampleLayout& layout, std::uint32_t* counts);
// Contiguous 16-bit words (step 2): four at a time from one 64-bit load
// (byte-swapped whole for big-endian words, which only reorders them), each
// bin one shift and one mask of it, over all four lanes. Vector registers
// that make 16 bins at once cost more than they save: each bin must then go
// through memory to become an address.
void histogramRow16Lanes(const unsigned char* line, std::ptrdiff_t samples,
                         const SampleLayout& layout, std::uint32_t* counts);
#endif

enum class HistogramRowShape {
  kAny,           // any step and word
  kContiguous8,   // whole bytes, step 1
  kContiguous16,  // 16-bit words, step 2
};

struct HistogramRowKernel {
  const char* name;
  HistogramRowShape shape;
  HistogramRowFn row;
  unsigned needs;  // CpuFeature bits (rows/gray_row.h); SSE2 is every x86-64's
};

// Every row built in, fastest first; the reference, for any shape, last.
inline constexpr HistogramRowKernel kHistogramRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"8-lanes", HistogramRowShape::kContiguous8, histogramRow8Lanes, 0},
    {"16-lanes", HistogramRowShape::kContiguous16, histogramRow16Lanes, 0},
#endif
    {"reference", HistogramRowShape::kAny, histogramRowReference, 0},
};

// The shape of a layout: contiguous bytes or words, else any.
HistogramRowShape histogramRowShape(const SampleLayout& layout);

// The fastest row for samples laid out as `layout` that a CPU with these
// features runs.
HistogramRowFn selectHistogramRow(const SampleLayout& layout, unsigned cpuFeatures);

// Adds the samples of one line to the waveform's columns: the samples from
// columnStart[c] to columnStart[c + 1] (sample positions from line) go to
// column c, for c in [0, columns), into counts + c x bins at their bins.
// bins is at most kMaxHistogramBins and every bin fits it; the caller keeps
// each counter below 65536.
using WaveformRowFn = void (*)(const unsigned char* line, const std::int64_t* columnStart,
                               std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                               std::uint16_t* counts);

// Plain C++ for any layout and any columns; the oracle, and the tail of the
// fast rows.
void waveformRowReference(const unsigned char* line, const std::int64_t* columnStart,
                          std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                          std::uint16_t* counts);

#if defined(YUV_X86_ROWS)
// One sample a column (columnStart[c] == columnStart[0] + c), the full-size
// waveform: whole bytes without the column arithmetic, and 16-bit words
// with their bins made 8 / 16 at a time in vector registers.
void waveformRow8OneToOne(const unsigned char* line, const std::int64_t* columnStart,
                          std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                          std::uint16_t* counts);
void waveformRow16OneToOneSSE2(const unsigned char* line, const std::int64_t* columnStart,
                               std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                               std::uint16_t* counts);
void waveformRow16OneToOneAVX2(const unsigned char* line, const std::int64_t* columnStart,
                               std::ptrdiff_t columns, const SampleLayout& layout, int bins,
                               std::uint16_t* counts);
#endif

struct WaveformRowKernel {
  const char* name;
  HistogramRowShape shape;  // of the samples
  bool oneToOne;            // only for one sample a column
  WaveformRowFn row;
  unsigned needs;  // CpuFeature bits
};

// Every row built in, fastest first; the reference, for anything, last.
inline constexpr WaveformRowKernel kWaveformRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"8-one-to-one", HistogramRowShape::kContiguous8, true, waveformRow8OneToOne, 0},
    {"16-one-to-one-avx2", HistogramRowShape::kContiguous16, true, waveformRow16OneToOneAVX2,
     1u << 1},
    {"16-one-to-one-sse2", HistogramRowShape::kContiguous16, true, waveformRow16OneToOneSSE2, 0},
#endif
    {"reference", HistogramRowShape::kAny, false, waveformRowReference, 0},
};

// The fastest row for samples laid out as `layout`, oneToOne when every
// column takes one sample, that a CPU with these features runs.
WaveformRowFn selectWaveformRow(const SampleLayout& layout, bool oneToOne, unsigned cpuFeatures);

}  // namespace frames

#endif  // FRAMES_ROWS_HISTOGRAM_ROW_H_

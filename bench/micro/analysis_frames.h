// The frames the analysis benchmarks count (histogram, waveform,
// vectorscope): a format at a size, and page-aligned frames of noise over
// every value of the depth or of one value everywhere; and how their
// whole-frame runs on the pool are timed.
#ifndef BENCH_MICRO_ANALYSIS_FRAMES_H_
#define BENCH_MICRO_ANALYSIS_FRAMES_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "page_buffer.h"
#include "pixel_formats.h"

namespace bench {

struct FrameCase {
  const char* format;
  int width;
  int height;
};

inline std::string nameOf(const FrameCase& c) {
  return std::string(c.format) + "/" + std::to_string(c.width) + "x" + std::to_string(c.height);
}

// Every sample of the frame (its bytes as 8- or 16-bit words, by the first
// component's bits) from `next`, masked to the depth.
template <typename Next>
common::PageBuffer filledFrame(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                               Next next) {
  common::PageBuffer frame(static_cast<std::size_t>(layout.frameBytes));
  const bool wide = format.component[0].depth + format.component[0].shift > 8;
  const unsigned mask = (1u << format.component[0].depth) - 1;
  for (std::size_t i = 0; i < frame.size(); i += wide ? 2 : 1) {
    const unsigned value = next() & mask;
    frame.data()[i] = static_cast<unsigned char>(value);
    if (wide) frame.data()[i + 1] = static_cast<unsigned char>(value >> 8);
  }
  return frame;
}

// Noise over every value of the depth: no bin is favoured, and no run of
// equal samples lets a row off lightly.
inline common::PageBuffer noiseFrame(const frames::PixelFormat& format,
                                     const frames::FrameLayout& layout) {
  std::uint32_t state = 1;
  return filledFrame(format, layout, [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  });
}

// One value everywhere: every sample of a lane goes to one counter, the
// longest chain of increments a row can meet.
inline common::PageBuffer flatFrame(const frames::PixelFormat& format,
                                    const frames::FrameLayout& layout, unsigned value) {
  return filledFrame(format, layout, [value] { return value; });
}

// The machine is shared: the fastest of the repetitions is the figure that
// other processes disturbed least.
inline double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// A run on the frame pool: in milliseconds of wall time (the pool's threads
// do the work), with the fastest repetition beside the mean.
template <typename Run>
benchmark::internal::Benchmark* registerOnPool(const std::string& name, Run run) {
  return benchmark::RegisterBenchmark(name.c_str(), std::move(run))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->ComputeStatistics("min", fastest);
}

}  // namespace bench

#endif  // BENCH_MICRO_ANALYSIS_FRAMES_H_

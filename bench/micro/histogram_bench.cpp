// The frame analysis counting: each histogram row over a frame's luma on
// one thread (noise, and a flat frame of one value), and the histogram of
// every plane, the waveform of the luma and its density picture on the
// frame pool as the viewer runs them (the pool's size from the cores this
// runs on, or YUV_THREADS: `taskset -c 0,1` for two cores).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis_frames.h"
#include "frame_work.h"
#include "histogram.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "rows/gray_row.h"
#include "rows/histogram_row.h"
#include "worker_pool.h"

namespace {

using bench::FrameCase;
using bench::nameOf;
using bench::noiseFrame;

// Order and width both matter to main: the first entry is the one whose waveform picture is drawn,
// and the flat-frame runs are registered only for entries 3840 wide.
constexpr FrameCase kCases[] = {{"yuv420p", 3840, 2160},
                                {"yuv420p10le", 3840, 2160},
                                {"yuv420p", 1920, 1080},
                                {"nv12", 1920, 1080}};

// Black at the depth everywhere.
common::PageBuffer flatFrame(const frames::PixelFormat& format, const frames::FrameLayout& layout) {
  // The value goes into every sample of the frame, chroma included, because filledFrame makes no
  // difference between planes.
  return bench::flatFrame(format, layout, frames::legalRange(format.component[0].depth, false).low);
}

// Runs one kernel over plane 0 on the calling thread. The kernel must be able to read the format's
// sample layout and run on this CPU; main checks both before it registers the case.
void histogramRow(benchmark::State& state, FrameCase c, const frames::HistogramRowKernel* kernel,
                  bool flat) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = flat ? flatFrame(format, layout) : noiseFrame(format, layout);
  // Main derives the layout with the same plane and fold when it matches kernels by shape. Change
  // both together, or a kernel may be given samples of a shape it was not chosen for.
  const frames::SampleLayout samples =
      frames::sampleLayout(format, 0, frames::histogramFold(format.component[0].depth));
  // Allocated once and not cleared between rows or iterations, so neither the allocation nor any
  // clearing enters the timing.
  std::vector<std::uint32_t> lanes(frames::kHistogramCounters);
  for (auto _ : state) {
    for (std::int64_t y = 0; y < layout.height[0]; ++y) {
      // The offset into the frame is in bytes and the length in samples; the two units differ for
      // yuv420p10le, whose samples take two bytes.
      kernel->row(frame.data() + y * layout.lineBytes[0], c.width, samples, lanes.data());
    }
    benchmark::DoNotOptimize(lanes.data());
    benchmark::ClobberMemory();
  }
  // Only luma is counted, as only plane 0 is read. The cast comes first so that the whole product
  // is computed in 64 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * layout.lineBytes[0] *
                          layout.height[0]);
}

// Times the whole-frame function on the default pool, with the CPU features looked up once outside
// the loop.
void frameHistogram(benchmark::State& state, FrameCase c, bool flat) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = flat ? flatFrame(format, layout) : noiseFrame(format, layout);
  const frames::FrameWork work = frames::defaultFrameWork();
  const unsigned features = frames::detectCpuFeatures();
  frames::FrameHistogram histogram;
  for (auto _ : state) {
    if (!frames::frameHistogram(format, layout, frame.data(), &histogram, work, features)) {
      state.SkipWithError("no histogram");
      break;
    }
    benchmark::DoNotOptimize(histogram);
  }
  state.counters["threads"] = work.pool->threads();
  // The bytes of the whole frame, since every plane is counted. The row benchmark divides by luma
  // bytes alone, so compare the two rates with that in mind.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * layout.frameBytes);
}

// columnsDivisor sets how many picture columns share one waveform column: at width 3840, 1 gives
// 3840 columns and 3 gives 1280. Both widths in kCases divide by 3 without remainder.
void frameWaveform(benchmark::State& state, FrameCase c, int columnsDivisor) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = noiseFrame(format, layout);
  const frames::FrameWork work = frames::defaultFrameWork();
  const unsigned features = frames::detectCpuFeatures();
  frames::Waveform waveform;
  for (auto _ : state) {
    // 256 is the number of levels, the height of the waveform, whatever the depth of the format.
    if (!frames::frameWaveform(format, layout, frame.data(), 0, c.width / columnsDivisor, 256,
                               &waveform, work, features)) {
      state.SkipWithError("no waveform");
      break;
    }
    benchmark::DoNotOptimize(waveform.counts.data());
    benchmark::ClobberMemory();
  }
  // Recorded with the result because the pool's size varies with the machine and YUV_THREADS, and
  // the wall time means little without it.
  state.counters["threads"] = work.pool->threads();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * layout.lineBytes[0] *
                          layout.height[0]);
}

// The waveform is counted once before the loop, so the timing covers the drawing alone, for one
// density scale.
void renderWaveform(benchmark::State& state, FrameCase c, frames::DensityScale scale) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = noiseFrame(format, layout);
  const frames::FrameWork work = frames::defaultFrameWork();
  frames::Waveform waveform;
  frames::frameWaveform(format, layout, frame.data(), 0, c.width, 256, &waveform, work,
                        frames::detectCpuFeatures());
  // One byte for each column and level, matching the waveform built above: 3840 * 256 = 983040
  // bytes for the large case.
  std::vector<unsigned char> image(static_cast<std::size_t>(c.width) * 256);
  for (auto _ : state) {
    if (!frames::renderWaveform(waveform, scale, image.data(), c.width, work)) {
      state.SkipWithError("not drawn");
      break;
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = work.pool->threads();
  // Here the rate is picture bytes written, not frame bytes read, so it does not compare with the
  // waveform counting rates.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned features = frames::detectCpuFeatures();
  for (const FrameCase& c : kCases) {
    const std::string name = nameOf(c);
    const frames::SampleLayout luma = frames::sampleLayout(
        *frames::findPixelFormat(c.format), 0,
        frames::histogramFold(frames::findPixelFormat(c.format)->component[0].depth));
    // Rows are written for particular sample shapes. A kernel is registered if its shape equals
    // that of this format's luma or if it takes any shape; the others are passed over.
    const frames::HistogramRowShape shape = frames::histogramRowShape(luma);
    for (const frames::HistogramRowKernel& kernel : frames::kHistogramRowKernels) {
      if ((kernel.needs & ~features) != 0) continue;
      if (kernel.shape != shape && kernel.shape != frames::HistogramRowShape::kAny) continue;
      // The kernel is captured by reference, which is sound because the loop variable refers to an
      // element of the kernel table and not to a local copy. The case is captured by value.
      benchmark::RegisterBenchmark(
          ("histogram_row/" + std::string(kernel.name) + "/luma/" + name).c_str(),
          [c, &kernel](benchmark::State& state) { histogramRow(state, c, &kernel, false); })
          ->Unit(benchmark::kMillisecond);
      // Flat frames are run at the large size only, which covers both 8-bit and 10-bit luma
      // without doubling the whole list.
      if (c.width == 3840) {
        benchmark::RegisterBenchmark(
            ("histogram_row/" + std::string(kernel.name) + "/flat_luma/" + name).c_str(),
            [c, &kernel](benchmark::State& state) { histogramRow(state, c, &kernel, true); })
            ->Unit(benchmark::kMillisecond);
      }
    }
    // Pool runs go through registerOnPool for wall time and the fastest repetition; the row runs
    // above stay on one thread and keep the default CPU time.
    bench::registerOnPool("histogram/frame_pool/" + name,
                          [c](benchmark::State& state) { frameHistogram(state, c, false); });
    if (c.width == 3840) {
      bench::registerOnPool("histogram/frame_pool/flat/" + name,
                            [c](benchmark::State& state) { frameHistogram(state, c, true); });
    }
    bench::registerOnPool("waveform/frame_pool/full_width/" + name,
                          [c](benchmark::State& state) { frameWaveform(state, c, 1); });
    bench::registerOnPool("waveform/frame_pool/third_width/" + name,
                          [c](benchmark::State& state) { frameWaveform(state, c, 3); });
  }
  // A copy, captured by value below, so the two picture benchmarks do not depend on a local of the
  // loop.
  const FrameCase big = kCases[0];
  bench::registerOnPool(
      "waveform_picture/frame_pool/log/" + nameOf(big),
      [big](benchmark::State& state) { renderWaveform(state, big, frames::DensityScale::kLog); });
  bench::registerOnPool(
      "waveform_picture/frame_pool/sqrt/" + nameOf(big),
      [big](benchmark::State& state) { renderWaveform(state, big, frames::DensityScale::kSqrt); });
  // Initialize takes the flags it knows out of argv, so anything still left is a mistake and ends
  // the program with 1 before a benchmark runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The vectorscope of a 4K frame on the frame pool as the viewer runs it
// (the pool's size from the cores this runs on, or YUV_THREADS: `taskset -c
// 0,1` for two cores): noise over every chroma value, and a flat frame whose
// every pair is one cell, the longest chain of increments of one counter;
// and its density picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis_frames.h"
#include "color.h"
#include "frame_work.h"
#include "histogram.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "vectorscope.h"
#include "worker_pool.h"

namespace {

using bench::FrameCase;
using bench::nameOf;

constexpr FrameCase kCases[] = {{"yuv420p", 3840, 2160},
                                {"yuv420p10le", 3840, 2160},
                                {"nv12", 3840, 2160},
                                {"yuv420p", 1920, 1080}};

// Noise over every value of the depth, or one value (gray) everywhere.
common::PageBuffer makeFrame(const frames::PixelFormat& format, const frames::FrameLayout& layout,
                             bool flat) {
  if (!flat) return bench::noiseFrame(format, layout);
  return bench::flatFrame(format, layout, (1u << format.component[0].depth) / 2);
}

void frameVectorscope(benchmark::State& state, FrameCase c, bool flat) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = makeFrame(format, layout, flat);
  const frames::FrameWork work = frames::defaultFrameWork();
  frames::Vectorscope scope;
  for (auto _ : state) {
    if (!frames::frameVectorscope(format, layout, frame.data(), frames::kBt709,
                                  frames::ColorRange::kLimited, &scope, work)) {
      state.SkipWithError("no vectorscope");
      break;
    }
    benchmark::DoNotOptimize(scope.counts.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = work.pool->threads();
  // The chroma planes' bytes, which is what is read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (layout.frameBytes - layout.lineBytes[0] * layout.height[0]));
}

void renderVectorscope(benchmark::State& state, FrameCase c) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = makeFrame(format, layout, false);
  frames::Vectorscope scope;
  frames::frameVectorscope(format, layout, frame.data(), frames::kBt709,
                           frames::ColorRange::kLimited, &scope);
  std::vector<unsigned char> image(256 * 256);
  for (auto _ : state) {
    if (!frames::renderVectorscope(scope, frames::DensityScale::kLog, image.data(), 256)) {
      state.SkipWithError("not drawn");
      break;
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const FrameCase& c : kCases) {
    for (const bool flat : {false, true}) {
      if (flat && c.width != 3840) continue;
      bench::registerOnPool(
          "vectorscope/frame_pool/" + std::string(flat ? "flat/" : "") + nameOf(c),
          [c, flat](benchmark::State& state) { frameVectorscope(state, c, flat); });
    }
  }
  bench::registerOnPool("vectorscope_picture/log/" + nameOf(kCases[0]),
                        [](benchmark::State& state) { renderVectorscope(state, kCases[0]); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

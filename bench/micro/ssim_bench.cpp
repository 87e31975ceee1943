// The SSIM of a 1080p frame pair (and a 10-bit one), each row set on one
// thread and the rows this CPU picks on the frame pool: the per-frame cost
// of --ssim beside the read, against FFmpeg's ssim filter (bench/peers and
// docs/performance.md).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "frame_work.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "rows/gray_row.h"
#include "rows/ssim_row.h"
#include "ssim.h"
#include "worker_pool.h"

namespace {

struct Case {
  const char* format;
  int width;
  int height;
};

// Both widths are 1920, the row length that pairOf assumes for its ramp; a case of another width
// would get a ramp with a different slant.
constexpr Case kCases[] = {{"yuv420p", 1920, 1080}, {"yuv420p10le", 1920, 1080}};

// A picture with structure (a slanted ramp) and its copy with noise, both
// within the format's depth.
void pairOf(const frames::PixelFormat& format, const frames::FrameLayout& layout,
            common::PageBuffer* a, common::PageBuffer* b) {
  // Samples deeper than 8 bits are stored as two bytes, which halves the number of samples in the
  // frame.
  const bool words = format.component[0].depth > 8;
  const unsigned mask = (1u << format.component[0].depth) - 1;
  std::uint32_t state = 1;
  const std::size_t samples = static_cast<std::size_t>(layout.frameBytes) / (words ? 2 : 1);
  for (std::size_t i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    // The ramp rises by 1 per sample and by 3 per run of 1920, so sample 1930 is 10 + 3 = 13. The
    // mask makes it wrap: at 8 bits sample 300 becomes 44. The planes are filled as one run, so
    // chroma gets the same pattern.
    const unsigned x = static_cast<unsigned>((i % 1920) + (i / 1920) * 3) & mask;
    // The top four bits add noise of 0 to 15. The sum is masked again to stay within the depth, so
    // at 8 bits 250 + 10 becomes 4.
    const unsigned y = (x + (state >> 28)) & mask;
    if (words) {
      // Words are stored low byte first, as the le formats need: 0x2A5 becomes A5, then 02.
      a->data()[2 * i] = static_cast<unsigned char>(x);
      a->data()[2 * i + 1] = static_cast<unsigned char>(x >> 8);
      b->data()[2 * i] = static_cast<unsigned char>(y);
      b->data()[2 * i + 1] = static_cast<unsigned char>(y >> 8);
    } else {
      a->data()[i] = static_cast<unsigned char>(x);
      b->data()[i] = static_cast<unsigned char>(y);
    }
  }
}

// Null rows and a null pool select what this CPU and the default pool offer; main passes either
// both or neither. The scale and the frame pair are prepared outside the timed loop.
void measureFrame(benchmark::State& state, Case c, const frames::SsimRowKernel* rows,
                  common::WorkerPool* pool) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const frames::SsimScale scale = frames::ssimScale(format, c.width, c.height);
  common::PageBuffer a(static_cast<std::size_t>(layout.frameBytes));
  common::PageBuffer b(static_cast<std::size_t>(layout.frameBytes));
  pairOf(format, layout, &a, &b);
  const frames::FrameWork work = pool != nullptr
                                     ? frames::FrameWork{pool, frames::defaultFrameWork().minSpan}
                                     : frames::defaultFrameWork();
  const frames::SsimRows chosen =
      rows != nullptr ? rows->rows : frames::selectSsimRows(frames::detectCpuFeatures());
  for (auto _ : state) {
    const frames::FrameSsim frame =
        frames::frameSsimWithRows(chosen, format, scale, layout, a.data(), b.data(), work);
    // The result is a value and not a buffer, so using it is enough to keep the call from being
    // optimised away.
    benchmark::DoNotOptimize(frame.all);
  }
  state.counters["threads"] = work.pool->threads();
  state.SetItemsProcessed(state.iterations());
  // Two frames are read per iteration, hence the factor 2.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * layout.frameBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned features = frames::detectCpuFeatures();
  // Static, so the lambdas can take its address without a capture and it outlives the runs.
  static common::WorkerPool alone(1);
  for (const Case& c : kCases) {
    const std::string name =
        std::string(c.format) + "/" + std::to_string(c.width) + "x" + std::to_string(c.height);
    for (const frames::SsimRowKernel& rows : frames::kSsimRowKernels) {
      // Leaves out row sets that need an instruction set this CPU lacks.
      if ((rows.needs & ~features) != 0) continue;
      benchmark::RegisterBenchmark(
          ("ssim/" + std::string(rows.name) + "/1_thread/" + name).c_str(),
          [c, &rows](benchmark::State& state) { measureFrame(state, c, &rows, &alone); })
          ->Unit(benchmark::kMillisecond);
    }
    // Work done on the pool's threads does not show in the main thread's CPU time, so this case is
    // measured by wall time.
    benchmark::RegisterBenchmark(
        ("ssim/frame_pool/" + name).c_str(),
        [c](benchmark::State& state) { measureFrame(state, c, nullptr, nullptr); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The colour conversion of one frame to RGB24: each row set on one thread,
// and the plane function on the frame pool as the viewer runs it (the pool's
// size from YUV_THREADS), for the layouts with fast rows and those that go
// through the sample reader (the P and Y2 words, 16-bit planes, rgb48).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "color.h"
#include "color_frame.h"
#include "frame_work.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "rows/color_row.h"
#include "rows/gray_row.h"
#include "worker_pool.h"

namespace {

// Cases are copied into the registered lambdas and used after the registering loop has ended;
// format points at a string literal, so the copies stay valid.
struct Case {
  const char* format;
  int width;
  int height;
};

// Each name must be one that findPixelFormat knows, because convertFrame dereferences the result
// without a check.
constexpr Case kCases[] = {
    {"yuv420p", 1920, 1080},     {"yuv420p", 3840, 2160},     {"nv12", 1920, 1080},
    {"yuyv422", 1920, 1080},     {"yuv420p10le", 1920, 1080}, {"yuv444p", 1920, 1080},
    {"bgra", 1920, 1080},        {"rgb0", 1920, 1080},        {"bgr24", 1920, 1080},
    {"gbrp", 1920, 1080},        {"p010le", 1920, 1080},      {"p210le", 1920, 1080},
    {"yuv422p16le", 1920, 1080}, {"y210le", 1920, 1080},      {"rgb48le", 1920, 1080},
    {"yuv420p16le", 1920, 1080}, {"p016le", 1920, 1080},      {"p216le", 1920, 1080}};

// A frame of noise: no row can profit from flat content.
common::PageBuffer noiseFrame(const frames::FrameLayout& layout) {
  common::PageBuffer frame(static_cast<std::size_t>(layout.frameBytes));
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The fixed seed gives the same frame on every run, and the multiplication wraps modulo 2^32
    // by design. The first state is 1015568748, whose top byte is 60; the top byte is taken
    // because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    frame.data()[i] = static_cast<unsigned char>(state >> 24);
  }
  return frame;
}

// A null rows means the set picked for this CPU, and a null pool means the default frame pool. All
// buffers and choices are made before the loop, so the conversion alone is timed.
void convertFrame(benchmark::State& state, Case c, const frames::ColorRowKernel* rows,
                  common::WorkerPool* pool) {
  const frames::PixelFormat& format = *frames::findPixelFormat(c.format);
  const frames::FrameLayout layout = frames::frameLayout(format, c.width, c.height).layout;
  const common::PageBuffer frame = noiseFrame(layout);
  common::PageBuffer rgb(3 * static_cast<std::size_t>(c.width) * c.height);
  // A given pool still takes the default minSpan, so runs on one thread and on the frame pool
  // differ in the pool and not in the span limit.
  const frames::FrameWork work = pool != nullptr
                                     ? frames::FrameWork{pool, frames::defaultFrameWork().minSpan}
                                     : frames::defaultFrameWork();
  const frames::ColorRowKernel& chosen =
      rows != nullptr ? *rows : frames::selectColorRows(frames::detectCpuFeatures());
  for (auto _ : state) {
    if (!frames::frameToRgb(format, layout, frame.data(), frames::kBt709,
                            frames::ColorRange::kLimited, rgb.data(), work, chosen)) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("not converted");
      break;
    }
    // Letting the pointer escape and then clobbering memory makes the compiler treat the picture
    // as read, so it cannot drop the conversion.
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = work.pool->threads();
  state.SetItemsProcessed(state.iterations());
  // The rate counts RGB bytes written, not source bytes: 1920 * 1080 * 3 = 6220800 per iteration
  // for each 1080p format, which keeps the formats comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned features = frames::detectCpuFeatures();
  // Static storage lets the lambdas below use the pool without capturing it.
  static common::WorkerPool alone(1);
  for (const Case& c : kCases) {
    const std::string name =
        std::string(c.format) + "/" + std::to_string(c.width) + "x" + std::to_string(c.height);
    for (const frames::ColorRowKernel& rows : frames::kColorRowKernels) {
      // Skips a row set if even one feature it needs is absent, since running it could hit an
      // illegal instruction. With needs 6 and features 2, bit 4 remains and the set is left out.
      if ((rows.needs & ~features) != 0) continue;
      benchmark::RegisterBenchmark(
          ("to_rgb/" + std::string(rows.name) + "/1_thread/" + name).c_str(),
          [c, &rows](benchmark::State& state) { convertFrame(state, c, &rows, &alone); })
          ->Unit(benchmark::kMillisecond);
    }
    // Wall time is used here because the default CPU time covers the main thread and would miss
    // the work of the pool's threads.
    benchmark::RegisterBenchmark(
        ("to_rgb/frame_pool/" + name).c_str(),
        [c](benchmark::State& state) { convertFrame(state, c, nullptr, nullptr); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

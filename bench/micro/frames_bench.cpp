// Gray expansion rows against memcpy of the same output, one frame's read
// plus expansion from a 1080p clip in the page cache, the difference
// picture's rows and plane function (against the one-sample oracle), and the
// machine's aggregate memory bandwidth on the frame pool (the floor under the
// frame path).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clip.h"
#include "difference.h"
#include "gray_plane.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "rows/gray_row.h"
#include "video_file.h"
#include "worker_pool.h"

namespace {

struct Size {
  const char* name;
  int width;
  int height;
};

constexpr Size kSizes[] = {
    {"176x144", 176, 144}, {"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

std::size_t pixelsOf(const Size& size) {
  return static_cast<std::size_t>(size.width) * size.height;
}

void expandPlane(benchmark::State& state, Size size, frames::GrayRowFn row) {
  std::vector<unsigned char> luma(pixelsOf(size));
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> rgb(3 * luma.size());
  for (auto _ : state) {
    frames::expandGrayPlane(luma.data(), size.width, size.height, rgb.data(), row);
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
}

// The peer: copying as many bytes as the expansion writes.
void copyOutput(benchmark::State& state, Size size) {
  std::vector<unsigned char> source(3 * pixelsOf(size), 1);
  std::vector<unsigned char> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * target.size()));
}

// What playback does per frame, frames taken in turn from a clip that was
// just written and so sits in the page cache.
void readAndExpand1080p(benchmark::State& state) {
  constexpr int kWidth = 1920;
  constexpr int kHeight = 1080;
  constexpr std::int64_t kFrames = 50;
  constexpr std::int64_t kLuma = std::int64_t{kWidth} * kHeight;
  const std::string path = "/tmp/frames_bench_" + std::to_string(getpid()) + ".yuv";
  std::FILE* video = std::fopen(path.c_str(), "w+b");
  if (video == nullptr || !writeClip(video, kHeight, kWidth, kFrames) || std::fflush(video) != 0) {
    state.SkipWithError("cannot write the clip");
    if (video != nullptr) std::fclose(video);
    std::remove(path.c_str());
    return;
  }
  std::vector<unsigned char> luma(kLuma);
  std::vector<unsigned char> rgb(3 * kLuma);
  std::int64_t frame = 0;
  for (auto _ : state) {
    if (!frames::readFrameLuma(video, frame, kLuma, luma.data())) {
      state.SkipWithError("read failed");
      break;
    }
    frames::expandGrayToRGB(luma.data(), kWidth, kHeight, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
    frame = (frame + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
  std::fclose(video);
  std::remove(path.c_str());
}

// The difference picture of two yuv420p frames at x8: the plane function
// (the fastest row, on the pool), or the one-sample-at-a-time oracle.
void differencePicture(benchmark::State& state, Size size, bool oracle) {
  const frames::PixelFormat& format = *frames::findPixelFormat("yuv420p");
  const frames::FrameLayout layout = frames::frameLayout(format, size.width, size.height).layout;
  std::vector<unsigned char> a(layout.frameBytes), b(layout.frameBytes), out(pixelsOf(size));
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<unsigned char>(i * 7);
    b[i] = static_cast<unsigned char>(i * 7 + i % 5);
  }
  for (auto _ : state) {
    if (oracle) {
      frames::differencePictureReference(format, layout, a.data(), b.data(),
                                         frames::DifferenceKind::kMagnitude, 3, out.data());
    } else {
      frames::differencePicture(format, layout, a.data(), b.data(),
                                frames::DifferenceKind::kMagnitude, 3, out.data());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Two luma planes read, one picture written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * pixelsOf(size)));
}

// Bytes read plus bytes written a second by every thread of the frame pool
// copying its share of a buffer far larger than the caches: the memory
// bandwidth that all the pool's cores together get.
void poolBandwidth(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{512} << 20;
  common::PageBuffer from(kBytes);
  common::PageBuffer to(kBytes);
  std::memset(from.data(), 1, kBytes);
  std::memset(to.data(), 2, kBytes);
  common::WorkerPool& pool = common::framePool();
  for (auto _ : state) {
    common::forEachSpan(pool, kBytes, 4096, std::size_t{1} << 20,
                        [&](std::size_t begin, std::size_t end) {
                          std::memcpy(to.data() + begin, from.data() + begin, end - begin);
                        });
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = pool.threads();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kBytes));
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned features = frames::detectCpuFeatures();
  for (const Size& size : kSizes) {
    for (const frames::GrayRowKernel& kernel : frames::kGrayRowKernels) {
      if (!frames::canRun(kernel, features)) continue;
      benchmark::RegisterBenchmark(
          (std::string("expand/") + kernel.name + "/" + size.name).c_str(),
          [size, kernel](benchmark::State& state) { expandPlane(state, size, kernel.row); });
    }
    benchmark::RegisterBenchmark((std::string("memcpy_output/") + size.name).c_str(),
                                 [size](benchmark::State& state) { copyOutput(state, size); });
  }
  benchmark::RegisterBenchmark("read_and_expand/1920x1080", readAndExpand1080p)
      ->Unit(benchmark::kMicrosecond);
  for (const Size& size : kSizes) {
    for (const bool oracle : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("difference_x8/") + (oracle ? "oracle/" : "plane/") + size.name).c_str(),
          [size, oracle](benchmark::State& state) { differencePicture(state, size, oracle); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("pool_memory_bandwidth", poolBandwidth)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

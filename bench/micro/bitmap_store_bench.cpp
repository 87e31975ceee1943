// The terminal's copy of a caller's bitmap on the frame pool: a gray frame
// (the plain viewer's every frame), a colour one, and one whose only colour
// is its last pixel (every span packed to its end, then copied as RGB); the
// packing rows against each other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap_store.h"
#include "core/pack_gray_row.h"
#include "page_buffer.h"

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

enum class Picture { kGray, kColour, kLastColour };

std::vector<unsigned char> picture(std::size_t pixels, Picture kind) {
  std::vector<unsigned char> rgb(3 * pixels);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const std::size_t component = kind == Picture::kColour ? i % 3 : 0;
    rgb[i] = static_cast<unsigned char>(i / 3 + 40 * component);
  }
  if (kind == Picture::kLastColour) rgb.back() ^= 1;
  return rgb;
}

void storeBitmap(benchmark::State& state, Size size, Picture kind) {
  const std::size_t pixels = pixelsOf(size);
  const std::vector<unsigned char> rgb = picture(pixels, kind);
  common::PageBuffer gray(pixels);
  common::PageBuffer out(3 * pixels);
  const int channels = kind == Picture::kGray ? 1 : 3;
  for (auto _ : state) {
    if (aqt::storeBitmap(rgb.data(), pixels, gray.data(), [&] { return out.data(); }) != channels) {
      state.SkipWithError("stored with the wrong channels");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
}

// One row on the caller alone, over a gray 1080p frame that stays in the cache.
void packRow(benchmark::State& state, aqt::PackGrayRowFn row) {
  const std::size_t pixels = 1920 * 1080;
  const std::vector<unsigned char> rgb = picture(pixels, Picture::kGray);
  std::vector<unsigned char> gray(pixels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row(rgb.data(), gray.data(), static_cast<std::ptrdiff_t>(pixels)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    const char* name;
    Picture kind;
  } kPictures[] = {{"store_gray_bitmap/", Picture::kGray},
                   {"store_colour_bitmap/", Picture::kColour},
                   {"store_last_colour_bitmap/", Picture::kLastColour}};
  for (const auto& p : kPictures) {
    for (const Size& size : kSizes) {
      const Picture kind = p.kind;
      benchmark::RegisterBenchmark(
          (std::string(p.name) + size.name).c_str(),
          [size, kind](benchmark::State& state) { storeBitmap(state, size, kind); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  const unsigned features = aqt::packCpuFeatures();
  for (const aqt::PackGrayRowKernel& kernel : aqt::kPackGrayRowKernels) {
    if (!aqt::canRun(kernel, features)) continue;
    benchmark::RegisterBenchmark((std::string("pack_gray/") + kernel.name + "/1920x1080").c_str(),
                                 [kernel](benchmark::State& state) { packRow(state, kernel.row); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

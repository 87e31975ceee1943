// The sixel palette per frame, one core: a colour frame onto the 6 x 7 x 6
// cube and a gray one onto the gray registers (the check that finds it
// gray included), at 176x144, 352x288, 1920x1080 and 3840x2160.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "text/protocols/sixel_colour.h"

namespace {

// A colour ramp across and down, with fine noise, as a canvas holds it.
std::vector<std::uint32_t> frame(int width, int height, bool gray) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t r = (x * 255 / width + random() % 4) & 255;
      const std::uint32_t g = (y * 255 / height + random() % 4) & 255;
      const std::uint32_t b = ((x + y) * 255 / (width + height)) & 255;
      pixels[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | (gray ? r * 0x010101u : r << 16 | g << 8 | b);
    }
  }
  return pixels;
}

void run(benchmark::State& state, bool gray) {
  const std::vector<std::uint32_t> pixels =
      frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), gray);
  aqt::SixelColours colours;
  for (auto _ : state) {
    aqt::quantiseSixelColours(pixels.data(), pixels.size(), &colours);
    benchmark::DoNotOptimize(colours.registers.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()) * 4);
}

void ColourFrame(benchmark::State& state) { run(state, false); }
void GrayFrame(benchmark::State& state) { run(state, true); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({176, 144})->Args({352, 288})->Args({1920, 1080})->Args({3840, 2160});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(ColourFrame)->Apply(sizes);
BENCHMARK(GrayFrame)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

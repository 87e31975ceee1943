// The text terminal's encoders on one frame, one core: kitty (raw RGB in
// base64), sixel (gray palette) and half blocks, at 176x144, 352x288 and
// 1920x1080. The frame is a moving-ramp luma like make-clip's, with fine
// noise so that sixel sees the many levels of real video. Reports the
// output's bytes per frame as a counter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "text/protocols/encoders.h"

namespace {

aqt::Canvas grayFrame(int width, int height) {
  aqt::Canvas c;
  c.width = width;
  c.height = height;
  c.pixels.resize(static_cast<std::size_t>(width) * height);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = ((x + 2 * y) * 255 / (width + 2 * height) + random() % 4) & 255;
      c.pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | p * 0x010101u;
    }
  }
  return c;
}

template <typename Encode>
void run(benchmark::State& state, Encode encode) {
  const aqt::Canvas canvas =
      grayFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    encode(canvas, &out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations());
}

void Kitty(benchmark::State& state) {
  run(state, [](const aqt::Canvas& c, std::string* out) { aqt::encodeKitty(c, 1, out); });
}

void Sixel(benchmark::State& state) {
  run(state, [](const aqt::Canvas& c, std::string* out) { aqt::encodeSixel(c, out); });
}

void Blocks(benchmark::State& state) {
  run(state, [](const aqt::Canvas& c, std::string* out) { aqt::encodeBlocks(c, 0, out); });
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({176, 144})->Args({352, 288})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

BENCHMARK(Kitty)->Apply(sizes);
BENCHMARK(Sixel)->Apply(sizes);
BENCHMARK(Blocks)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();

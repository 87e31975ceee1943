// io_stuff against the stdio loops it replaces, on a 2000 x 2000 matrix and a
// 2000 x 2000 image in the page cache: the matrix reader against
// fscanf("%lf "), the writers against fprintf("%8.8lf ") and fprintf("%d "),
// and the PPM reader and writer against one fread and one fwrite of the raster.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io_stuff.h"

namespace {

// Times each io_stuff reader and writer beside a plain stdio loop over the same data, so that the
// rates of a pair can be compared. The benchmarks share one Inputs object, built by the first call
// of inputs() and kept until exit. Readers take the matrix and image files it wrote; writers take
// its arrays and overwrite a single output file. Each benchmark fetches the inputs before its
// loop, which keeps their making out of the timing.
constexpr int kRows = 2000;
constexpr int kCols = 2000;
constexpr std::size_t kCount = static_cast<std::size_t>(kRows) * kCols;

// The inputs, made once and removed at exit.
struct Inputs {
  std::string dir;
  std::vector<double> doubles;
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> pixels;
  // Length of the matrix as text, the byte count behind the rates of all four matrix benchmarks.
  std::int64_t matrix_file_bytes = 0;

  Inputs() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/io-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
    // The fixed seed makes the data the same on every run.
    std::mt19937_64 random(1);
    // Mixed magnitudes and signs, as measured data has.
    std::normal_distribution<double> normal(0.0, 1000.0);
    doubles.resize(kCount);
    bytes.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      doubles[i] = normal(random);
      bytes[i] = static_cast<unsigned char>(random());
    }
    pixels.assign(bytes.begin(), bytes.end());
    // The raster needs 12000000 bytes: the first 4000000 are the random ones and the rest are
    // filled with 0x5a.
    pixels.resize(3 * kCount, 0x5a);
    // The files come from the library's own writers, so the arrays must be filled before this
    // point.
    StoreDoubleFile(kRows, kCols, matrixPath(), doubles.data());
    WritePPM(pixels.data(), kRows, kCols, imagePath());
    // The length is measured because it depends on the digits of each value.
    std::FILE* f = std::fopen(matrixPath().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    matrix_file_bytes = std::ftell(f);
    std::fclose(f);
  }
  ~Inputs() {
    // The files go first, since rmdir removes only an empty directory. When no writer has run,
    // "out" is absent and its unlink simply fails.
    for (const char* name : {"matrix.txt", "image.ppm", "out"}) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  }
  std::string matrixPath() const { return dir + "/matrix.txt"; }
  std::string imagePath() const { return dir + "/image.ppm"; }
  std::string outPath() const { return dir + "/out"; }
};

// A function-local static: nothing is made on disk until a benchmark first asks for it.
const Inputs& inputs() {
  static const Inputs made;
  return made;
}

void BM_OpenDoubleFile(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::vector<double> m = OpenDoubleFile(kRows, kCols, in.matrixPath());
    benchmark::DoNotOptimize(m.data());
  }
  // Bytes of text parsed, not the 32000000 bytes of doubles that result.
  state.SetBytesProcessed(state.iterations() * in.matrix_file_bytes);
}

void BM_FscanfBaseline(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    // Allocated inside the loop, as OpenDoubleFile also hands back a new vector each time.
    std::vector<double> m(kCount);
    std::FILE* f = std::fopen(in.matrixPath().c_str(), "r");
    // The space after %lf skips any white space, line ends included, so rows need no handling of
    // their own.
    for (std::size_t i = 0; i < kCount; ++i)
      if (std::fscanf(f, "%lf ", &m[i]) != 1) std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(m.data());
  }
  state.SetBytesProcessed(state.iterations() * in.matrix_file_bytes);
}

void BM_StoreDoubleFile(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) StoreDoubleFile(kRows, kCols, in.outPath(), in.doubles.data());
  state.SetBytesProcessed(state.iterations() * in.matrix_file_bytes);
}

void BM_FprintfBaseline(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::FILE* f = std::fopen(in.outPath().c_str(), "w");
    for (int r = 0; r < kRows; ++r) {
      // Eight decimals make every finite number at least ten characters long, so the width of 8
      // never pads: 1.5 becomes "1.50000000".
      for (int c = 0; c < kCols; ++c) std::fprintf(f, "%8.8lf ", in.doubles[r * kCols + c]);
      std::fputc('\n', f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * in.matrix_file_bytes);
}

void BM_StoreUCFile(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) StoreUCFile(kRows, kCols, in.outPath(), in.bytes.data());
  // Counted in elements, as the text of a byte is one to three digits long.
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_FprintfByteBaseline(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::FILE* f = std::fopen(in.outPath().c_str(), "w");
    for (int r = 0; r < kRows; ++r) {
      // The byte is promoted to int, which is what %d expects: 7 gives "7 " and 200 gives "200 ".
      for (int c = 0; c < kCols; ++c) std::fprintf(f, "%d ", in.bytes[r * kCols + c]);
      std::fputc('\n', f);
    }
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ReadPPM(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::vector<unsigned char> p = ReadPPM(in.imagePath());
    benchmark::DoNotOptimize(p.data());
  }
  state.SetBytesProcessed(state.iterations() * in.pixels.size());
}

// One fread of the raster into a new buffer, the header skipped by seeking.
void BM_FreadBaseline(benchmark::State& state) {
  const Inputs& in = inputs();
  // The digits of both sizes plus 9 for the rest of the header: 4 + 4 + 9 = 17. This must match
  // what WritePPM writes. Too large an offset leaves the fread short and aborts, but too small a
  // one would go unnoticed.
  const long header =
      static_cast<long>(std::to_string(kCols).size() + std::to_string(kRows).size() + 9);
  for (auto _ : state) {
    std::vector<unsigned char> p(in.pixels.size());
    std::FILE* f = std::fopen(in.imagePath().c_str(), "rb");
    std::fseek(f, header, SEEK_SET);
    if (std::fread(p.data(), 1, p.size(), f) != p.size()) std::abort();
    std::fclose(f);
    benchmark::DoNotOptimize(p.data());
  }
  state.SetBytesProcessed(state.iterations() * in.pixels.size());
}

void BM_WritePPM(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) WritePPM(in.pixels.data(), kRows, kCols, in.outPath());
  state.SetBytesProcessed(state.iterations() * in.pixels.size());
}

void BM_FwriteBaseline(benchmark::State& state) {
  const Inputs& in = inputs();
  for (auto _ : state) {
    std::FILE* f = std::fopen(in.outPath().c_str(), "wb");
    // Writes the raster alone, without a header.
    if (std::fwrite(in.pixels.data(), 1, in.pixels.size(), f) != in.pixels.size()) std::abort();
    // Closing is timed too, because it flushes what stdio still holds.
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * in.pixels.size());
}

// All are measured in real time, so that time spent blocked in file calls counts.
BENCHMARK(BM_OpenDoubleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FscanfBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreDoubleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FprintfBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreUCFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FprintfByteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPPM)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePPM)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Squared error between two frames of one pixel format, component by
// component, and the PSNR figures FFmpeg's psnr filter makes of it. Three
// layers: rows (a plain reference beside SIMD rows), the component of a frame
// over the pool, and the figures of a frame and of a whole run.
#ifndef FRAMES_PSNR_H_
#define FRAMES_PSNR_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame_work.h"
#include "pixel_formats.h"
#include "sample_reader.h"

namespace frames {

// Sum of (a[i] - b[i])^2 over `samples` contiguous samples, each read as the
// row's word (one byte, or two little- or big-endian bytes) and masked with
// `mask` (the 8-bit rows ignore it: every bit of a byte counts).
using SquaredErrorRowFn = std::uint64_t (*)(const unsigned char* a, const unsigned char* b,
                                            std::ptrdiff_t samples, unsigned mask);

// Plain C++; the oracle for the SIMD rows and the tail of each.
std::uint64_t squaredErrorRow8Reference(const unsigned char* a, const unsigned char* b,
                                        std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beReference(const unsigned char* a, const unsigned char* b,
                                           std::ptrdiff_t samples, unsigned mask);
#if defined(YUV_X86_ROWS)
// 16 bytes a step; the reference does the rest.
std::uint64_t squaredErrorRow8SSE2(const unsigned char* a, const unsigned char* b,
                                   std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beSSE2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
// 32 bytes a step; the reference does the rest.
std::uint64_t squaredErrorRow8AVX2(const unsigned char* a, const unsigned char* b,
                                   std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16leAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
std::uint64_t squaredErrorRow16beAVX2(const unsigned char* a, const unsigned char* b,
                                      std::ptrdiff_t samples, unsigned mask);
#endif

enum class SampleWord { k8, k16le, k16be };

struct SquaredErrorRowKernel {
  const char* name;
  SampleWord word;
  SquaredErrorRowFn row;
  unsigned needs;  // CpuFeature bits (gray_row.h); SSE2 is every x86-64's
};

// Every row built in, fastest first for each word; the references last.
inline constexpr SquaredErrorRowKernel kSquaredErrorRowKernels[] = {
#if defined(YUV_X86_ROWS)
    {"8-avx2", SampleWord::k8, squaredErrorRow8AVX2, 1u << 1},
    {"16le-avx2", SampleWord::k16le, squaredErrorRow16leAVX2, 1u << 1},
    {"16be-avx2", SampleWord::k16be, squaredErrorRow16beAVX2, 1u << 1},
    {"8-sse2", SampleWord::k8, squaredErrorRow8SSE2, 0},
    {"16le-sse2", SampleWord::k16le, squaredErrorRow16leSSE2, 0},
    {"16be-sse2", SampleWord::k16be, squaredErrorRow16beSSE2, 0},
#endif
    {"8-reference", SampleWord::k8, squaredErrorRow8Reference, 0},
    {"16le-reference", SampleWord::k16le, squaredErrorRow16leReference, 0},
    {"16be-reference", SampleWord::k16be, squaredErrorRow16beReference, 0},
};

// The fastest row for `word` that a CPU with these features runs.
SquaredErrorRowFn selectSquaredErrorRow(SampleWord word, unsigned cpuFeatures);

// Component c of two lines as its descriptor lays it out, `pixels` samples
// from the line's start (each line the component's line in its plane): the
// plain path for interleaved components (nv12's chroma, yuyv422, p010le,
// rgb24, v210), through the sample reader.
std::uint64_t squaredErrorComponentLine(const PixelFormat& format, int c, const unsigned char* a,
                                        const unsigned char* b, std::int64_t pixels);

// The summed squared error of each component of one frame pair.
struct FrameErrors {
  std::array<std::uint64_t, kMaxComponents> sum{};
};

// Squared errors of frames a and b (each layout.frameBytes bytes of
// `format`, width x height pixels) on the pool.
FrameErrors frameSquaredErrors(const PixelFormat& format, const FrameLayout& layout,
                               std::int64_t width, std::int64_t height, const unsigned char* a,
                               const unsigned char* b, const FrameWork& work);

// Reads frame frameIndex of the files behind descriptors fdA and fdB into a
// and b (layout.frameBytes each) and sums its squared errors, each of the
// pool's chunks reading its own lines of both and summing them while they are
// in the cache. False when either frame could not be read whole.
bool readFrameSquaredErrors(int fdA, int fdB, std::int64_t frameIndex, const PixelFormat& format,
                            const FrameLayout& layout, std::int64_t width, std::int64_t height,
                            unsigned char* a, unsigned char* b, const FrameWork& work,
                            FrameErrors* errors);
// The same for frames that start frameAtA and frameAtB bytes into their files.
bool readFrameSquaredErrorsAt(int fdA, std::int64_t frameAtA, int fdB, std::int64_t frameAtB,
                              const PixelFormat& format, const FrameLayout& layout,
                              std::int64_t width, std::int64_t height, unsigned char* a,
                              unsigned char* b, const FrameWork& work, FrameErrors* errors);

// What FFmpeg's psnr filter reports of one frame: per-component MSE, the
// average MSE (each component weighted by its share of the samples) and the
// PSNRs with a peak of 2^depth - 1; an MSE of 0 gives +inf.
struct FramePsnr {
  int components = 0;
  std::array<double, kMaxComponents> mse{};
  std::array<double, kMaxComponents> psnr{};
  double mseAverage = 0;
  double psnrAverage = 0;
};

// The weights and peaks of a format at a size, as the filter works them out
// once before the first frame.
struct PsnrScale {
  int components = 0;
  std::array<double, kMaxComponents> samples{};  // per component
  std::array<double, kMaxComponents> weight{};   // samples / all samples
  std::array<int, kMaxComponents> peak{};        // 2^depth - 1
  int averagePeak = 0;                           // the weighted peaks, rounded
};
PsnrScale psnrScale(const PixelFormat& format, std::int64_t width, std::int64_t height);

// 10 log10(peak^2 / (mse / frames)), FFmpeg's arithmetic.
double psnrOf(double mse, std::uint64_t frames, int peak);

FramePsnr framePsnr(const PsnrScale& scale, const FrameErrors& errors);

// The run's summary line: each component's PSNR of its mean MSE, the average
// of the mean average MSE, and the PSNRs of the largest (min) and smallest
// (max) average MSE.
class PsnrTotals {
 public:
  void add(const FramePsnr& frame);
  std::uint64_t frames() const { return frames_; }
  double componentPsnr(const PsnrScale& scale, int c) const;
  double averagePsnr(const PsnrScale& scale) const;
  double minPsnr(const PsnrScale& scale) const;
  double maxPsnr(const PsnrScale& scale) const;

 private:
  std::uint64_t frames_ = 0;
  std::array<double, kMaxComponents> mse_{};
  double mseAverage_ = 0;
  double minMse_ = 0;
  double maxMse_ = 0;
};

}  // namespace frames

#endif  // FRAMES_PSNR_H_

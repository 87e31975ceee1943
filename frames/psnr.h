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
#include "rows/psnr_row.h"
#include "sample_reader.h"

namespace frames {

// Any component as its descriptor lays it out, `pixels` samples of one line:
// the plain path for interleaved components (nv12's chroma, yuyv422,
// p010le, rgb24, v210), through the sample reader.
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

// frameSquaredErrors of `count` frame pairs, a[i] beside b[i], into
// errors[i], in one job of the pool: a run of pairs costs one hand-off for
// them all.
void framesSquaredErrors(const PixelFormat& format, const FrameLayout& layout, std::int64_t width,
                         std::int64_t height, const unsigned char* const* a,
                         const unsigned char* const* b, std::size_t count, const FrameWork& work,
                         FrameErrors* errors);

// Adds to *errors the squared errors of the samples stored in chunk's lines
// of frames a and b, as frameSquaredErrors sums them: chunks that cover each
// plane's lines once sum to its figures, however the lines are cut.
void addChunkSquaredErrors(const PixelFormat& format, const FrameLayout& layout, std::int64_t width,
                           std::int64_t height, const unsigned char* a, const unsigned char* b,
                           const LineChunk& chunk, FrameErrors* errors);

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

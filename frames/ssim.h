// The SSIM of two frames of one pixel format, as FFmpeg's ssim filter
// measures it (libavfilter/vf_ssim.c, its plain C path): per plane, the sums
// of 4x4 blocks on a 4-pixel grid, the SSIM of every 8x8 window that 2x2
// blocks make, their mean; the planes weighted by their samples for All; and
// the filter's stats lines and summary. Three layers: rows (rows/ssim_row.h),
// the planes of a frame over the pool, and the figures of a frame and a run.
#ifndef FRAMES_SSIM_H_
#define FRAMES_SSIM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_work.h"
#include "pixel_formats.h"

namespace frames {

enum class SsimStatus {
  kOk,
  // The filter does not take the format, and FFmpeg reaches none it takes by
  // moving samples alone (it would rescale or resample them first).
  kUnsupportedFormat,
  kBadSize,  // the width or height is not positive
};

// What the filter works out once, before the first frame, for a format at a
// size: how every component is read, the depth it is measured at, and the
// weights of the planes.
struct SsimScale {
  SsimStatus status = SsimStatus::kBadSize;
  const char* problem = "";  // why the format is not measured, for the message
  int components = 0;
  // FFmpeg's format: its components' depth (8 takes the 8-bit arithmetic),
  // 2^depth - 1 the peak of the deeper one.
  int depth = 0;
  int max = 0;
  std::array<char, kMaxComponents> letter{};          // Y U V, R G B, or Y
  std::array<std::int64_t, kMaxComponents> width{};   // samples across
  std::array<std::int64_t, kMaxComponents> height{};  // lines
  std::array<double, kMaxComponents> weight{};        // samples / all samples
  std::array<int, kMaxComponents> planeOrder{};       // FFmpeg's planes' components
  explicit operator bool() const { return status == SsimStatus::kOk; }
};

// A format is measured as FFmpeg would reach it: the filter's own formats
// (8-16-bit planar YUV 4:2:0, 4:2:2 and 4:4:4, 8-bit 4:4:0, 4:1:1 and 4:1:0,
// gray, planar RGB) as they are; the others that FFmpeg turns into one of
// those by moving samples alone (interleaved chroma, packed 4:2:2, packed
// RGB, the other byte order of 16-bit words, p010's 10 bits as the top of a
// 16-bit word) through their components. Bits outside a component's are not
// part of its samples.
SsimScale ssimScale(const PixelFormat& format, std::int64_t width, std::int64_t height);

// A line naming why the format is not measured ("" for kOk).
std::string ssimProblem(const PixelFormat& format, const SsimScale& scale);

// What the filter reports of one frame: each component's SSIM (in the
// format's component order) and All, the weighted sum in FFmpeg's plane
// order. A plane too small for a window gives NaN, as the filter's 0 / 0.
struct FrameSsim {
  int components = 0;
  std::array<double, kMaxComponents> ssim{};
  double all = 0;
};

// The SSIM of frames a and b, each layout.frameBytes bytes of the format
// the scale was made for, on the pool. The figures do not depend on the
// pool's threads. scale must be kOk.
FrameSsim frameSsim(const PixelFormat& format, const SsimScale& scale, const FrameLayout& layout,
                    const unsigned char* a, const unsigned char* b, const FrameWork& work);

struct SsimRows;

// frameSsim with the given rows (rows/ssim_row.h), for the tests and
// benchmarks that set one row set against another.
FrameSsim frameSsimWithRows(const SsimRows& rows, const PixelFormat& format, const SsimScale& scale,
                            const FrameLayout& layout, const unsigned char* a,
                            const unsigned char* b, const FrameWork& work);

struct FrameErrors;

// frameSsim of `count` frame pairs, a[i] beside b[i], into ssim[i], in one
// job of the pool: a run of pairs costs one hand-off for them all. With
// errors not null, errors[i] gets pair i's squared errors (frameSquaredErrors'
// sums, psnr.h; width x height the frames' pixels), summed from each block
// row's lines while the SSIM has them in the cache.
void framesSsim(const PixelFormat& format, const SsimScale& scale, const FrameLayout& layout,
                std::int64_t width, std::int64_t height, const unsigned char* const* a,
                const unsigned char* const* b, std::size_t count, const FrameWork& work,
                FrameSsim* ssim, FrameErrors* errors);

// The pairs of frames laid out as `layout` that one framesSsim call is
// best given: about 96 MiB of both frames (the hand-off to the pool and the
// wait for its last chunk then fall on many frames' work), 1 to 16.
std::size_t pairsPerSsimJob(const FrameLayout& layout);

// framesSsim with the given rows.
void framesSsimWithRows(const SsimRows& rows, const PixelFormat& format, const SsimScale& scale,
                        const FrameLayout& layout, std::int64_t width, std::int64_t height,
                        const unsigned char* const* a, const unsigned char* const* b,
                        std::size_t count, const FrameWork& work, FrameSsim* ssim,
                        FrameErrors* errors);

// FFmpeg's dB figure of a sum of SSIMs over `weight` frames:
// 10 log10(weight / (weight - ssim)), +inf where the two are within 1e-9.
double ssimDb(double ssim, double weight);

// The run's sums, for the summary.
class SsimTotals {
 public:
  void add(const FrameSsim& frame);
  std::uint64_t frames() const { return frames_; }
  double componentSum(int c) const { return ssim_[c]; }
  double allSum() const { return all_; }

 private:
  std::uint64_t frames_ = 0;
  std::array<double, kMaxComponents> ssim_{};
  double all_ = 0;
};

// Frame n's stats-file line (n from 1), as the filter writes it, line end
// included: "n:1 Y:0.654742 U:0.716459 V:0.730147 All:0.677596 (4.915996)\n".
std::string ssimStatsLine(std::uint64_t n, const SsimScale& scale, const FrameSsim& frame);

// The summary the filter logs when it ends (without its log prefix), line end
// included: "SSIM Y:0.655393 (4.626757) U:... V:... All:0.678962 (4.934432)\n":
// the mean SSIM of each component and of All, and the dB of each. Empty when
// no frame was added, as the filter then logs none.
std::string ssimSummaryLine(const SsimScale& scale, const SsimTotals& totals);

}  // namespace frames

#endif  // FRAMES_SSIM_H_

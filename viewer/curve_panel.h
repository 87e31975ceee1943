// The panel under a comparison's strip: the PSNR-Y of every pair as a curve
// (green) over a dB axis labelled at round values, `inf` at its top, and on
// demand the SSIM-Y (blue, its axis on the right); the shown pair marked.
// The first pairs are measured before the window takes events, the rest on
// a thread of its own, drawn as far as they have come. With a stream on
// either side the pairs are measured as they are shown, the curve as long
// as the pairs read. It also answers which pair a point of it names and
// which pairs are the worst.
#ifndef VIEWER_CURVE_PANEL_H_
#define VIEWER_CURVE_PANEL_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"
#include "page_buffer.h"
#include "ssim.h"

namespace viewer {

// Plot units under the strip that hold the curve.
inline constexpr int kCurveHeight = 80;

class CurvePanel {
 public:
  ~CurvePanel() { stop(); }

  // Measures the pair's first frames now and starts the thread for the
  // rest, after stopping one that runs (the comparison must not change while
  // the thread runs). False when the frame buffers cannot be had.
  bool start(const Comparison& comparison);
  // Stops the thread, if any, and waits for it.
  void stop();
  // Whether a frame could not be read whole while the curve was made.
  bool failed() const { return failed_.load(); }
  // Whether the pair's format has an SSIM (FFmpeg's ssim filter takes it).
  bool hasSsim() const { return ssimScale_.status == frames::SsimStatus::kOk; }
  // For a pair with a stream: pair k's figures from its two frames loaded
  // (layout().frameBytes each), unless it is measured already.
  void record(const Comparison& comparison, std::int64_t k, const unsigned char* fileFrame,
              const unsigned char* referenceFrame);
  // Adds the panel to a plot `width` units wide, at its bottom; `shown` is
  // marked (-1: nothing is); withSsim adds the SSIM-Y curve and its axis.
  void add(int width, std::int64_t shown, bool withSsim) const;

  // Pair k's PSNR-Y and SSIM-Y, NaN until measured.
  double psnrY(std::int64_t k) const;
  double ssimY(std::int64_t k) const;
  // What the strip says of pair k: "frame 12: 38.41 dB" (12 = k + 1, the
  // PSNR as the stats line prints it, inf when equal), with "  SSIM-Y
  // 0.729654" after it when asked; "frame 12" alone until it is measured.
  // What does not fit in `room` plot units at label `size` goes: the SSIM
  // first, then "frame ", then the frame's number.
  std::string valueText(std::int64_t k, bool withSsim, double room, float size) const;
  // The pair under plot x of a panel `width` units wide; -1 without pairs.
  std::int64_t pairAt(int width, int x) const;
  // The measured pairs, worst first: lowest PSNR-Y (or SSIM-Y), ties by
  // their order; equal pairs (inf) last.
  std::vector<std::int64_t> worstFirst(bool bySsim) const;

 private:
  void measure(const Comparison& comparison, std::int64_t from, std::int64_t to);

  std::vector<double> psnrY_;  // NaN until measured
  std::vector<double> ssimY_;  // NaN until measured, or for a format without SSIM
  frames::SsimScale ssimScale_;
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  common::PageBuffer file_;
  common::PageBuffer reference_;
  std::thread thread_;
};

}  // namespace viewer

#endif  // VIEWER_CURVE_PANEL_H_

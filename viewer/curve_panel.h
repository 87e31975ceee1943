// The panel under a comparison's strip: the PSNR-Y of every common frame as
// a curve, the shown frame marked. The first frames are measured before the
// window takes events, the rest on a thread of its own, drawn as far as they
// have come.
#ifndef VIEWER_CURVE_PANEL_H_
#define VIEWER_CURVE_PANEL_H_

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "compare.h"
#include "page_buffer.h"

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
  // Adds the panel to a plot `width` units wide, at its bottom; `shown` is
  // marked (-1: nothing is).
  void add(int width, std::int64_t shown) const;

 private:
  void measure(const Comparison& comparison, std::int64_t from, std::int64_t to);

  std::vector<float> psnrY_;  // NaN until measured
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  common::PageBuffer file_;
  common::PageBuffer reference_;
  std::thread thread_;
};

}  // namespace viewer

#endif  // VIEWER_CURVE_PANEL_H_

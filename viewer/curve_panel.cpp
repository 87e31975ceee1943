#include "curve_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "video_file.h"

namespace viewer {
namespace {

// Up to this many frames the curve is measured before the window waits for
// Play (a few seconds at 1080p); beyond, on a thread of its own.
constexpr std::int64_t kCurveUpFront = 4000;
// The curve's margin inside its area, plot units: the lines' bounds stay
// inside the area's background, which then replaces them on the next draw.
constexpr float kCurveMargin = 2;

}  // namespace

bool CurvePanel::start(const Comparison& comparison) {
  stop();
  stop_.store(false);
  failed_.store(false);
  done_.store(0);
  const std::int64_t frames = comparison.commonFrames;
  const std::size_t frameBytes = static_cast<std::size_t>(comparison.file->layout().frameBytes);
  if (frames > 0) {
    file_ = frames::frameBuffer(frameBytes, false);
    reference_ = frames::frameBuffer(frameBytes, false);
    if (!file_ || !reference_) return false;
  }
  psnrY_.assign(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)),
                std::numeric_limits<float>::quiet_NaN());
  const std::int64_t upFront = std::min(frames, kCurveUpFront);
  measure(comparison, 0, upFront);
  if (upFront < frames && !failed_.load()) {
    try {
      thread_ = std::thread(
          [this, &comparison, upFront, frames] { measure(comparison, upFront, frames); });
    } catch (const std::system_error&) {
      // No thread to be had: the whole curve before the window takes events.
      measure(comparison, upFront, frames);
    }
  }
  return true;
}

void CurvePanel::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void CurvePanel::measure(const Comparison& comparison, std::int64_t from, std::int64_t to) {
  for (std::int64_t i = from; i < to && !stop_.load(); ++i) {
    frames::FramePsnr psnr;
    if (!comparedFrame(comparison, i, file_.data(), reference_.data(), &psnr)) {
      failed_.store(true);
      return;
    }
    psnrY_[static_cast<std::size_t>(i)] = static_cast<float>(psnr.psnr[0]);
    done_.store(i + 1, std::memory_order_release);
  }
}

void CurvePanel::add(int width, std::int64_t shown) const {
  const unsigned char background[3] = {32, 32, 32};
  aqtAddImageWithBitmap(background, 1, 1, 0, 0, static_cast<float>(width), kCurveHeight);
  const std::int64_t frames = static_cast<std::int64_t>(psnrY_.size());
  const std::int64_t done = std::min<std::int64_t>(frames, done_.load(std::memory_order_acquire));
  if (frames <= 0 || done <= 0) return;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::int64_t i = 0; i < done; ++i) {
    const double v = psnrY_[static_cast<std::size_t>(i)];
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (!std::isfinite(lo)) lo = hi = 0;
  lo = std::floor(lo);
  hi = std::max(std::ceil(hi), lo + 1);
  const double bottom = kCurveMargin;
  const double top = kCurveHeight - kCurveMargin;
  const double left = kCurveMargin / 2;
  const double span = std::max(1.0, static_cast<double>(width) - kCurveMargin);
  const auto xOf = [&](std::int64_t i) {
    return static_cast<float>(left +
                              (static_cast<double>(i) + 0.5) * span / static_cast<double>(frames));
  };
  std::vector<float> xs;
  std::vector<float> ys;
  for (std::int64_t i = 0; i < done; ++i) {
    const double v = psnrY_[static_cast<std::size_t>(i)];
    const double at = std::isfinite(v) ? v : hi;
    xs.push_back(xOf(i));
    ys.push_back(static_cast<float>(bottom + (at - lo) / (hi - lo) * (top - bottom)));
  }
  if (xs.size() == 1) {  // one frame: a level line across
    xs = {static_cast<float>(left), static_cast<float>(left + span)};
    ys = {ys[0], ys[0]};
  }
  aqtSetColor(0.3f, 1.0f, 0.3f);
  aqtAddPolyline(xs.data(), ys.data(), static_cast<int>(xs.size()), 1);
  if (shown >= 0) {
    const float mx[2] = {xOf(shown), xOf(shown)};
    const float my[2] = {kCurveMargin / 2, kCurveHeight - kCurveMargin / 2};
    aqtSetColor(1.0f, 0.2f, 0.2f);
    aqtAddPolyline(mx, my, 2, 1);
  }
}

}  // namespace viewer

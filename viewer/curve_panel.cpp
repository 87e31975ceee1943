#include "curve_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "plot_strip.h"
#include "video_file.h"

namespace viewer {
namespace {

// Up to this many frames the curve is measured before the window waits for
// Play (a few seconds at 1080p); beyond, on a thread of its own.
constexpr std::int64_t kCurveUpFront = 4000;
// The curve's margin inside its area, plot units: the lines' bounds stay
// inside the area's background, which then replaces them on the next draw.
constexpr float kCurveMargin = 2;
// The top line (inf, an SSIM of 1) and the finite values' band under it,
// plot units from the panel's bottom.
constexpr double kInfY = kCurveHeight - 7;
constexpr double kFiniteTop = kCurveHeight - 17;
constexpr double kFiniteBottom = 7;
constexpr float kAxisLabelSize = 8;
// At most this many round values are labelled on an axis.
constexpr int kMaxTicks = 4;

constexpr float kPsnrColor[3] = {0.3f, 1.0f, 0.3f};
constexpr float kSsimColor[3] = {0.3f, 0.7f, 1.0f};

double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// An axis over the finite values [lo, hi], at round steps (1, 2 or 5 times a
// power of ten) of which at most kMaxTicks fall inside it.
struct Axis {
  double lo = 0;
  double hi = 1;
  double step = 1;
  int decimals = 0;
};

Axis axisOver(double lo, double hi) {
  Axis axis;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return axis;
  const double span = std::max(hi - lo, 1e-6);
  double power = std::pow(10.0, std::floor(std::log10(span / kMaxTicks)));
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * power;
      const double first = std::floor(lo / step) * step;
      const double last = std::max(std::ceil(hi / step) * step, first + step);
      if ((last - first) / step <= kMaxTicks) {
        axis.lo = first;
        axis.hi = last;
        axis.step = step;
        axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        return axis;
      }
    }
    power *= 10;
  }
}

double yOf(const Axis& axis, double v) {
  if (!std::isfinite(v)) return kInfY;
  return kFiniteBottom + (v - axis.lo) / (axis.hi - axis.lo) * (kFiniteTop - kFiniteBottom);
}

void setColor(const float* c) { aqtSetColor(c[0], c[1], c[2]); }

void addAxisLabel(const std::string& text, float x, double y, int align) {
  aqtSetFontsize(kAxisLabelSize);
  aqtSetFontname(kLabelFont);
  aqtAddLabel(text.c_str(), x, static_cast<float>(y), 0, align | AQTAlignMiddle);
}

// The labels of an axis at its round values, and its top line's name, at x
// with the alignment given.
void addAxis(const Axis& axis, const char* topName, float x, int align) {
  char text[32];
  for (double v = axis.lo; v <= axis.hi + axis.step / 2; v += axis.step) {
    std::snprintf(text, sizeof text, "%.*f", axis.decimals, v);
    addAxisLabel(text, x, yOf(axis, v), align);
  }
  addAxisLabel(topName, x, kInfY, align);
}

// Values of the first `done` pairs: the finite ones' range, what is equal
// (inf, or an SSIM of 1) drawn on the top line.
Axis axisOf(const std::vector<double>& values, std::int64_t done, bool ssim) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::int64_t i = 0; i < done; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    if (std::isfinite(v) && !(ssim && v >= 1)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (!std::isfinite(lo)) return ssim ? axisOver(0.9, 1) : axisOver(30, 50);
  return axisOver(lo, hi);
}

}  // namespace

bool CurvePanel::start(const Comparison& comparison) {
  stop();
  stop_.store(false);
  failed_.store(false);
  done_.store(0);
  // A stream's pairs are measured as they are shown.
  const std::int64_t frames = comparison.streaming() ? 0 : comparison.commonFrames;
  const std::size_t frameBytes = static_cast<std::size_t>(comparison.file->layout().frameBytes);
  if (frames > 0) {
    file_ = frames::frameBuffer(frameBytes, false);
    reference_ = frames::frameBuffer(frameBytes, false);
    if (!file_ || !reference_) return false;
  }
  ssimScale_ =
      frames::ssimScale(comparison.format(), comparison.file->width(), comparison.file->height());
  const std::size_t count = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0));
  psnrY_.assign(count, nan());
  ssimY_.assign(count, nan());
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
    psnrY_[static_cast<std::size_t>(i)] = psnr.psnr[0];
    if (hasSsim()) {
      const frames::FrameSsim ssim =
          frames::frameSsim(comparison.format(), ssimScale_, comparison.file->layout(),
                            file_.data(), reference_.data(), frames::defaultFrameWork());
      ssimY_[static_cast<std::size_t>(i)] = ssim.ssim[0];
    }
    done_.store(i + 1, std::memory_order_release);
  }
}

void CurvePanel::record(const Comparison& comparison, std::int64_t k,
                        const unsigned char* fileFrame, const unsigned char* referenceFrame) {
  const std::size_t at = static_cast<std::size_t>(k);
  if (at < psnrY_.size() && !std::isnan(psnrY_[at])) return;
  if (at >= psnrY_.size()) {
    psnrY_.resize(at + 1, nan());
    ssimY_.resize(at + 1, nan());
  }
  const frames::FrameWork work = frames::defaultFrameWork();
  const frames::FrameErrors errors = frames::frameSquaredErrors(
      comparison.format(), comparison.file->layout(), comparison.file->width(),
      comparison.file->height(), fileFrame, referenceFrame, work);
  psnrY_[at] = frames::framePsnr(comparison.scale, errors).psnr[0];
  if (hasSsim()) {
    ssimY_[at] = frames::frameSsim(comparison.format(), ssimScale_, comparison.file->layout(),
                                   fileFrame, referenceFrame, work)
                     .ssim[0];
  }
  done_.store(static_cast<std::int64_t>(psnrY_.size()), std::memory_order_release);
}

double CurvePanel::psnrY(std::int64_t k) const {
  if (k < 0 || k >= done_.load(std::memory_order_acquire)) return nan();
  return psnrY_[static_cast<std::size_t>(k)];
}

double CurvePanel::ssimY(std::int64_t k) const {
  if (k < 0 || k >= done_.load(std::memory_order_acquire)) return nan();
  return ssimY_[static_cast<std::size_t>(k)];
}

std::string CurvePanel::valueText(std::int64_t k, bool withSsim, double room, float size) const {
  const std::string number = std::to_string(k + 1);
  std::vector<std::string> longestFirst;
  const double psnr = psnrY(k);
  if (std::isnan(psnr)) {
    longestFirst = {"frame " + number, number};
  } else {
    char value[48];
    // As the stats line prints psnr_y.
    std::snprintf(value, sizeof value, "%0.2f dB", psnr);
    const std::string decibels = value;
    const double ssim = ssimY(k);
    if (withSsim && !std::isnan(ssim)) {
      // As the ssim filter's stats line prints Y.
      std::snprintf(value, sizeof value, "  SSIM-Y %f", ssim);
      longestFirst.push_back("frame " + number + ": " + decibels + value);
    }
    longestFirst.insert(longestFirst.end(),
                        {"frame " + number + ": " + decibels, number + ": " + decibels, decibels});
  }
  for (const std::string& text : longestFirst) {
    if (labelWidthBound(text, size) <= room) return text;
  }
  return longestFirst.back();
}

std::int64_t CurvePanel::pairAt(int width, int x) const {
  const auto frames = static_cast<std::int64_t>(psnrY_.size());
  if (frames <= 0) return -1;
  const double left = kCurveMargin / 2;
  const double span = std::max(1.0, static_cast<double>(width) - kCurveMargin);
  const double at = (static_cast<double>(x) + 0.5 - left) * static_cast<double>(frames) / span;
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(at)), 0, frames - 1);
}

std::vector<std::int64_t> CurvePanel::worstFirst(bool bySsim) const {
  const std::int64_t done = std::min<std::int64_t>(static_cast<std::int64_t>(psnrY_.size()),
                                                   done_.load(std::memory_order_acquire));
  const std::vector<double>& values = bySsim ? ssimY_ : psnrY_;
  std::vector<std::int64_t> order;
  for (std::int64_t i = 0; i < done; ++i) {
    if (!std::isnan(values[static_cast<std::size_t>(i)])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
  });
  return order;
}

void CurvePanel::add(int width, std::int64_t shown, bool withSsim) const {
  const unsigned char background[3] = {32, 32, 32};
  aqtAddImageWithBitmap(background, 1, 1, 0, 0, static_cast<float>(width), kCurveHeight);
  const auto frames = static_cast<std::int64_t>(psnrY_.size());
  const std::int64_t done = std::min<std::int64_t>(frames, done_.load(std::memory_order_acquire));
  if (frames <= 0 || done <= 0) return;
  withSsim = withSsim && hasSsim();
  const double left = kCurveMargin / 2;
  const double span = std::max(1.0, static_cast<double>(width) - kCurveMargin);
  const auto xOf = [&](std::int64_t i) {
    return static_cast<float>(left +
                              (static_cast<double>(i) + 0.5) * span / static_cast<double>(frames));
  };
  const auto addCurve = [&](const std::vector<double>& values, const Axis& axis, bool ssim) {
    std::vector<float> xs;
    std::vector<float> ys;
    for (std::int64_t i = 0; i < done; ++i) {
      const double v = values[static_cast<std::size_t>(i)];
      if (std::isnan(v)) continue;  // a stream's pair read past, never shown
      xs.push_back(xOf(i));
      ys.push_back(static_cast<float>(ssim && v >= 1 ? kInfY : yOf(axis, v)));
    }
    if (xs.empty()) return;
    if (xs.size() == 1) {  // one frame: a level line across
      xs = {static_cast<float>(left), static_cast<float>(left + span)};
      ys = {ys[0], ys[0]};
    }
    aqtAddPolyline(xs.data(), ys.data(), static_cast<int>(xs.size()), 1);
  };

  const Axis psnrAxis = axisOf(psnrY_, done, false);
  setColor(kPsnrColor);
  addAxis(psnrAxis, "inf", kCurveMargin + 1, AQTAlignLeft);
  addCurve(psnrY_, psnrAxis, false);
  if (withSsim) {
    const Axis ssimAxis = axisOf(ssimY_, done, true);
    setColor(kSsimColor);
    addAxis(ssimAxis, "1", static_cast<float>(width) - kCurveMargin - 1, AQTAlignRight);
    addCurve(ssimY_, ssimAxis, true);
  }
  if (shown >= 0) {
    const float mx[2] = {xOf(shown), xOf(shown)};
    const float my[2] = {kCurveMargin / 2, kCurveHeight - kCurveMargin / 2};
    aqtSetColor(1.0f, 0.2f, 0.2f);
    aqtAddPolyline(mx, my, 2, 1);
  }
}

}  // namespace viewer

#include "core/plot_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace aqt {

namespace {

// The initial window never magnifies more than this, so a tiny plot does not
// open as a huge window of big blocks.
constexpr int kMaxInitialFactor = 4;
// The share of the usable display area the initial window may take.
constexpr double kDisplayShare = 0.75;
// What a side of a plot shown scaled down takes when it would come out under
// one pixel: enough to find and click a row of buttons along a very flat
// plot's edge. Sides of a pixel or more keep their size.
constexpr double kMinScaledSide = 64;
// One step of the offset between windows open on the same display: enough to
// show the title bar and the left edge of the window under it.
constexpr int kStackStep = 32;

int atLeastOne(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

// The last whole unit of a side `size` units long, the rounding of a size
// computed back from pixels (a relative error of a few ulps) ignored.
int lastUnit(double size) {
  const double units = std::ceil(size * (1 - 1e-12));
  return static_cast<int>(std::clamp(units - 1, 0.0, double{std::numeric_limits<int>::max()}));
}

bool validPlot(double w, double h) {
  return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

}  // namespace

Size initialWindowSize(double plotWidth, double plotHeight, Size usable) {
  if (!validPlot(plotWidth, plotHeight)) return {1, 1};
  const double roomW = kDisplayShare * std::max(usable.width, 1);
  const double roomH = kDisplayShare * std::max(usable.height, 1);
  for (int factor = kMaxInitialFactor; factor >= 1; --factor) {
    if (factor * plotWidth <= roomW && factor * plotHeight <= roomH) {
      return {atLeastOne(factor * plotWidth), atLeastOne(factor * plotHeight)};
    }
  }
  const double shrink = std::min(roomW / plotWidth, roomH / plotHeight);
  auto side = [](double scaled, double room) {
    return std::max(1, static_cast<int>(scaled < 1 ? std::min(kMinScaledSide, room) : scaled));
  };
  return {side(plotWidth * shrink, roomW), side(plotHeight * shrink, roomH)};
}

double verticalScale(const Viewport& viewport) {
  return viewport.yScale > 0 ? viewport.yScale : viewport.scale;
}

Point windowPosition(ScreenRect usable, Size size, int stackIndex) {
  const int step = kStackStep * std::max(stackIndex, 0);
  // In 64 bits: a huge size or index must not overflow.
  auto place = [step](int start, int room, int length) {
    const std::int64_t centred = std::int64_t{start} + (std::int64_t{room} - length) / 2 + step;
    const std::int64_t last = std::int64_t{start} + room - length;
    return static_cast<int>(std::max<std::int64_t>(start, std::min(centred, last)));
  };
  return {place(usable.x, usable.width, size.width), place(usable.y, usable.height, size.height)};
}

Viewport letterbox(Size output, double plotWidth, double plotHeight) {
  if (!validPlot(plotWidth, plotHeight) || output.width <= 0 || output.height <= 0) {
    return {0, 0, 0, 0, 0};
  }
  const double scaleW = output.width / plotWidth;
  const double scaleH = output.height / plotHeight;
  double scale = std::min(scaleW, scaleH);
  if (scale >= 1) scale = std::floor(scale);
  double w = plotWidth * scale;
  double h = plotHeight * scale;
  // A fractional scale fills the limiting side exactly; computed as size x
  // (output / size) it can come out a rounding step over (352 x (100 / 352)
  // is 100.00000000000001), which would put the plot a pixel off.
  double yScale = 0;
  if (scale < 1) {
    if (scale == scaleW) w = output.width;
    if (scale == scaleH) h = output.height;
    if (w < 1 && w < output.width) {
      w = std::min<double>(kMinScaledSide, output.width);
      yScale = scale;
      scale = w / plotWidth;
    } else if (h < 1 && h < output.height) {
      h = std::min<double>(kMinScaledSide, output.height);
      yScale = h / plotHeight;
    }
  }
  // Whole-pixel offsets keep every plot unit on the same pixel grid.
  const double x = std::max(0.0, std::floor((output.width - w) / 2));
  const double y = std::max(0.0, std::floor((output.height - h) / 2));
  return {x, y, w, h, scale, yScale};
}

bool pixelToPlot(const Viewport& viewport, double plotHeight, int px, int py, int* x, int* y) {
  if (viewport.scale <= 0) return false;
  // The pixel's centre decides which plot unit it shows.
  const double yScale = verticalScale(viewport);
  const double cx = px + 0.5 - viewport.x;
  const double cy = py + 0.5 - viewport.y;
  *x = static_cast<int>(std::floor(cx / viewport.scale));
  *y = static_cast<int>(std::floor(plotHeight - cy / yScale));
  const bool inside = cx >= 0 && cy >= 0 && cx < viewport.width && cy < viewport.height;
  if (!inside) return false;
  if (viewport.scale < 1) {
    if (cx + 1 >= viewport.width) *x = lastUnit(viewport.width / viewport.scale);
    if (cx < 1) *x = 0;
  }
  if (yScale < 1) {
    if (cy < 1) *y = lastUnit(plotHeight);
    if (cy + 1 >= viewport.height) *y = 0;
  }
  return true;
}

void clampToPlot(double plotWidth, double plotHeight, int* x, int* y) {
  if (!validPlot(plotWidth, plotHeight)) return;
  auto last = [](double size) {
    return static_cast<int>(std::min<double>(std::ceil(size) - 1, std::numeric_limits<int>::max()));
  };
  *x = std::clamp(*x, 0, std::max(0, last(plotWidth)));
  *y = std::clamp(*y, 0, std::max(0, last(plotHeight)));
}

}  // namespace aqt

#include "plot_geometry.h"

#include <algorithm>
#include <cmath>

namespace aqt {

namespace {

// The initial window never magnifies more than this, so a tiny plot does not
// open as a huge window of big blocks.
constexpr int kMaxInitialFactor = 4;
// The share of the usable display area the initial window may take.
constexpr double kDisplayShare = 0.75;

int atLeastOne(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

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
  return {std::max(1, static_cast<int>(plotWidth * shrink)),
          std::max(1, static_cast<int>(plotHeight * shrink))};
}

Viewport letterbox(Size output, double plotWidth, double plotHeight) {
  if (!validPlot(plotWidth, plotHeight) || output.width <= 0 || output.height <= 0) {
    return {0, 0, 0, 0, 0};
  }
  double scale = std::min(output.width / plotWidth, output.height / plotHeight);
  if (scale >= 1) scale = std::floor(scale);
  const double w = plotWidth * scale;
  const double h = plotHeight * scale;
  // Whole-pixel offsets keep every plot unit on the same pixel grid.
  const double x = std::floor((output.width - w) / 2);
  const double y = std::floor((output.height - h) / 2);
  return {x, y, w, h, scale};
}

bool pixelToPlot(const Viewport& viewport, double plotHeight, int px, int py, int* x, int* y) {
  if (viewport.scale <= 0) return false;
  // The pixel's centre decides which plot unit it shows.
  const double cx = px + 0.5 - viewport.x;
  const double cy = py + 0.5 - viewport.y;
  *x = static_cast<int>(std::floor(cx / viewport.scale));
  *y = static_cast<int>(std::floor(plotHeight - cy / viewport.scale));
  return cx >= 0 && cy >= 0 && cx < viewport.width && cy < viewport.height;
}

}  // namespace aqt

/*
 * Draws a polyline item segment by segment. Each point is turned from plot units, y upward, into
 * target pixels, y downward; the pixels between two points are then stepped through in integers,
 * and a square of the line's thickness is stamped on each. Clipping happens pixel by pixel in
 * plot, so segments may start or end outside the target.
 */
#include "core/line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace aqt {
namespace {

void plot(int x, int y, int thickness, std::uint32_t word, PixelRect clip, std::uint8_t* target,
          int pitch) {
  // The square covers offsets -half up to thickness - half - 1: thickness 3 gives -1..1, and
  // thickness 2 gives -1..0, leaning up and left.
  const int half = thickness / 2;
  for (int dy = -half; dy < thickness - half; ++dy) {
    for (int dx = -half; dx < thickness - half; ++dx) {
      const int px = x + dx;
      const int py = y + dy;
      if (px < clip.x || py < clip.y || px >= clip.x + clip.width || py >= clip.y + clip.height) {
        continue;
      }
      std::memcpy(target + static_cast<std::ptrdiff_t>(py) * pitch + 4 * px, &word, 4);
    }
  }
}

// Pixel coordinates far outside any target are clamped, so that the step
// count below stays bounded.
int toPixel(double v) { return static_cast<int>(std::floor(std::clamp(v, -1e6, 1e6))); }

}  // namespace

void drawPolyline(const Item& line, double originX, double originY, double scale, double plotHeight,
                  PixelRect clip, std::uint8_t* target, int pitch) {
  if (line.kind != Item::Kind::kPolyline || line.points.size() < 2) return;
  const std::uint32_t word = 0xFF000000u | (std::uint32_t{line.color.r} << 16) |
                             (std::uint32_t{line.color.g} << 8) | line.color.b;
  // The cap of 64 comes before rounding, so a huge width cannot overflow the int or make each
  // stamp very costly.
  const int thickness =
      std::max(1, static_cast<int>(std::lround(std::min(line.lineWidth * scale, 64.0))));
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    const PlotPoint& a = line.points[i - 1];
    const PlotPoint& b = line.points[i];
    int x0 = toPixel(originX + a.x * scale);
    int y0 = toPixel(originY + (plotHeight - a.y) * scale);
    const int x1 = toPixel(originX + b.x * scale);
    const int y1 = toPixel(originY + (plotHeight - b.y) * scale);
    // Bresenham: every pixel the segment passes, both ends included.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // From (0, 0) to (2, 1), dx is 2, dy is -1 and error starts at 1; the loop marks (0, 0), (1,
    // 1) and (2, 1).
    int error = dx + dy;
    for (;;) {
      plot(x0, y0, thickness, word, clip, target, pitch);
      // Tested after plotting, so a segment whose ends fall on one pixel still marks it.
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * error;
      if (e2 >= dy) {
        error += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        error += dx;
        y0 += sy;
      }
    }
  }
}

}  // namespace aqt

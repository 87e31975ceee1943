/*
 * Stretches an image over a target rectangle by picking one source pixel for each target pixel.
 * blitImage turns away empty sizes and picks the one- or three-byte version of blitPixels, which
 * clips the rectangle to whole pixels, works out the source column of each target column once, and
 * then fills line by line.
 */
#include "core/image_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace aqt {

namespace {

// The first target pixel whose centre lies at or after edge.
int firstPixelAt(double edge) { return static_cast<int>(std::ceil(edge - 0.5)); }

// The source index for target pixel p of a span starting at start, scale
// source pixels per target pixel, clamped into [0, count).
int sourceIndex(int p, double start, double scale, int count) {
  const int i = static_cast<int>(std::floor((p + 0.5 - start) * scale));
  // At the span's edges rounding can give -1 or count, which would read outside the image.
  return std::clamp(i, 0, count - 1);
}

template <int kChannels>
std::uint32_t xrgb(const std::uint8_t* p) {
  if constexpr (kChannels == 1) {
    // The multiplication copies the gray byte into all three colours: 0x80 becomes 0x808080.
    return 0xFF000000u | std::uint32_t{p[0]} * 0x010101u;
  } else {
    return 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
}

template <int kChannels>
void blitPixels(const std::uint8_t* pixels, int pixWide, int pixHigh, double left, double top,
                double width, double height, PixelRect clip, std::uint8_t* target, int pitch) {
  // Both ends use the same rounding and the end is exclusive, so images sharing an exact edge
  // neither overlap nor leave a gap: left 0.5 and width 2 cover pixels 0 and 1.
  const int x0 = std::max(firstPixelAt(left), clip.x);
  const int x1 = std::min(firstPixelAt(left + width), clip.x + clip.width);
  const int y0 = std::max(firstPixelAt(top), clip.y);
  const int y1 = std::min(firstPixelAt(top + height), clip.y + clip.height);
  if (x0 >= x1 || y0 >= y1) return;

  const double scaleX = pixWide / width;
  const double scaleY = pixHigh / height;
  std::vector<int> column(x1 - x0);
  for (int x = x0; x < x1; ++x) column[x - x0] = kChannels * sourceIndex(x, left, scaleX, pixWide);
  // Scale 1 is not enough: clamping may have repeated a column at an edge, and then the first and
  // last entries lie closer together than an unbroken run.
  const bool oneToOne =
      scaleX == 1.0 && column.front() + kChannels * (x1 - x0 - 1) == column.back();

  // No source row is -1, so the first line is always drawn from the source and previousLine is set
  // before it is copied.
  int previousRow = -1;
  std::uint8_t* previousLine = nullptr;
  const std::size_t lineBytes = static_cast<std::size_t>(x1 - x0) * 4;
  for (int y = y0; y < y1; ++y) {
    const int row = sourceIndex(y, top, scaleY, pixHigh);
    std::uint8_t* line = target + static_cast<std::ptrdiff_t>(y) * pitch + x0 * 4;
    if (row == previousRow) {
      // Magnified: the same source row again.
      std::memcpy(line, previousLine, lineBytes);
      continue;
    }
    const std::uint8_t* src = pixels + static_cast<std::size_t>(row) * pixWide * kChannels;
    std::uint32_t* out = reinterpret_cast<std::uint32_t*>(line);
    if (oneToOne) {
      const std::uint8_t* p = src + column.front();
      for (int i = 0, n = x1 - x0; i < n; ++i, p += kChannels) out[i] = xrgb<kChannels>(p);
    } else {
      for (int i = 0, n = x1 - x0; i < n; ++i) out[i] = xrgb<kChannels>(src + column[i]);
    }
    previousRow = row;
    previousLine = line;
  }
}

}  // namespace

void blitImage(const std::uint8_t* pixels, int channels, int pixWide, int pixHigh, double left,
               double top, double width, double height, PixelRect clip, std::uint8_t* target,
               int pitch) {
  // Written as !(x > 0) so that NaN sizes return here too, before the divisions by width and
  // height.
  if (pixWide <= 0 || pixHigh <= 0 || !(width > 0) || !(height > 0)) return;
  if (channels == 1) {
    blitPixels<1>(pixels, pixWide, pixHigh, left, top, width, height, clip, target, pitch);
  } else if (channels == 3) {
    blitPixels<3>(pixels, pixWide, pixHigh, left, top, width, height, clip, target, pitch);
  }
}

}  // namespace aqt

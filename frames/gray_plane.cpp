#include "gray_plane.h"

#include <cstddef>
#include <cstdint>

#include "worker_pool.h"

namespace frames {
namespace {

// Expansion spans start on 64 pixels, 192 bytes of output: whole cache lines
// for every thread, and 32-byte aligned for the streaming row.
constexpr std::size_t kExpandAlign = 64;

}  // namespace

void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb) {
  expandGrayToRGB(luma, width, height, rgb, defaultFrameWork());
}

void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb,
                     const FrameWork& work) {
  if (width <= 0 || height <= 0) return;
  const std::int64_t pixels = std::int64_t{width} * height;
  const GrayRowFn row = selectGrayRow(detectCpuFeatures(), 3 * pixels);
  if (pixels > PTRDIFF_MAX / 3) {
    expandGrayPlane(luma, width, height, rgb, row);
    return;
  }
  common::forEachSpan(*work.pool, static_cast<std::size_t>(pixels), kExpandAlign, work.minSpan,
                      [&](std::size_t begin, std::size_t end) {
                        row(luma + begin, rgb + 3 * begin,
                            static_cast<std::ptrdiff_t>(end - begin));
                      });
}

void expandGrayPlane(const unsigned char* luma, int width, int height, unsigned char* rgb,
                     GrayRowFn row) {
  if (width <= 0 || height <= 0) return;
  // Unpadded rows make the plane one long row, so the SIMD rows meet a tail
  // once per plane instead of once per row. Row by row only where the plane's
  // byte count would not fit a ptrdiff_t (32-bit targets).
  const std::int64_t pixels = std::int64_t{width} * height;
  if (pixels <= PTRDIFF_MAX / 3) {
    row(luma, rgb, static_cast<std::ptrdiff_t>(pixels));
    return;
  }
  for (int r = 0; r < height; ++r, luma += width, rgb += 3 * std::ptrdiff_t{width}) {
    row(luma, rgb, width);
  }
}

}  // namespace frames

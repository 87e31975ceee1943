#include "difference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "rows/gray_row.h"
#include "worker_pool.h"

namespace frames {
namespace {

// Component 0 of pixel x of a line, in its own depth.
inline int sampleAt(const PixelFormat& format, const unsigned char* line, std::int64_t x) {
  const ComponentDescriptor& c = format.component[0];
  const unsigned char* p = line + c.offset + x * c.step;
  unsigned word = p[0];
  if (c.shift + c.depth > 8) {
    word = (format.flags & kBigEndian) != 0 ? (unsigned{p[0]} << 8 | p[1])
                                            : (unsigned{p[1]} << 8 | p[0]);
  }
  return static_cast<int>((word >> c.shift) & ((1u << c.depth) - 1));
}

void differenceLineReference(const PixelFormat& format, const unsigned char* a,
                             const unsigned char* b, DifferenceKind kind, int log2Factor,
                             unsigned char* out, std::int64_t width) {
  const int drop = std::max(0, format.component[0].depth - 8);
  for (std::int64_t x = 0; x < width; ++x) {
    const int d = (sampleAt(format, a, x) - sampleAt(format, b, x)) * (1 << log2Factor);
    if (kind == DifferenceKind::kMagnitude) {
      out[x] = static_cast<unsigned char>(std::min((d < 0 ? -d : d) >> drop, 255));
    } else {
      const int scaled = d < 0 ? -((-d) >> drop) : d >> drop;
      out[x] = static_cast<unsigned char>(std::clamp(128 + scaled, 0, 255));
    }
  }
}

// Whether component 0's samples are bytes one after another: the rows' case.
bool packedBytes(const PixelFormat& format) {
  const ComponentDescriptor& c = format.component[0];
  return c.step == 1 && c.shift == 0 && c.depth == 8 && c.offset == 0;
}

}  // namespace

void differencePicture(const PixelFormat& format, const FrameLayout& layout, const unsigned char* a,
                       const unsigned char* b, DifferenceKind kind, int log2Factor,
                       unsigned char* gray, const FrameWork& work) {
  const int plane = format.component[0].plane;
  const std::int64_t width = layout.width[0];
  const std::int64_t height = layout.height[0];
  const std::int64_t lineBytes = layout.lineBytes[plane];
  const std::int64_t start = layout.offset[plane];
  const Difference8RowFn row =
      packedBytes(format) ? selectDifference8Row(kind, detectCpuFeatures()) : nullptr;
  // Whole lines a chunk, at least 64 KiB of them.
  common::forEachSpan(
      *work.pool, static_cast<std::size_t>(height), 1,
      std::max<std::size_t>(
          1, work.minSpan / static_cast<std::size_t>(std::max<std::int64_t>(width, 1))),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
          const std::int64_t at = start + static_cast<std::int64_t>(y) * lineBytes;
          unsigned char* out = gray + static_cast<std::int64_t>(y) * width;
          if (row != nullptr) {
            row(a + at, b + at, out, log2Factor, static_cast<std::ptrdiff_t>(width));
          } else {
            differenceLineReference(format, a + at, b + at, kind, log2Factor, out, width);
          }
        }
      });
}

void differencePictureReference(const PixelFormat& format, const FrameLayout& layout,
                                const unsigned char* a, const unsigned char* b, DifferenceKind kind,
                                int log2Factor, unsigned char* gray) {
  const int plane = format.component[0].plane;
  for (std::int64_t y = 0; y < layout.height[0]; ++y) {
    const std::int64_t at = layout.offset[plane] + y * layout.lineBytes[plane];
    differenceLineReference(format, a + at, b + at, kind, log2Factor, gray + y * layout.width[0],
                            layout.width[0]);
  }
}

}  // namespace frames

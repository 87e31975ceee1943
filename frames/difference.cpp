/*
 * Compares the first component of two equally laid out frames and writes one gray byte for each
 * sample. The pooled function picks one line routine for the whole picture: a CPU-selected row
 * when samples are plain bytes, otherwise the scalar reference line. The single-threaded version
 * runs the scalar line everywhere, so both go through the same arithmetic for formats that are not
 * plain bytes. Spans write separate lines of the output, so they need no locking.
 */
#include "difference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "rows/gray_row.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace frames {
namespace {

void differenceLineReference(const PixelFormat& format, const unsigned char* a,
                             const unsigned char* b, DifferenceKind kind, int log2Factor,
                             unsigned char* out, std::int64_t width) {
  // Bits to discard so that deeper samples land on the 8-bit scale: 2 for 10-bit input, 0 for 8
  // bits or less.
  const int drop = std::max(0, format.component[0].depth - 8);
  // Component 0 through the sample reader, in runs that stay in the L1 cache.
  constexpr std::int64_t kRun = 256;
  std::uint32_t x0[kRun];
  std::uint32_t x1[kRun];
  for (std::int64_t x = 0; x < width; ++x) {
    // Refills both buffers at each run's start; the last run is cut to the samples left in the
    // line.
    if (x % kRun == 0) {
      const std::int64_t count = std::min(kRun, width - x);
      readComponentSamples(format, 0, a, x, count, x0);
      readComponentSamples(format, 0, b, x, count, x1);
    }
    // Widening to 64 bits keeps the subtraction signed and leaves room for the gain; multiplying
    // avoids left-shifting a negative value.
    const std::int64_t d =
        (static_cast<std::int64_t>(x0[x % kRun]) - x1[x % kRun]) * (std::int64_t{1} << log2Factor);
    if (kind == DifferenceKind::kMagnitude) {
      out[x] = static_cast<unsigned char>(std::min<std::int64_t>((d < 0 ? -d : d) >> drop, 255));
    } else {
      // Shifts the magnitude and then restores the sign, so that equal differences either way sit
      // evenly around 128. With drop 2, d = -5 gives -1 and 127, while shifting -5 directly would
      // give -2.
      const std::int64_t scaled = d < 0 ? -((-d) >> drop) : d >> drop;
      out[x] = static_cast<unsigned char>(std::clamp<std::int64_t>(128 + scaled, 0, 255));
    }
  }
}

// Whether component 0's samples are bytes one after another: the rows' case.
bool packedBytes(const PixelFormat& format) {
  const ComponentDescriptor& c = format.component[0];
  return c.step == 1 && c.shift == 0 && c.depth == 8 && c.offset == 0 &&
         (format.flags & kV210) == 0;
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
  // A null row sends every line to the reference routine.
  const Difference8RowFn row =
      packedBytes(format) ? selectDifference8Row(kind, detectCpuFeatures()) : nullptr;
  // Whole lines a chunk, at least 64 KiB of them.
  common::forEachSpan(
      *work.pool, static_cast<std::size_t>(height), 1,
      std::max<std::size_t>(
          1, work.minSpan / static_cast<std::size_t>(std::max<std::int64_t>(width, 1))),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
          // Input lines advance by the plane's stride, output lines by the width alone, since gray
          // has no padding.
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

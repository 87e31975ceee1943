#include "bitmap_store.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rows/gray_row.h"
#include "streaming_copy.h"
#include "worker_pool.h"

namespace frames {
namespace {

// Spans start on 64 pixels: whole cache lines of gray output for every thread.
constexpr std::size_t kAlign = 64;
// Pixels packed at a time into a cached tile before they are streamed out;
// also how often a span looks whether another one has found colour.
constexpr std::size_t kTilePixels = 4096;
// Bitmaps from this many pixels on are written with streaming stores: the
// copy is read next by the window thread, on another core, after the cache
// has lost it, so reading its lines in first would only add traffic.
constexpr std::size_t kStreamingPixels = std::size_t{1} << 20;

void store(unsigned char* to, const unsigned char* from, std::size_t bytes, bool streaming) {
  if (streaming) {
    common::streamingCopyUnfenced(to, from, bytes);
  } else {
    std::memcpy(to, from, bytes);
  }
}

}  // namespace

int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer) {
  return storeBitmap(rgb, pixels, gray, rgbBuffer, defaultFrameWork());
}

int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer, const FrameWork& work) {
  if (pixels == 0) return 1;
  const unsigned features = detectCpuFeatures();
  const PackGrayRowFn pack = selectPackGrayRow(features);
  const bool streaming = pixels >= kStreamingPixels;
  const std::size_t count = common::spanCount(pixels, kAlign, work.minSpan, work.pool->threads());
  // Where each span stopped storing gray: its end while all of it is gray.
  std::vector<std::size_t> grayEnd(count);
  std::atomic<bool> colour{false};

  work.pool->forEachChunk(count, [&](std::size_t i) {
    const common::Span span = common::spanOf(i, count, pixels, kAlign);
    alignas(64) unsigned char tile[kTilePixels];
    std::size_t at = span.begin;
    while (at < span.end && !colour.load(std::memory_order_relaxed)) {
      const std::size_t n = std::min(kTilePixels, span.end - at);
      const std::size_t packed = static_cast<std::size_t>(
          pack(rgb + 3 * at, streaming ? tile : gray + at, static_cast<std::ptrdiff_t>(n)));
      if (streaming) common::streamingCopyUnfenced(gray + at, tile, packed);
      at += packed;
      if (packed < n) colour.store(true, std::memory_order_relaxed);
    }
    grayEnd[i] = at;
    if (streaming) common::streamingFence();
  });
  if (!colour.load()) return 1;

  unsigned char* const out = rgbBuffer();
  if (out == nullptr) return 0;
  const GrayRowFn expand = selectGrayRow(features, 3 * static_cast<std::int64_t>(pixels));
  work.pool->forEachChunk(count, [&](std::size_t i) {
    const common::Span span = common::spanOf(i, count, pixels, kAlign);
    const std::size_t stop = grayEnd[i];
    expand(gray + span.begin, out + 3 * span.begin, static_cast<std::ptrdiff_t>(stop - span.begin));
    store(out + 3 * stop, rgb + 3 * stop, 3 * (span.end - stop), streaming);
    if (streaming) common::streamingFence();
  });
  return 3;
}

void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes) {
  copyBitmap(to, from, bytes, defaultFrameWork());
}

void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes,
                const FrameWork& work) {
  if (bytes == 0) return;
  const bool streaming = bytes >= 3 * kStreamingPixels;
  common::forEachSpan(*work.pool, bytes, kAlign, work.minSpan,
                      [&](std::size_t begin, std::size_t end) {
                        store(to + begin, from + begin, end - begin, streaming);
                        if (streaming) common::streamingFence();
                      });
}

}  // namespace frames

#include "core/bitmap_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/pack_gray_row.h"
#include "streaming_copy.h"
#include "worker_pool.h"

namespace aqt {
namespace {

// Spans start on 64 pixels: whole cache lines of gray output for every thread.
constexpr std::size_t kAlign = 64;
// A span of a few microseconds' copy, far above the cost of handing it out.
constexpr std::size_t kMinSpan = std::size_t{64} << 10;
// Pixels packed at a time into a cached tile before they are streamed out;
// also how often a span looks whether another one has found colour.
constexpr std::size_t kTilePixels = 4096;
// Bitmaps from this many pixels on are written with streaming stores: the
// copy is read next by a driver's thread, on another core, after the cache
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

CopyWork defaultCopyWork() { return {&common::framePool(), kMinSpan}; }

int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer) {
  return storeBitmap(rgb, pixels, gray, rgbBuffer, defaultCopyWork());
}

int storeBitmap(const unsigned char* rgb, std::size_t pixels, unsigned char* gray,
                const std::function<unsigned char*()>& rgbBuffer, const CopyWork& work) {
  if (pixels == 0) return 1;
  const PackGrayRowFn pack = selectPackGrayRow(packCpuFeatures());
  const bool streaming = pixels >= kStreamingPixels;
  const std::size_t count = common::spanCount(pixels, kAlign, work.minSpan, work.pool->threads());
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
    if (streaming) common::streamingFence();
  });
  if (!colour.load()) return 1;

  // The caller's bitmap is still there: every span copies its RGB from it,
  // the same bytes whether the span stored some gray first or none.
  unsigned char* const out = rgbBuffer();
  if (out == nullptr) return 0;
  work.pool->forEachChunk(count, [&](std::size_t i) {
    const common::Span span = common::spanOf(i, count, pixels, kAlign);
    store(out + 3 * span.begin, rgb + 3 * span.begin, 3 * (span.end - span.begin), streaming);
    if (streaming) common::streamingFence();
  });
  return 3;
}

void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes) {
  copyBitmap(to, from, bytes, defaultCopyWork());
}

void copyBitmap(unsigned char* to, const unsigned char* from, std::size_t bytes,
                const CopyWork& work) {
  if (bytes == 0) return;
  const bool streaming = bytes >= 3 * kStreamingPixels;
  common::forEachSpan(*work.pool, bytes, kAlign, work.minSpan,
                      [&](std::size_t begin, std::size_t end) {
                        store(to + begin, from + begin, end - begin, streaming);
                        if (streaming) common::streamingFence();
                      });
}

}  // namespace aqt

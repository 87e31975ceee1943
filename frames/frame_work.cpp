#include "frame_work.h"

#include <algorithm>
#include <cstddef>

#include "worker_pool.h"

namespace frames {
namespace {

// Bytes of a frame worth a chunk of the pool's: a few microseconds of copy or
// expansion, far above the cost of handing out a chunk.
constexpr std::size_t kMinSpan = std::size_t{64} << 10;

}  // namespace

FrameWork defaultFrameWork() { return {&common::framePool(), kMinSpan}; }

std::vector<LineChunk> lineChunks(const FrameLayout& layout, int threads, std::size_t minBytes) {
  std::vector<LineChunk> chunks;
  const std::size_t frameBytes = static_cast<std::size_t>(layout.frameBytes);
  const std::size_t wanted = std::max<std::size_t>(1, static_cast<std::size_t>(threads) * 4);
  const std::size_t chunkBytes = std::max(minBytes, frameBytes / wanted);
  for (int p = 0; p < layout.planes; ++p) {
    const std::int64_t lineBytes = std::max<std::int64_t>(1, layout.lineBytes[p]);
    const std::int64_t linesPerChunk =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(chunkBytes) / lineBytes);
    for (std::int64_t line = 0; line < layout.height[p]; line += linesPerChunk) {
      chunks.push_back({p, line, std::min(layout.height[p], line + linesPerChunk)});
    }
  }
  return chunks;
}

}  // namespace frames

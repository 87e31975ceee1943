// How the frame functions share out a frame's work over threads.
#ifndef FRAMES_FRAME_WORK_H_
#define FRAMES_FRAME_WORK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixel_formats.h"
#include "worker_pool.h"

namespace frames {

// The pool the frame functions run on, and the shortest part of a frame
// (bytes of its luma plane) worth a chunk of its own. The functions without
// one use defaultFrameWork().
struct FrameWork {
  common::WorkerPool* pool;
  std::size_t minSpan;
};

// The process's frame pool (framePool()) and spans of at least 64 KiB.
FrameWork defaultFrameWork();

// Runs task(firstLine, endLine) over a picture's lines on the pool, spans of
// at least work.minSpan pixels. A frame read and then converted is cut alike
// in both jobs, so the pool gives each span's lines to the same thread twice
// and the conversion finds them in that thread's caches.
template <typename Task>
void forEachLineSpan(const FrameWork& work, std::int64_t width, std::int64_t height, Task&& task) {
  const std::size_t minLines = std::max<std::size_t>(
      1, work.minSpan / static_cast<std::size_t>(std::max<std::int64_t>(width, 1)));
  common::forEachSpan(*work.pool, static_cast<std::size_t>(height), 1, minLines,
                      [&](std::size_t begin, std::size_t end) {
                        task(static_cast<std::int64_t>(begin), static_cast<std::int64_t>(end));
                      });
}

// A run of whole lines of one plane: the unit a frame's per-plane work is
// shared out in.
struct LineChunk {
  int plane;
  std::int64_t firstLine;
  std::int64_t endLine;
};

// Every plane of a frame laid out as `layout` cut into runs of whole lines,
// four a thread, none (but a plane's last) under minBytes.
std::vector<LineChunk> lineChunks(const FrameLayout& layout, int threads, std::size_t minBytes);

}  // namespace frames

#endif  // FRAMES_FRAME_WORK_H_

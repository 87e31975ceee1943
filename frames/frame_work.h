// How the frame functions share out a frame's work over threads.
#ifndef FRAMES_FRAME_WORK_H_
#define FRAMES_FRAME_WORK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixel_formats.h"

namespace common {
class WorkerPool;
}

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

// How the frame functions share out a frame's work over threads.
#ifndef FRAMES_FRAME_WORK_H_
#define FRAMES_FRAME_WORK_H_

#include <cstddef>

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

}  // namespace frames

#endif  // FRAMES_FRAME_WORK_H_

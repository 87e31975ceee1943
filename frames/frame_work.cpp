#include "frame_work.h"

#include <cstddef>

#include "worker_pool.h"

namespace frames {
namespace {

// Bytes of a frame worth a chunk of the pool's: a few microseconds of copy or
// expansion, far above the cost of handing out a chunk.
constexpr std::size_t kMinSpan = std::size_t{64} << 10;

}  // namespace

FrameWork defaultFrameWork() { return {&common::framePool(), kMinSpan}; }

}  // namespace frames

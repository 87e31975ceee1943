// The video file the viewer plays and the two frame buffers it fills.
#ifndef VIEWER_VIDEO_FILE_H_
#define VIEWER_VIDEO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Opens the video for reading ("rb"), but only a regular file: opening a FIFO
// would block until someone writes to it, and a directory holds no frames.
// The stream is unbuffered. Null on failure.
std::FILE* openVideo(const std::string& path);

// The file's size in bytes (64-bit), leaving the stream at its start; -1 on failure.
std::int64_t videoSize(std::FILE* video);

struct FreeBuffer {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};
using ZeroedBuffer = std::unique_ptr<unsigned char[], FreeBuffer>;

// A zero-filled buffer of bytes that costs no memory until it is written to;
// null when the memory cannot be had.
ZeroedBuffer allocateZeroed(std::size_t bytes);

#endif  // VIEWER_VIDEO_FILE_H_

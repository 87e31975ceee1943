// The video file the viewer plays and its frame buffers.
#ifndef VIEWER_VIDEO_FILE_H_
#define VIEWER_VIDEO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "page_buffer.h"

// Opens the video for reading ("rb"), but only a regular file: opening a FIFO
// would block until someone writes to it, and a directory holds no frames.
// The stream is unbuffered. Null on failure.
std::FILE* openVideo(const std::string& path);

// The file's size in bytes (64-bit), leaving the stream at its start; -1 on failure.
std::int64_t videoSize(std::FILE* video);

// The size in bytes of the regular file at path (what openVideo would open),
// or -1 when it cannot be opened that way.
std::int64_t regularFileSize(const std::string& path);

// A page-aligned buffer of bytes reading as zeros, for a frame; empty (false)
// when the memory cannot be had. With faultInNow its pages are faulted in
// here, on the frame pool's threads, so that the first frames written to it
// cost little more than the rest; without, it costs no memory until written
// to, so that a picture far larger than its file (0 frames) costs nothing.
PageBuffer frameBuffer(std::size_t bytes, bool faultInNow);

#endif  // VIEWER_VIDEO_FILE_H_

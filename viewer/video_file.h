// The video file the viewer plays.
#ifndef VIEWER_VIDEO_FILE_H_
#define VIEWER_VIDEO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens the video for reading ("rb"), but only a regular file: opening a FIFO
// would block until someone writes to it, and a directory holds no frames.
// The stream is unbuffered. Null on failure.
std::FILE* openVideo(const std::string& path);

// The file's size in bytes (64-bit), leaving the stream at its start; -1 on failure.
std::int64_t videoSize(std::FILE* video);

#endif  // VIEWER_VIDEO_FILE_H_

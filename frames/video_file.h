// The raw video file: opening it, its size, its frame count and offsets,
// reading a frame's luma plane, and the buffers frames are read into. The
// frame arithmetic here is that of planar 4:2:0 with a frame of 1.5 x the
// luma plane, rounded down.
#ifndef FRAMES_VIDEO_FILE_H_
#define FRAMES_VIDEO_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame_work.h"
#include "page_buffer.h"

namespace frames {

// pread until all bytes are in: a short count means the end of the file, or
// only a signal or the kernel's per-call limit, and then the rest is asked
// for. False at the end of the file or on an error.
bool preadAll(int fd, unsigned char* to, std::size_t bytes, off_t at);

// Opens the video for reading ("rb"), but only a regular file: opening a FIFO
// would block until someone writes to it, and a directory holds no frames.
// "-" is standard input, when it is a regular file. The stream is
// unbuffered. Null on failure.
std::FILE* openVideo(const std::string& path);
// The same, with why it failed in *error: errno, EISDIR for a folder, 0 for
// another file that is not a regular one.
std::FILE* openRegularFile(const std::string& path, int* error);

// The file's size in bytes (64-bit), leaving the stream at its start; -1 on failure.
std::int64_t videoSize(std::FILE* video);

// The size in bytes of the regular file at path (what openVideo would open),
// or -1 when it cannot be opened that way, with *error (when given) as
// openRegularFile's, or the errno of a failed seek.
std::int64_t regularFileSize(const std::string& path, int* error = nullptr);

// Number of whole frames (1.5 x lumaSize bytes each) in a file of fileSize
// bytes; 0 when lumaSize or fileSize is 0 or less. Defined for every input.
std::int64_t countFrames(std::int64_t fileSize, std::int64_t lumaSize);

// Byte offset of frame frameIndex's luma plane: frameIndex x lumaSize x 3 / 2,
// rounded down, computed exactly. -1 when either argument is negative or the
// offset does not fit in 64 bits.
std::int64_t frameLumaOffset(std::int64_t frameIndex, std::int64_t lumaSize);

// Reads frame frameIndex's luma plane (lumaSize bytes) into luma, with pread
// on the stream's descriptor in slices of whole 4 KiB of luma, on the pool;
// the stream's position and buffer are not used. True only when all lumaSize
// bytes were read; false for a lumaSize of 0 or less or an offset that
// frameLumaOffset rejects.
bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma);
bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma, const FrameWork& work);

// Reads `bytes` bytes from `offset` on into out, as readFrameLuma reads a
// plane: pread in slices on the pool. True only when all were read; false
// for a negative offset, no bytes, or a range beyond any file's size.
bool readFileBytes(std::FILE* video, std::int64_t offset, std::int64_t bytes, unsigned char* out,
                   const FrameWork& work);

// A page-aligned buffer of bytes reading as zeros, for a frame; empty (false)
// when the memory cannot be had. With faultInNow its pages are faulted in
// here, on the frame pool's threads, so that the first frames written to it
// cost little more than the rest; without, it costs no memory until written
// to, so that a picture far larger than its file (0 frames) costs nothing.
common::PageBuffer frameBuffer(std::size_t bytes, bool faultInNow);

}  // namespace frames

#endif  // FRAMES_VIDEO_FILE_H_

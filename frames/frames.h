// Raw planar 4:2:0 video: frame count, luma offsets, reading a frame's luma
// plane and expanding it to a gray RGB bitmap.
#ifndef VIEWER_FRAMES_H_
#define VIEWER_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

class WorkerPool;

// How the frame functions share out their work: the pool they run on, and the
// shortest part of a frame (bytes of its luma plane) worth a chunk of its own.
// The functions without one use defaultFrameWork().
struct FrameWork {
  WorkerPool* pool;
  std::size_t minSpan;
};

// The process's frame pool (framePool()) and spans of at least 64 KiB.
FrameWork defaultFrameWork();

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

// Fills rgb (3 x width x height bytes) with each luma byte repeated three
// times, with the fastest row this CPU runs, on the pool. Leaves rgb untouched
// when width or height is 0 or less.
void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb);
void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb,
                     const FrameWork& work);

#endif  // VIEWER_FRAMES_H_

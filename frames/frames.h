// Raw planar 4:2:0 video: frame count, luma offsets, reading a frame's luma
// plane and expanding it to a gray RGB bitmap.
#ifndef VIEWER_FRAMES_H_
#define VIEWER_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Number of whole frames (1.5 x lumaSize bytes each) in a file of fileSize
// bytes; 0 when lumaSize or fileSize is 0 or less. Defined for every input.
std::int64_t countFrames(std::int64_t fileSize, std::int64_t lumaSize);

// Byte offset of frame frameIndex's luma plane: frameIndex x lumaSize x 3 / 2,
// rounded down, computed exactly. -1 when either argument is negative or the
// offset does not fit in 64 bits.
std::int64_t frameLumaOffset(std::int64_t frameIndex, std::int64_t lumaSize);

// Reads frame frameIndex's luma plane (lumaSize bytes) into luma. True only
// when all lumaSize bytes were read; false for a lumaSize of 0 or less or an
// offset that frameLumaOffset rejects.
bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma);

// Fills rgb (3 x width x height bytes) with each luma byte repeated three
// times, with the fastest row this CPU runs. Leaves rgb untouched when width
// or height is 0 or less.
void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb);

#endif  // VIEWER_FRAMES_H_

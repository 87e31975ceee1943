/*
 * Counts, finds and reads the luma planes of frames that take one and a half times lumaSize bytes
 * each, and widens gray to RGB.
 */
#include "frames.h"

#include <sys/types.h>

// With lumaSize 100 a frame takes 150 bytes: 450 bytes give 1 * 2 + (150 * 2) / 300 = 3 frames.
std::int64_t countFrames(std::int64_t fileSize, std::int64_t lumaSize) {
  if (lumaSize <= 0 || fileSize <= 0) return 0;
  // n whole frames fit when n * 3 * lumaSize <= 2 * fileSize; divide first so
  // that no product can overflow.
  return (fileSize / (3 * lumaSize)) * 2 + ((fileSize % (3 * lumaSize)) * 2) / (3 * lumaSize);
}

// Halves the product, not lumaSize: at lumaSize 3, frame 2 starts at 6 + 3 = 9.
std::int64_t frameLumaOffset(std::int64_t frameIndex, std::int64_t lumaSize) {
  return frameIndex * lumaSize + (frameIndex * lumaSize) / 2;
}

bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma) {
  // A negative size would become a huge count in fread.
  if (lumaSize < 0) return false;
  if (fseeko(video, static_cast<off_t>(frameLumaOffset(frameIndex, lumaSize)), SEEK_SET) != 0)
    return false;
  return std::fread(luma, 1, static_cast<std::size_t>(lumaSize), video) ==
         static_cast<std::size_t>(lumaSize);
}

void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb) {
  if (width <= 0 || height <= 0) return;
  const std::int64_t pixels = std::int64_t{width} * height;
  for (std::int64_t i = 0; i < pixels; ++i) {
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = luma[i];
  }
}

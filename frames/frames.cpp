#include "frames.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "gray_row.h"

std::int64_t countFrames(std::int64_t fileSize, std::int64_t lumaSize) {
  if (lumaSize <= 0 || fileSize <= 0) return 0;
  // n whole frames fit when n x 3 x lumaSize <= 2 x fileSize. 2 x fileSize
  // always fits in 64 unsigned bits; 3 x lumaSize fits unless one frame alone
  // (1.5 x lumaSize) is larger than any int64 file size.
  constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t luma = static_cast<std::uint64_t>(lumaSize);
  if (luma > kMaxU64 / 3) return 0;
  return static_cast<std::int64_t>(2 * static_cast<std::uint64_t>(fileSize) / (3 * luma));
}

std::int64_t frameLumaOffset(std::int64_t frameIndex, std::int64_t lumaSize) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (frameIndex < 0 || lumaSize < 0) return -1;
  if (frameIndex != 0 && lumaSize > kMax / frameIndex) return -1;
  // i x luma x 3 / 2 rounded down is p + p / 2 for p = i x luma.
  const std::int64_t planes = frameIndex * lumaSize;
  if (planes > kMax - planes / 2) return -1;
  return planes + planes / 2;
}

bool readFrameLuma(std::FILE* video, std::int64_t frameIndex, std::int64_t lumaSize,
                   unsigned char* luma) {
  if (video == nullptr || lumaSize <= 0) return false;
  if (static_cast<std::uint64_t>(lumaSize) > std::numeric_limits<std::size_t>::max()) return false;
  const std::int64_t offset = frameLumaOffset(frameIndex, lumaSize);
  if (offset < 0 || offset > std::numeric_limits<off_t>::max()) return false;
  if (fseeko(video, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  const std::size_t size = static_cast<std::size_t>(lumaSize);
  return std::fread(luma, 1, size, video) == size;
}

void expandGrayToRGB(const unsigned char* luma, int width, int height, unsigned char* rgb) {
  const std::int64_t bytes = width > 0 && height > 0 ? std::int64_t{3} * width * height : 0;
  expandGrayPlane(luma, width, height, rgb, selectGrayRow(detectCpuFeatures(), bytes));
}

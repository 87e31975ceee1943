// Frame count and luma offsets for any file size and picture size.
#include <cstdint>
#include <cstring>

#include "video_file.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  struct {
    std::int64_t fileSize;
    std::int32_t height;
    std::int32_t width;
  } input;
  if (size != sizeof input) return 0;
  std::memcpy(&input, data, sizeof input);

  const std::int64_t lumaSize = std::int64_t{input.height} * input.width;
  const std::int64_t frames = frames::countFrames(input.fileSize, lumaSize);
  if (frames < 0) __builtin_trap();
  if (frames == 0) return 0;
  if (lumaSize <= 0 || input.fileSize <= 0) __builtin_trap();
  // Exactly the whole frames: n * 3 * luma <= 2 * size < (n + 1) * 3 * luma.
  using Wide = __int128;
  if (Wide{frames} * 3 * lumaSize > Wide{2} * input.fileSize) __builtin_trap();
  if (Wide{frames + 1} * 3 * lumaSize <= Wide{2} * input.fileSize) __builtin_trap();
  // Every counted frame's luma plane lies inside the file.
  const std::int64_t lastOffset = frames::frameLumaOffset(frames - 1, lumaSize);
  if (lastOffset < 0 || Wide{lastOffset} + lumaSize > input.fileSize) __builtin_trap();
  if (frames > 1 && frames::frameLumaOffset(frames - 2, lumaSize) >= lastOffset) __builtin_trap();
  return 0;
}

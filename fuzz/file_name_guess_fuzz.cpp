// The size and format from a file name: the first 8 bytes are the file's
// size, the rest the path. A found size must fit the file in its own layout.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pixel_formats.h"
#include "size_from_name.h"

// Runs guessFromFileName twice on one input, first with no format given and then with nv12, and
// traps when a guess's status, size, format and frameBytes contradict each other or the file size.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::int64_t fileSize = 0;
  if (size < sizeof fileSize) return 0;
  // Any bit pattern can result, so negative file sizes are tried too.
  std::memcpy(&fileSize, data, sizeof fileSize);
  const std::string_view path(reinterpret_cast<const char*>(data) + sizeof fileSize,
                              size - sizeof fileSize);
  for (const frames::PixelFormat* given :
       {static_cast<const frames::PixelFormat*>(nullptr), frames::findPixelFormat("nv12")}) {
    const viewer::NameGuess guess = viewer::guessFromFileName(path, fileSize, given);
    if (guess.status == viewer::NameGuess::kNoSize) {
      if (guess.width != 0 || guess.height != 0) __builtin_trap();
      continue;
    }
    if (guess.width <= 0 || guess.height <= 0) __builtin_trap();
    // Only a negative fileSize may count as unknown; 0 is a known size.
    if (guess.status == viewer::NameGuess::kFileUnknown && fileSize >= 0) __builtin_trap();
    if (guess.status != viewer::NameGuess::kFound) continue;
    if (given != nullptr && guess.format != given) __builtin_trap();
    if (guess.frameBytes <= 0 || guess.frameBytes > fileSize) __builtin_trap();
    std::int64_t bytes = 0;
    if (guess.format == nullptr) {
      // With no format the frame must be 12 bits a pixel, rounded down: 1920x1080 gives 3110400
      // bytes, 3x3 gives 13. Widening first keeps the product out of 32-bit arithmetic.
      bytes = std::int64_t{guess.width} * guess.height * 3 / 2;
    } else {
      const frames::LayoutResult layout =
          frames::frameLayout(*guess.format, guess.width, guess.height);
      if (!layout) __builtin_trap();
      bytes = layout.layout.frameBytes;
    }
    if (bytes != guess.frameBytes) __builtin_trap();
  }
  return 0;
}

/*
 * Checks the arguments for a synthetic video clip and writes the clip as raw 8-bit frames, each a
 * luma plane followed by about half as many chroma bytes. parseClipArgs and writeClip both use
 * clipSize to refuse a clip whose byte count does not fit in 64 bits. The bytes come from two
 * shifted ramps and a frame number stamped over the first luma bytes, so they depend only on the
 * dimensions and the frame index.
 */
#include "clip.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "decimal_scan.h"
#include "video_file.h"

namespace {

// A whole decimal number in [low, high]: no sign, space or suffix.
bool parseBounded(const char* text, std::int64_t low, std::int64_t high, std::int64_t* value) {
  const common::ScanRules rules{false, false, low, high, common::ScanOverflow::kFail};
  return common::parseWholeDecimal(text, rules, value);
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// Byte k of the luma ramp and of the chroma ramp.
unsigned char rising(std::size_t k) { return static_cast<unsigned char>(k & 0xff); }
unsigned char falling(std::size_t k) { return static_cast<unsigned char>(0xff - (k & 0xff)); }

}  // namespace

// Returns an empty string on success and otherwise a message for the user. *args is assigned only
// after the last check, so a failure leaves it as it was.
std::string parseClipArgs(int argc, const char* const* argv, ClipArgs* args) {
  if (argc != 5) return "expected 4 arguments, got " + std::to_string(argc < 1 ? 0 : argc - 1);
  ClipArgs parsed;
  parsed.out = argv[1];
  if (parsed.out.empty()) return "OUT must not be empty";
  std::int64_t height = 0;
  std::int64_t width = 0;
  if (!parseBounded(argv[2], 1, INT_MAX, &height))
    return "HEIGHT must be a whole number from 1 to " + std::to_string(INT_MAX) + ", got " +
           quoted(argv[2]);
  if (!parseBounded(argv[3], 1, INT_MAX, &width))
    return "WIDTH must be a whole number from 1 to " + std::to_string(INT_MAX) + ", got " +
           quoted(argv[3]);
  if (!parseBounded(argv[4], 0, std::numeric_limits<std::int64_t>::max(), &parsed.frames))
    return "FRAMES must be a whole number 0 or more, got " + quoted(argv[4]);
  parsed.height = static_cast<int>(height);
  parsed.width = static_cast<int>(width);
  if (clipSize(parsed.frames, height * width) < 0)
    return "a clip of " + std::string(argv[4]) + " frames of " + argv[2] + "x" + argv[3] +
           " does not fit in a 64-bit file size";
  *args = parsed;
  return "";
}

std::int64_t clipSize(std::int64_t frames, std::int64_t lumaSize) {
  const std::int64_t end = frames::frameLumaOffset(frames, lumaSize);
  // Refusing the maximum leaves room for the byte added below. That byte is needed only when both
  // counts are odd: 3 frames of 15 luma bytes give 45 + 22 = 67, and 1 more makes 68.
  if (end < 0 || end == std::numeric_limits<std::int64_t>::max()) return -1;
  // end is p + p / 2 for p = frames x lumaSize; add the half byte p / 2 lost.
  return end + (frames % 2) * (lumaSize % 2);
}

// Does not flush or close out, so a buffered write error may show only when the caller does. With
// 0 frames it writes nothing and returns true.
bool writeClip(std::FILE* out, int height, int width, std::int64_t frames) {
  if (height <= 0 || width <= 0 || frames < 0) return false;
  const std::int64_t lumaSize = std::int64_t{height} * width;
  if (clipSize(frames, lumaSize) < 0) return false;
  // The chroma of one frame is lumaSize / 2 bytes, rounded either way.
  const std::int64_t maxFrameBytes = lumaSize + lumaSize / 2 + 1;
  // Keeps the buffer sizes within what a vector can hold, so a resize that fails throws the
  // bad_alloc caught below and not length_error.
  if (static_cast<std::uint64_t>(maxFrameBytes) > std::numeric_limits<std::size_t>::max() / 2)
    return false;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t luma = static_cast<std::size_t>(lumaSize);
  std::vector<unsigned char> frame;
  std::vector<unsigned char> risingRamp;
  std::vector<unsigned char> fallingRamp;
  try {
    frame.resize(static_cast<std::size_t>(maxFrameBytes));
    // Rows and chroma are copied out of these at a shift of up to 255.
    risingRamp.resize(w + 256);
    fallingRamp.resize(luma / 2 + 1 + 256);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  for (std::size_t k = 0; k < risingRamp.size(); ++k) risingRamp[k] = rising(k);
  for (std::size_t k = 0; k < fallingRamp.size(); ++k) fallingRamp[k] = falling(k);

  const std::int64_t size = clipSize(frames, lumaSize);
  for (std::int64_t i = 0; i < frames; ++i) {
    const std::int64_t start = frames::frameLumaOffset(i, lumaSize);
    // Odd sizes make frame lengths differ: with 15 luma bytes, frames start at 0, 22 and 45, so
    // the first two take 22 and 23 bytes. The last one ends at size to include the rounded-up
    // byte.
    const std::int64_t end = i + 1 == frames ? size : frames::frameLumaOffset(i + 1, lumaSize);
    const std::size_t frameBytes = static_cast<std::size_t>(end - start);
    // The ramp moves 3 levels per frame and 2 per row.
    for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
      // Row 5 of frame 2 starts at level 10 + 6 = 16.
      const std::size_t shift = (2 * r + 3 * static_cast<std::size_t>(i)) & 0xff;
      std::memcpy(frame.data() + r * w, risingRamp.data() + shift, w);
    }
    const std::uint64_t stamp = static_cast<std::uint64_t>(i);
    // Stores the frame number low byte first, so frame 258 begins 2, 1. It must follow the row
    // copies, which would overwrite it, and the luma bound keeps it out of the chroma of tiny
    // frames.
    for (std::size_t b = 0; b < 8 && b < luma; ++b)
      frame[b] = static_cast<unsigned char>(stamp >> (8 * b));
    std::memcpy(frame.data() + luma,
                fallingRamp.data() + ((5 * static_cast<std::size_t>(i)) & 0xff), frameBytes - luma);
    if (std::fwrite(frame.data(), 1, frameBytes, out) != frameBytes) return false;
  }
  return true;
}

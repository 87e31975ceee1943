// Synthetic raw 4:2:0 clips for the demo, the tests and the benchmarks.
#ifndef TOOLS_CLIP_H_
#define TOOLS_CLIP_H_

#include <cstdint>
#include <cstdio>
#include <string>

struct ClipArgs {
  std::string out;
  int height = 0;
  int width = 0;
  std::int64_t frames = 0;
};

// Parses make-clip's arguments (argv[1..4]: OUT HEIGHT WIDTH FRAMES). Returns
// an empty text on success, else the reason, one line without its end.
std::string parseClipArgs(int argc, const char* const* argv, ClipArgs* args);

// Bytes in a clip of that many frames: each frame's luma plane starts where
// frameLumaOffset says, and the last frame's chroma is rounded up so that
// countFrames gives frames back. -1 when it does not fit in 64 bits.
std::int64_t clipSize(std::int64_t frames, std::int64_t lumaSize);

// Writes the clip to out: a diagonal ramp moving from frame to frame with the
// frame index stamped little-endian in its first 8 luma bytes (so no two
// frames are alike), and a falling ramp in the chroma so that bytes read at a
// wrong offset do not pass for luma. False on a write or allocation failure.
bool writeClip(std::FILE* out, int height, int width, std::int64_t frames);

#endif  // TOOLS_CLIP_H_

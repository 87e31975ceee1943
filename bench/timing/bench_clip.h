// The command line and buffers shared by the benchmark programs that play a
// clip the way the viewer does: FILE HEIGHT WIDTH [COUNT].
#ifndef BENCH_TIMING_BENCH_CLIP_H_
#define BENCH_TIMING_BENCH_CLIP_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "page_buffer.h"
#include "video_file.h"

struct BenchClip {
  std::FILE* video = nullptr;
  int height = 0;
  int width = 0;
  int count = 0;  // the optional last argument, 1 when absent
  std::int64_t lumaSize = 0;
  std::int64_t frames = 0;
  // Page-aligned as the viewer's: a buffer 16 bytes past a page boundary
  // slows the kernel's copy into it several times over at page-aligned
  // frame offsets.
  common::PageBuffer luma;
  common::PageBuffer rgb;
};

// Reads FILE HEIGHT WIDTH [COUNT], opens the file and allocates the buffers.
// Returns 0, or the exit status after a message naming `program` (4 usage,
// 1 file, 2 memory).
inline int openBenchClip(int argc, char** argv, const char* program, const char* countName,
                         BenchClip* clip) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "Usage: %s FILE HEIGHT WIDTH [%s]\n", program, countName);
    return 4;
  }
  clip->height = std::atoi(argv[2]);
  clip->width = std::atoi(argv[3]);
  clip->count = argc == 5 ? std::atoi(argv[4]) : 1;
  if (clip->height <= 0 || clip->width <= 0 || clip->height > 16384 || clip->width > 16384 ||
      clip->count <= 0) {
    std::fprintf(stderr, "%s: bad size or %s\n", program, countName);
    return 4;
  }
  clip->video = std::fopen(argv[1], "rb");
  if (clip->video == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  fseeko(clip->video, 0, SEEK_END);
  clip->lumaSize = std::int64_t{clip->height} * clip->width;
  clip->frames = frames::countFrames(ftello(clip->video), clip->lumaSize);
  clip->luma = common::PageBuffer(static_cast<std::size_t>(clip->lumaSize));
  clip->rgb = common::PageBuffer(3 * static_cast<std::size_t>(clip->lumaSize));
  if (!clip->luma || !clip->rgb) {
    std::fprintf(stderr, "%s: Memory error\n", program);
    return 2;
  }
  return 0;
}

#endif  // BENCH_TIMING_BENCH_CLIP_H_

// frame-path FILE HEIGHT WIDTH [PASSES]: runs the viewer's per-frame work
// (read a frame's luma plane, expand it to gray RGB) over every frame of the
// file PASSES times and prints the frames per second on standard output. As
// in the viewer: page-aligned buffers, and the frame pool (YUV_THREADS=1 for
// the caller alone).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frames.h"
#include "page_buffer.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("Usage: frame-path FILE HEIGHT WIDTH [PASSES]\n", stderr);
    return 4;
  }
  const int height = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int passes = argc == 5 ? std::atoi(argv[4]) : 1;
  if (height <= 0 || width <= 0 || height > 16384 || width > 16384 || passes <= 0) {
    std::fputs("frame-path: bad size or pass count\n", stderr);
    return 4;
  }
  std::FILE* video = std::fopen(argv[1], "rb");
  if (video == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  fseeko(video, 0, SEEK_END);
  const std::int64_t lumaSize = std::int64_t{height} * width;
  const std::int64_t frames = countFrames(ftello(video), lumaSize);
  // Page-aligned as the viewer's: a buffer 16 bytes past a page boundary
  // slows the kernel's copy into it several times over at page-aligned
  // frame offsets.
  const PageBuffer luma(static_cast<std::size_t>(lumaSize));
  const PageBuffer rgb(3 * static_cast<std::size_t>(lumaSize));
  if (!luma || !rgb) {
    std::fputs("Memory error\n", stderr);
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (std::int64_t i = 0; i < frames; ++i) {
      if (!readFrameLuma(video, i, lumaSize, luma.data())) {
        std::fputs("Reading error\n", stderr);
        return 3;
      }
      expandGrayToRGB(luma.data(), width, height, rgb.data());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(frames) * passes / seconds);
  std::fclose(video);
  return 0;
}

// frame-path FILE HEIGHT WIDTH [PASSES]: runs the viewer's per-frame work
// (read a frame's luma plane, expand it to gray RGB) over every frame of the
// file PASSES times and prints the frames per second on standard output. As
// in the viewer: page-aligned buffers, and the frame pool (YUV_THREADS=1 for
// the caller alone). With FRAME_PATH_PARTS=1 in the environment it first
// times the two halves alone, the same frames read without expanding and one
// luma buffer expanded as often, and prints their frames per second on
// standard error ("read N", "expand N"), to tell what bounds the whole.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_clip.h"
#include "gray_plane.h"
#include "video_file.h"

int main(int argc, char** argv) {
  BenchClip clip;
  if (const int status = openBenchClip(argc, argv, "frame-path", "PASSES", &clip)) return status;
  const std::int64_t total = clip.frames * clip.count;
  const char* parts = std::getenv("FRAME_PATH_PARTS");
  if (parts != nullptr && std::strcmp(parts, "1") == 0) {
    auto begin = std::chrono::steady_clock::now();
    for (int pass = 0; pass < clip.count; ++pass) {
      for (std::int64_t i = 0; i < clip.frames; ++i) {
        if (!frames::readFrameLuma(clip.video, i, clip.lumaSize, clip.luma.data())) {
          std::fputs("Reading error\n", stderr);
          return 3;
        }
      }
    }
    const double read =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    begin = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < total; ++i) {
      frames::expandGrayToRGB(clip.luma.data(), clip.width, clip.height, clip.rgb.data());
    }
    const double expand =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::fprintf(stderr, "read %.1f\nexpand %.1f\n", static_cast<double>(total) / read,
                 static_cast<double>(total) / expand);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < clip.count; ++pass) {
    for (std::int64_t i = 0; i < clip.frames; ++i) {
      if (!frames::readFrameLuma(clip.video, i, clip.lumaSize, clip.luma.data())) {
        std::fputs("Reading error\n", stderr);
        return 3;
      }
      frames::expandGrayToRGB(clip.luma.data(), clip.width, clip.height, clip.rgb.data());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(clip.frames) * clip.count / seconds);
  std::fclose(clip.video);
  return 0;
}

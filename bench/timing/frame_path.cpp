// frame-path FILE HEIGHT WIDTH [PASSES]: runs the viewer's per-frame work
// (read a frame's luma plane, expand it to gray RGB) over every frame of the
// file PASSES times and prints the frames per second on standard output. As
// in the viewer: page-aligned buffers, and the frame pool (YUV_THREADS=1 for
// the caller alone).
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench_clip.h"
#include "gray_plane.h"
#include "video_file.h"

int main(int argc, char** argv) {
  BenchClip clip;
  if (const int status = openBenchClip(argc, argv, "frame-path", "PASSES", &clip)) return status;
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

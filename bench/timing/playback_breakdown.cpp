// playback-breakdown FILE HEIGHT WIDTH [PLAYBACKS]: the viewer's playback
// loop on the window terminal (needs a display), each call timed: prints, for
// each playback, the caller's median time a frame in readFrameLuma,
// expandGrayToRGB, aqtAddImageWithBitmap and aqtRenderPlot and the pause's
// overrun past 40 ms (frames from the third on), and the caller's whole time
// for the first two frames. Buffers and calls are the viewer's own.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Aqua_Quillet_testing.h"
#include "aquaterm.h"
#include "bench_clip.h"
#include "gray_plane.h"
#include "page_buffer.h"
#include "video_file.h"
#include "worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrip = 20;
constexpr int kPauseMs = 40;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  BenchClip clip;
  if (const int status = openBenchClip(argc, argv, "playback-breakdown", "PLAYBACKS", &clip)) {
    return status;
  }
  const int height = clip.height;
  const int width = clip.width;
  const int playbacks = argc == 5 ? clip.count : 2;
  const std::int64_t lumaSize = clip.lumaSize;
  const std::int64_t frames = clip.frames;
  std::FILE* const video = clip.video;
  unsigned char* const luma = clip.luma.data();
  unsigned char* const bitmap = clip.rgb.data();
  if (frames < 3) {
    std::fputs("playback-breakdown: fewer than 3 frames\n", stderr);
    return 2;
  }
  aqtInit();
  aqtOpenPlot(1);
  aqtSetPlotSize(static_cast<float>(width), static_cast<float>(height + kStrip));
  aqtSetPlotTitle("playback-breakdown");
  aqtRenderPlot();
  // As in the viewer: the buffers faulted in before playback, and the window
  // up (the second render waits for the first) before the first frame.
  const Clock::time_point faultStart = Clock::now();
  common::faultIn(clip.luma, common::framePool());
  common::faultIn(clip.rgb, common::framePool());
  const double faultMs =
      std::chrono::duration<double, std::milli>(Clock::now() - faultStart).count();
  aqtRenderPlot();
  viewer::msleep(500);

  std::printf(
      "%dx%d, %lld frames a playback; ms a frame (medians from the third frame on); "
      "buffers faulted in before playback in %.1f ms\n",
      width, height, static_cast<long long>(frames), faultMs);
  std::printf(
      "playback | read | expand | add image | render | pause overrun | frame 1 | frame 2\n");
  for (int p = 0; p < playbacks; ++p) {
    std::vector<double> times[5];
    double first[2] = {0, 0};
    double firstCalls[4] = {0, 0, 0, 0};
    for (std::int64_t i = 0; i < frames; ++i) {
      Clock::time_point t[6];
      t[0] = Clock::now();
      if (!frames::readFrameLuma(video, i, lumaSize, luma)) {
        std::fputs("Reading error\n", stderr);
        return 3;
      }
      t[1] = Clock::now();
      frames::expandGrayToRGB(luma, width, height, bitmap);
      t[2] = Clock::now();
      aqtAddImageWithBitmap(bitmap, width, height, 0, kStrip, static_cast<float>(width),
                            static_cast<float>(height));
      t[3] = Clock::now();
      aqtRenderPlot();
      t[4] = Clock::now();
      viewer::msleep(kPauseMs);
      t[5] = Clock::now();
      const auto ms = [&](int a, int b) {
        return std::chrono::duration<double, std::milli>(t[b] - t[a]).count();
      };
      if (i < 2) first[i] = ms(0, 4);
      if (i == 0) {
        for (int k = 0; k < 4; ++k) firstCalls[k] = ms(k, k + 1);
      }
      if (i < 2) continue;
      for (int k = 0; k < 4; ++k) times[k].push_back(ms(k, k + 1));
      times[4].push_back(ms(4, 5) - kPauseMs);
    }
    std::printf("%d | %.3f | %.3f | %.3f | %.3f | %.3f | %.1f | %.1f\n", p + 1, median(times[0]),
                median(times[1]), median(times[2]), median(times[3]), median(times[4]), first[0],
                first[1]);
    std::printf("  frame 1 call by call: %.1f | %.1f | %.1f | %.1f\n", firstCalls[0], firstCalls[1],
                firstCalls[2], firstCalls[3]);
  }
  aqtClosePlot();
  aqtTerminate();
  std::fclose(video);
  return 0;
}

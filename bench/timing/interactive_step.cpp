// interactive-step FILE HEIGHT WIDTH [STEPS]: the -i loop's step on the
// window terminal (needs a display; bench/interactive_step.sh starts one):
// from the key's event text to the picture handed to the terminal, for
// STEPS (default 100) jumps between random frames of a file in the page
// cache. Twice: with a 100 ms gap between keys, as a person presses them, and
// back to back, where each step also waits for the window to finish showing
// the frame before. Prints the median, the 95th percentile and the worst, in
// milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "bench_clip.h"
#include "interactive.h"
#include "player.h"
#include "plot_strip.h"
#include "video_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStrip = 20;

struct Spread {
  double median, p95, worst;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  BenchClip clip;
  if (const int status = openBenchClip(argc, argv, "interactive-step", "STEPS", &clip)) {
    return status;
  }
  const int steps = argc == 5 ? clip.count : 100;
  if (clip.frames < 2) {
    std::fputs("interactive-step: fewer than 2 frames\n", stderr);
    return 2;
  }
  aqtInit();
  aqtOpenPlot(1);
  aqtSetPlotSize(static_cast<float>(clip.width), static_cast<float>(clip.height + kStrip));
  aqtSetPlotTitle("interactive-step");
  aqtRenderPlot();
  // The page cache holds the file, as after a first playback.
  for (std::int64_t i = 0; i < clip.frames; ++i) {
    frames::readFrameLuma(clip.video, i, clip.lumaSize, clip.luma.data());
  }
  std::mt19937 random(1);
  std::uniform_int_distribution<std::int64_t> pick(0, clip.frames - 1);
  std::string goTo;
  for (const int gapMs : {100, 0}) {
    std::vector<double> ms;
    std::int64_t shown = 0;
    for (int s = 0; s < steps; ++s) {
      std::int64_t target = pick(random);
      if (target == shown) target = (target + 1) % clip.frames;
      const std::string text = "2:{0, 0}:Return";
      const Clock::time_point start = Clock::now();
      // The loop's work for a step: decode the key, read the frame, present it.
      const viewer::ControlEvent event = viewer::decodeControl(text.c_str(), {clip.width, 0});
      if (event.control != viewer::Control::kGoTo) return 3;
      if (!frames::readFrameLuma(clip.video, target, clip.lumaSize, clip.luma.data())) return 3;
      aqtClearPlot();
      viewer::addStripLabel("Play", viewer::kPlayX);
      const std::string counter = std::to_string(target + 1) + " / " + std::to_string(clip.frames);
      viewer::addStripLabel(counter.c_str(), static_cast<float>(clip.width / 2.0));
      viewer::addStripLabel("Quit", viewer::quitLabelX(clip.width));
      viewer::addZoomedPicture(clip.luma.data(), 1, clip.width, clip.height, viewer::Zoom(),
                               viewer::kStripHeight);
      aqtRenderPlot();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      shown = target;
      if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    const Spread d = spread(ms);
    std::printf(
        "%dx%d, %d steps, %3d ms between keys: median %.2f ms, p95 %.2f ms, worst %.2f ms\n",
        clip.width, clip.height, steps, gapMs, d.median, d.p95, d.worst);
  }
  aqtClosePlot();
  aqtTerminate();
  return 0;
}

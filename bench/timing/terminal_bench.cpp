// Caller's time per frame in aqtAddImageWithBitmap + aqtRenderPlot on the
// window terminal, and the presentation rate the window reaches.
//
// Usage: terminal_bench WIDTH HEIGHT FRAMES PAUSE_MS
// Each frame is a fresh full-plot RGB image; PAUSE_MS is the caller's own
// work between frames (the viewer pauses 40 ms). With a pause of 0 frames go
// back to back, so the caller waits on the window and the rate measured is
// the window's presentation rate. With TERMINAL_BENCH_WAIT_EVENT set, the
// frames wait for one event first (a page to be opened and clicked).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aquaterm.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void pause(int ms) {
  const timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1)));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: terminal_bench WIDTH HEIGHT FRAMES PAUSE_MS\n", stderr);
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const int frames = std::atoi(argv[3]);
  const int pauseMs = std::atoi(argv[4]);
  if (width <= 0 || height <= 0 || frames <= 0 || pauseMs < 0) {
    std::fputs("terminal_bench: sizes and frames must be positive\n", stderr);
    return 2;
  }
  // Two different pictures so that no frame repeats the one before.
  std::vector<std::vector<unsigned char>> pictures(2);
  for (int k = 0; k < 2; ++k) {
    pictures[k].resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pictures[k].size(); ++i) {
      pictures[k][i] = static_cast<unsigned char>(i / 3 + 97 * k);
    }
  }
  aqtInit();
  aqtOpenPlot(1);
  aqtSetPlotSize(static_cast<float>(width), static_cast<float>(height));
  aqtSetPlotTitle("terminal_bench");
  aqtRenderPlot();
  if (std::getenv("TERMINAL_BENCH_WAIT_EVENT") != nullptr) {
    char event[AQTEventTextMax + 1];
    aqtSetAcceptingEvents(1);
    aqtWaitNextEvent(event);
  }

  std::vector<double> callerMs;
  callerMs.reserve(frames);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const Clock::time_point before = Clock::now();
    aqtAddImageWithBitmap(pictures[i % 2].data(), width, height, 0, 0, static_cast<float>(width),
                          static_cast<float>(height));
    aqtRenderPlot();
    callerMs.push_back(millisecondsBetween(before, Clock::now()));
    if (pauseMs > 0) pause(pauseMs);
  }
  const double totalMs = millisecondsBetween(start, Clock::now());
  std::printf(
      "%dx%d frames=%d pause=%dms caller ms/frame: median %.2f p90 %.2f max %.2f  "
      "frames/s %.1f\n",
      width, height, frames, pauseMs, percentile(callerMs, 0.5), percentile(callerMs, 0.9),
      percentile(callerMs, 1.0), frames * 1000.0 / totalMs);
  aqtClosePlot();
  aqtTerminate();
  return 0;
}

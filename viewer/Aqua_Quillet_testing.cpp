// yuv-viewer: plays the luma plane of a raw planar 4:2:0 file in a plot
// window with a Play and a Quit button. This file holds main (start-up, the
// event loop and playback) and the two pieces it is built from: decoding an
// event text into an action, and the pause after each frame. The command line
// and the video file have files of their own.
#include "Aqua_Quillet_testing.h"

#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "aquaterm.h"
#include "command_line.h"
#include "compare.h"
#include "compare_window.h"
#include "decimal_scan.h"
#include "frame_picture.h"
#include "gray_plane.h"
#include "interactive.h"
#include "page_buffer.h"
#include "pixel_format_hooks.h"
#include "plot_strip.h"
#include "standard_descriptors.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {

namespace {

// The button strip: y up to kStripTop, Play for x up to kButtonReach, Quit
// from width - kButtonReach on.
constexpr int kStripTop = 19;
constexpr int kButtonReach = 45;
// strsep stops after this many non-empty fields; the rest stays unsplit.
constexpr int kMaxFields = 10;

const char* skipSpace(const char* p) {
  while (common::isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Reads a click position as the format "{%d ,%d}" does; the closing brace is
// not required. False unless both integers were read.
bool parseClickPosition(const char* field, int* x, int* y) {
  if (*field != '{') return false;
  const char* p = common::scanInt(field + 1, x);
  if (p == nullptr) return false;
  p = skipSpace(p);
  if (*p != ',') return false;
  return common::scanInt(p + 1, y) != nullptr;
}

}  // namespace

int decodeEvent(char* eventText, int width) {
  const char* fields[kMaxFields];
  int fieldCount = 0;
  char* rest = eventText;
  while (rest != nullptr && fieldCount < kMaxFields) {
    char* field = strsep(&rest, ":");
    if (*field != '\0') fields[fieldCount++] = field;
  }
  if (fieldCount == 0) return kActionNone;

  if (std::strcmp(fields[0], "42") >= 0) return kActionIgnored;
  if (fields[0][0] != '1') return kActionNone;

  int x = 0;
  int y = 0;
  if (fieldCount < 2 || !parseClickPosition(fields[1], &x, &y)) return kActionNone;
  if (x <= kButtonReach && y <= kStripTop) return kActionPlay;
  // 64-bit so that a width near INT_MIN cannot overflow.
  if (x >= std::int64_t{width} - kButtonReach && y <= kStripTop) return kActionQuit;
  return kActionNone;
}

int msleep(int ms) {
  // The least timer slack (1 ns) the kernel allows this thread: the default
  // 50 us would lengthen every frame's pause by up to as much. Set on every
  // call, which costs a system call beside a 40 ms pause, so that msleep needs
  // no set-up.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  struct timespec pause;
  pause.tv_sec = ms / 1000;
  pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return nanosleep(&pause, nullptr);
}

namespace {

// Plot units under the picture that hold the Play and Quit labels.
// Pause after every frame: at most 25 frames a second.

// Sleeps until `deadline` on the monotonic clock, with the least timer slack.
void sleepUntil(const timespec& deadline) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// Shows every whole frame from 0 on, pausing after each: the fixed pause, or
// with -r until each frame's deadline, one period after the previous one's
// (no pause at all, and the cadence taken up from there, when the frame came
// later than that). False when a frame could not be read whole.
bool playVideo(std::FILE* video, std::int64_t frameCount, const ViewerArguments& arguments,
               FramePicture* picture) {
  const std::int64_t periodNs =
      arguments.framerate > 0 ? static_cast<std::int64_t>(1e9 / arguments.framerate + 0.5) : 0;
  std::int64_t deadlineNs = 0;
  for (std::int64_t i = 0; i < frameCount; ++i) {
    if (!picture->show(video, i, 0, kStripHeight)) return false;
    aqtRenderPlot();
    if (i + 1 < frameCount) picture->prefetch(video, i + 1);
    if (periodNs == 0) {
      msleep(kFramePauseMs);
      continue;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t nowNs = std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    deadlineNs = i == 0 ? nowNs + periodNs : std::max(deadlineNs + periodNs, nowNs);
    const timespec deadline = {static_cast<time_t>(deadlineNs / 1000000000),
                               static_cast<long>(deadlineNs % 1000000000)};
    sleepUntil(deadline);
  }
  return true;
}

}  // namespace

}  // namespace viewer

// Weak, so that the unit tests can link this file as it is compiled for the
// programs: a test brings its own main, which then takes this one's place. The
// programs have no other main.
__attribute__((weak)) int main(int argc, char** argv) {
  // First, before any descriptor is made. Should /dev/null be missing, a
  // descriptor left closed makes the trace's first write fail instead.
  common::openClosedStandardDescriptors();
  viewer::ignoreBrokenPipe();
  const viewer::ParsedCommandLine commandLine =
      viewer::parseCommandLine(argc, argv, viewer::viewerPixelFormats(), &frames::regularFileSize);
  switch (commandLine.outcome) {
    case viewer::CommandLineOutcome::kHelp:
      viewer::writeOutput(viewer::usageHelp());
      return viewer::kStatusQuit;
    case viewer::CommandLineOutcome::kVersion:
      viewer::writeOutput(viewer::versionText());
      return viewer::kStatusQuit;
    case viewer::CommandLineOutcome::kUsageError:
      std::fprintf(stderr, "%s\n%s", commandLine.problem.c_str(), viewer::kUsageLine);
      std::exit(viewer::kStatusUsage);
    case viewer::CommandLineOutcome::kFileError:
      std::fputs("File error", stderr);
      std::exit(viewer::kStatusFileError);
    case viewer::CommandLineOutcome::kRun:
      break;
  }
  // The options beyond the size are parsed and checked; playback shows the
  // luma of the default layout whatever they ask.
  const viewer::ViewerArguments& arguments = commandLine.arguments;
  const std::string pictureProblem = viewer::pictureProblem(arguments);
  if (!pictureProblem.empty()) {
    std::fprintf(stderr, "%s\n%s", pictureProblem.c_str(), viewer::kUsageLine);
    std::exit(viewer::kStatusUsage);
  }
  if (arguments.psnrOnly) return viewer::runPsnr(arguments);
  if (!arguments.comparePath.empty()) return viewer::runCompareWindow(arguments);
  const int width = arguments.width;
  const int height = arguments.height;

  aqtInit();
  aqtSetAcceptingEvents(1);
  aqtOpenPlot(viewer::kPlotNumber);
  // In 64 bits: a height near the 32-bit limit must not overflow.
  aqtSetPlotSize(static_cast<float>(width),
                 static_cast<float>(std::int64_t{height} + viewer::kStripHeight));
  aqtSetPlotTitle(arguments.path.c_str());

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> video(frames::openVideo(arguments.path),
                                                              &std::fclose);
  const std::int64_t fileSize = video ? frames::videoSize(video.get()) : -1;
  if (fileSize < 0) {
    std::fputs("File error", stderr);
    std::exit(viewer::kStatusFileError);
  }
  // Page-aligned buffers, so that the kernel's copy into them runs at full
  // speed; faulted in now when there are frames to play, so that the first
  // frame costs little more than the rest.
  const std::int64_t frameCount = viewer::countShownFrames(arguments, fileSize);
  viewer::traceLine("%lld frames", static_cast<long long>(frameCount));
  std::unique_ptr<viewer::FramePicture> picture =
      viewer::makeFramePicture(arguments, frameCount > 0);
  if (!picture) {
    std::fputs("Memory error\n", stderr);
    std::exit(viewer::kStatusMemoryError);
  }

  if (arguments.interactive) {
    viewer::Setup setup{
        &arguments,          video.get(),
        frameCount,          picture->pixels(),
        picture->channels(), [&](std::int64_t index) {
                          return picture->load(video.get(), index); }};
    std::exit(viewer::runInteractive(setup));
  }

  viewer::addStripLabel("Play", viewer::kPlayX);
  viewer::addStripLabel("Quit",
                        static_cast<float>(static_cast<double>(width) - viewer::kQuitInset));
  aqtRenderPlot();

  char eventText[viewer::kEventBufferSize] = {};
  for (;;) {
    aqtSelectPlot(viewer::kPlotNumber);
    aqtWaitNextEvent(eventText);
    eventText[viewer::kEventBufferSize - 1] = '\0';
    viewer::traceLine("---> %s", eventText);
    const int action = viewer::decodeEvent(eventText, width);
    if (action == viewer::kActionPlay) {
      viewer::traceLine("Running video...");
      if (!viewer::playVideo(video.get(), frameCount, arguments, picture.get())) {
        std::fputs("Reading error\n", stderr);
        std::exit(viewer::kStatusReadingError);
      }
    } else if (action == viewer::kActionQuit) {
      viewer::traceLine("Exiting");
      picture.reset();
      aqtClosePlot();
      aqtTerminate();
      std::exit(viewer::kStatusQuit);
    }
  }
}

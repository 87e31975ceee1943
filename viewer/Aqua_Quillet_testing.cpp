// yuv-viewer: plays the luma plane of a raw planar 4:2:0 file in a plot
// window with a Play and a Quit button. This file holds main (start-up, the
// event loop and playback) and the two pieces it is built from: decoding an
// event text into an action, and the pause after each frame. Any option
// beyond the size hands the run to the player (player.h).
#include "Aqua_Quillet_testing.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "aquaterm.h"
#include "aquaterm_ext.h"
#include "command_line.h"
#include "compare.h"
#include "event_text.h"
#include "frame_picture.h"
#include "gray_plane.h"
#include "input_start.h"
#include "options.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "player.h"
#include "plot_strip.h"
#include "standard_descriptors.h"
#include "trace.h"
#include "video_file.h"
#include "video_source.h"
#include "y4m.h"

namespace viewer {

int decodeEvent(char* eventText, int width) {
  return stripAction(splitEventFields(eventText), StripPlace{width, 0});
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

}  // namespace viewer

namespace {

using viewer::kEventBufferSize;
using viewer::kStripHeight;

// Pause after every frame: at most 25 frames a second.
constexpr int kFramePauseMs = 40;

// Shows every whole frame from 0 on: reads its luma plane, expands it into
// the display bitmap, adds the bitmap over the strip, renders and pauses.
// False when a frame could not be read whole.
bool playVideo(std::FILE* video, std::int64_t frameCount, int width, int height,
               unsigned char* luma, unsigned char* bitmap) {
  const std::int64_t lumaSize = std::int64_t{width} * height;
  for (std::int64_t i = 0; i < frameCount; ++i) {
    if (!frames::readFrameLuma(video, i, lumaSize, luma)) return false;
    frames::expandGrayToRGB(luma, width, height, bitmap);
    aqtAddImageWithBitmap(bitmap, width, height, 0, kStripHeight, static_cast<float>(width),
                          static_cast<float>(height));
    aqtRenderPlot();
    viewer::msleep(kFramePauseMs);
  }
  return true;
}

}  // namespace

// Weak, so that the unit tests can link this file as it is compiled for the
// programs: a test brings its own main, which then takes this one's place. The
// programs have no other main.
__attribute__((weak)) int main(int argc, char** argv) {
  // First, before any descriptor is made. Should /dev/null be missing, a
  // descriptor left closed makes the trace's first write fail instead.
  common::openClosedStandardDescriptors();
  viewer::ignoreBrokenPipe();
  // Enough of FILE to read a Y4M header; a stream, opened for it, is kept.
  viewer::InputStart inputStart;
  const viewer::ParsedCommandLine commandLine =
      viewer::parseCommandLine(argc, argv, &frames::regularFileSize,
                               [&inputStart](const std::string& path) { return inputStart(path); });
  switch (commandLine.outcome) {
    case viewer::CommandLineOutcome::kHelp:
      viewer::writeOutput(viewer::usageHelp(aqtDriverNames()));
      return viewer::kStatusQuit;
    case viewer::CommandLineOutcome::kVersion:
      viewer::writeOutput(viewer::versionText());
      return viewer::kStatusQuit;
    case viewer::CommandLineOutcome::kListFormats:
      viewer::writeOutput(frames::pixelFormatListing());
      return viewer::kStatusQuit;
    case viewer::CommandLineOutcome::kUsageError:
      std::fprintf(stderr, "%s\n%s", commandLine.problem.c_str(), commandLine.usageLine);
      std::exit(viewer::kStatusUsage);
    case viewer::CommandLineOutcome::kFileError:
      viewer::reportFileError(commandLine.arguments.path,
                              viewer::fileErrorReason(commandLine.fileError));
      std::exit(viewer::kStatusFileError);
    case viewer::CommandLineOutcome::kRun:
      break;
  }
  const viewer::ViewerArguments& arguments = commandLine.arguments;
  const std::string pictureProblem = viewer::pictureProblem(arguments);
  if (!pictureProblem.empty()) {
    std::fprintf(stderr, "%s\n%s", pictureProblem.c_str(), viewer::usageLineOf(arguments));
    std::exit(viewer::kStatusUsage);
  }
  for (const std::string& hint : commandLine.hints) std::fprintf(stderr, "%s\n", hint.c_str());
  if (arguments.headless()) {
    std::exit(viewer::runMetrics(arguments, inputStart.take(arguments.path)));
  }
  // Any option beyond the size, or a stream: the player.
  if (arguments.extended()) {
    std::exit(viewer::runPlayer(arguments, inputStart.take(arguments.path)));
  }

  const int width = arguments.width;
  const int height = arguments.height;
  // In 64 bits: a height near the 32-bit limit must not overflow.
  viewer::openPlot(width, std::int64_t{height} + kStripHeight, arguments.path.c_str());

  int openError = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> video(
      frames::openRegularFile(arguments.path, &openError), &std::fclose);
  const std::int64_t fileSize = video ? frames::videoSize(video.get()) : -1;
  if (fileSize < 0) {
    viewer::reportFileError(arguments.path, viewer::fileErrorReason(video ? errno : openError));
    std::exit(viewer::kStatusFileError);
  }
  const std::int64_t frameCount = frames::countFrames(fileSize, arguments.lumaSize);
  viewer::traceLine("%lld frames", static_cast<long long>(frameCount));
  // Page-aligned buffers, so that the kernel's copy into them runs at full
  // speed; faulted in now when there are frames to play, so that the first
  // frame costs little more than the rest.
  const std::size_t lumaSize = static_cast<std::size_t>(arguments.lumaSize);
  common::PageBuffer luma = frames::frameBuffer(lumaSize, frameCount > 0);
  common::PageBuffer bitmap =
      luma ? frames::frameBuffer(3 * lumaSize, frameCount > 0) : common::PageBuffer();
  if (!luma || !bitmap) {
    std::fputs("Memory error\n", stderr);
    std::exit(viewer::kStatusMemoryError);
  }

  viewer::addStripLabel("Play", viewer::kPlayX);
  viewer::addStripLabel("Quit", viewer::quitLabelX(width));
  aqtRenderPlot();

  char eventText[kEventBufferSize] = {};
  for (;;) {
    aqtSelectPlot(viewer::kPlotNumber);
    aqtWaitNextEvent(eventText);
    eventText[kEventBufferSize - 1] = '\0';
    viewer::traceLine("---> %s", eventText);
    const int action = viewer::decodeEvent(eventText, width);
    if (action == viewer::kActionPlay) {
      viewer::traceLine("Running video...");
      if (!playVideo(video.get(), frameCount, width, height, luma.data(), bitmap.data())) {
        std::fputs("Reading error\n", stderr);
        std::exit(viewer::kStatusReadingError);
      }
    } else if (action == viewer::kActionQuit) {
      viewer::traceLine("Exiting");
      luma = common::PageBuffer();
      bitmap = common::PageBuffer();
      viewer::closePlot();
      std::exit(viewer::kStatusQuit);
    }
  }
}

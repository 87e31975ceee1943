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
#include "decimal_scan.h"
#include "frames.h"
#include "page_buffer.h"
#include "standard_descriptors.h"
#include "video_file.h"

namespace {

// The button strip: y up to kStripTop, Play for x up to kButtonReach, Quit
// from width - kButtonReach on.
constexpr int kStripTop = 19;
constexpr int kButtonReach = 45;
// strsep stops after this many non-empty fields; the rest stays unsplit.
constexpr int kMaxFields = 10;

const char* skipSpace(const char* p) {
  while (decimal_scan::isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Reads a decimal int as "%d" does. Returns the text after it, or nullptr
// when there are no digits or the value does not fit.
const char* parseInt(const char* p, int* value) {
  decimal_scan::TextSource in{p};
  std::int64_t scanned = 0;
  if (decimal_scan::scan(in, decimal_scan::kScanfInt, &scanned) != decimal_scan::Status::kOk)
    return nullptr;
  *value = static_cast<int>(scanned);
  return in.p;
}

// Reads a click position as the format "{%d ,%d}" does; the closing brace is
// not required. False unless both integers were read.
bool parseClickPosition(const char* field, int* x, int* y) {
  if (*field != '{') return false;
  const char* p = parseInt(field + 1, x);
  if (p == nullptr) return false;
  p = skipSpace(p);
  if (*p != ',') return false;
  return parseInt(p + 1, y) != nullptr;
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

// Exit statuses.
constexpr int kStatusQuit = 0;  // also when the window is closed (the terminal ends us)
constexpr int kStatusFileError = 1;
constexpr int kStatusMemoryError = 2;
constexpr int kStatusReadingError = 3;
constexpr int kStatusUsage = 4;
// The trace could not be written: callers parse it, so losing it is a failure.
// 5 and 6 are the terminal's; 7 is the first status free.
constexpr int kStatusOutputError = 7;

constexpr int kPlotNumber = 1;
// Plot units under the picture that hold the Play and Quit labels.
constexpr int kStripHeight = 20;
constexpr float kLabelSize = 16;
constexpr char kLabelFont[] = "Verdana";
constexpr float kPlayX = 15;
constexpr double kQuitInset = 25.0;  // Quit is centred this far left of the right edge
constexpr float kLabelY = 10;
// Pause after every frame: at most 25 frames a second.
constexpr int kFramePauseMs = 40;
constexpr std::size_t kEventBufferSize = AQTEventTextMax + 1;

// Whether a reader leaving the trace's pipe would have killed the viewer by
// SIGPIPE: the viewer then ends as such a pipe writer does, after the
// terminal's shutdown, instead of being killed with the terminal still set up.
bool g_brokenPipeKills = false;

// SIGPIPE ignored, so that a write into a pipe without a reader fails with
// EPIPE and the viewer gets to shut the terminal down.
void ignoreBrokenPipe() {
  struct sigaction current;
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  g_brokenPipeKills = true;
  signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void endOnFailedTrace(int error) {
  if (error == EPIPE && g_brokenPipeKills) {
    aqtTerminate();
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
  }
  std::fprintf(stderr, "Cannot write to standard output: %s\n", std::strerror(error));
  std::exit(kStatusOutputError);
}

// One line of the trace, flushed at once so that a pipe sees it when it
// happens; a line that cannot be written ends the viewer.
__attribute__((format(printf, 1, 2))) void traceLine(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  errno = 0;
  const bool written = std::vprintf(format, arguments) >= 0 && std::fputc('\n', stdout) != EOF &&
                       std::fflush(stdout) == 0;
  va_end(arguments);
  if (!written) endOnFailedTrace(errno != 0 ? errno : EIO);
}

// Shows every whole frame from 0 on, pausing after each. False when a frame's
// luma plane could not be read whole.
bool playVideo(std::FILE* video, std::int64_t frameCount, const ViewerArguments& arguments,
               unsigned char* luma, unsigned char* bitmap) {
  const float shownWidth = static_cast<float>(arguments.width);
  const float shownHeight = static_cast<float>(arguments.height);
  for (std::int64_t i = 0; i < frameCount; ++i) {
    if (!readFrameLuma(video, i, arguments.lumaSize, luma)) return false;
    expandGrayToRGB(luma, arguments.width, arguments.height, bitmap);
    aqtAddImageWithBitmap(bitmap, arguments.width, arguments.height, 0, kStripHeight, shownWidth,
                          shownHeight);
    aqtRenderPlot();
    msleep(kFramePauseMs);
  }
  return true;
}

void addButtonLabel(const char* text, float x) {
  aqtSetColor(0, 0, 0);
  aqtSetFontsize(kLabelSize);
  aqtSetFontname(kLabelFont);
  aqtAddLabel(text, x, kLabelY, 0, AQTAlignCenter | AQTAlignMiddle);
}

}  // namespace

// Weak, so that the unit tests can link this file as it is compiled for the
// programs: a test brings its own main, which then takes this one's place. The
// programs have no other main.
__attribute__((weak)) int main(int argc, char** argv) {
  // First, before any descriptor is made. Should /dev/null be missing, a
  // descriptor left closed makes the trace's first write fail instead.
  openClosedStandardDescriptors();
  ignoreBrokenPipe();
  if (wantsHelp(argc, argv)) {
    errno = 0;
    if (std::fputs(usageHelp(), stdout) == EOF || std::fflush(stdout) != 0) {
      endOnFailedTrace(errno != 0 ? errno : EIO);
    }
    return kStatusQuit;
  }
  ViewerArguments arguments;
  std::string problem;
  if (!parseCommandLine(argc, argv, &arguments, &problem)) {
    std::fprintf(stderr, "%s\nUsage: yuv-viewer FILE HEIGHT WIDTH\n", problem.c_str());
    std::exit(kStatusUsage);
  }
  const int width = arguments.width;
  const int height = arguments.height;

  aqtInit();
  aqtSetAcceptingEvents(1);
  aqtOpenPlot(kPlotNumber);
  // In 64 bits: a height near the 32-bit limit must not overflow.
  aqtSetPlotSize(static_cast<float>(width),
                 static_cast<float>(std::int64_t{height} + kStripHeight));
  aqtSetPlotTitle(arguments.path.c_str());

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> video(openVideo(arguments.path),
                                                              &std::fclose);
  const std::int64_t fileSize = video ? videoSize(video.get()) : -1;
  if (fileSize < 0) {
    std::fputs("File error", stderr);
    std::exit(kStatusFileError);
  }
  const std::int64_t frameCount = countFrames(fileSize, arguments.lumaSize);
  traceLine("%lld frames", static_cast<long long>(frameCount));

  // Page-aligned, so that the kernel's copy into the luma buffer runs at full
  // speed; faulted in now when there are frames to play, so that the first
  // frame costs little more than the rest.
  const bool frames = frameCount > 0;
  PageBuffer luma = frameBuffer(static_cast<std::size_t>(arguments.lumaSize), frames);
  PageBuffer bitmap =
      luma ? frameBuffer(3 * static_cast<std::size_t>(arguments.lumaSize), frames) : PageBuffer();
  if (!luma || !bitmap) {
    std::fputs("Memory error\n", stderr);
    std::exit(kStatusMemoryError);
  }

  addButtonLabel("Play", kPlayX);
  addButtonLabel("Quit", static_cast<float>(static_cast<double>(width) - kQuitInset));
  aqtRenderPlot();

  char eventText[kEventBufferSize] = {};
  for (;;) {
    aqtSelectPlot(kPlotNumber);
    aqtWaitNextEvent(eventText);
    eventText[kEventBufferSize - 1] = '\0';
    traceLine("---> %s", eventText);
    const int action = decodeEvent(eventText, width);
    if (action == kActionPlay) {
      traceLine("Running video...");
      if (!playVideo(video.get(), frameCount, arguments, luma.data(), bitmap.data())) {
        std::fputs("Reading error\n", stderr);
        std::exit(kStatusReadingError);
      }
    } else if (action == kActionQuit) {
      traceLine("Exiting");
      luma = PageBuffer();
      bitmap = PageBuffer();
      aqtClosePlot();
      aqtTerminate();
      std::exit(kStatusQuit);
    }
  }
}

// yuv-viewer: plays the luma plane of a raw planar 4:2:0 file in a plot
// window with a Play and a Quit button.
#include "Aqua_Quillet_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "aquaterm.h"
#include "frames.h"
#include "huge_pages.h"

namespace {

// The button strip: y up to kStripTop, Play for x up to kButtonReach, Quit
// from width - kButtonReach on.
constexpr int kStripTop = 19;
constexpr int kButtonReach = 45;
// strsep stops after this many non-empty fields; the rest stays unsplit.
constexpr int kMaxFields = 10;

const char* skipSpace(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Reads white space, an optional sign and decimal digits, as atoi and "%d"
// do, into *value; false when there are no digits. The magnitude stops
// growing just past the 32-bit range, so an overflow shows as a value outside
// it rather than wrapping. *end is the text after the digits.
bool scanDecimal(const char* p, std::int64_t* value, const char** end) {
  constexpr std::int64_t kPastRange = std::int64_t{INT32_MAX} + 2;
  p = skipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  const bool digits = std::isdigit(static_cast<unsigned char>(*p)) != 0;
  std::int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (magnitude < kPastRange) magnitude = std::min(magnitude * 10 + (*p - '0'), kPastRange);
  }
  *value = negative ? -magnitude : magnitude;
  *end = p;
  return digits;
}

bool fitsInt32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Reads a decimal int as "%d" does. Returns the text after it, or nullptr
// when there are no digits or the value does not fit.
const char* parseInt(const char* p, int* value) {
  std::int64_t scanned = 0;
  if (!scanDecimal(p, &scanned, &p) || !fitsInt32(scanned)) return nullptr;
  *value = static_cast<int>(scanned);
  return p;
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
constexpr std::size_t kEventBufferSize = 128;

// The argument as one printable line for a message.
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p)
    out += std::isprint(static_cast<unsigned char>(*p)) ? *p : '?';
  return out;
}

bool checkDimension(const char* name, const char* text, std::int32_t* value, std::string* problem) {
  switch (parseDimension(text, value)) {
    case kDimensionOk:
      return true;
    case kDimensionNotPositive:
      *problem = std::string("yuv-viewer: the ") + name + " \"" + printable(text) +
                 "\" is not a positive number of pixels";
      return false;
    case kDimensionTooLarge:
      *problem = std::string("yuv-viewer: the ") + name + " \"" + printable(text) +
                 "\" does not fit in 32 bits";
      return false;
  }
  return false;
}

// Opens the video for reading ("rb"), but only a regular file: opening a FIFO
// would block until someone writes to it, and a directory holds no frames.
// Null on failure.
std::FILE* openVideo(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* video = fdopen(fd, "rb");
  if (video == nullptr) {
    close(fd);
    return nullptr;
  }
  // Every frame is sought afresh and read in one block: a stream buffer would
  // only add a copy, and could serve bytes of a file that has since shrunk.
  std::setvbuf(video, nullptr, _IONBF, 0);
  return video;
}

// The file's size in bytes (64-bit), leaving the stream at its start; -1 on failure.
std::int64_t videoSize(std::FILE* video) {
  if (fseeko(video, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(video);
  if (size < 0 || fseeko(video, 0, SEEK_SET) != 0) return -1;
  return size;
}

struct FreeBuffer {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};
using ZeroedBuffer = std::unique_ptr<unsigned char[], FreeBuffer>;

// calloc rather than a vector's value-initialisation: a large block comes as
// fresh zero pages that cost no memory until a frame is written to them, so a
// picture far larger than its file (0 frames) does not write gigabytes of
// zeros. Null when the memory cannot be had. The slack past the end lets the
// last part of the frame lie on a whole huge page too.
ZeroedBuffer allocateZeroed(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePageSlack) return nullptr;
  ZeroedBuffer buffer(static_cast<unsigned char*>(std::calloc(bytes + kHugePageSlack, 1)));
  if (buffer) adviseHugePages(buffer.get(), bytes + kHugePageSlack);
  return buffer;
}

void traceLine(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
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

DimensionStatus parseDimension(const char* text, std::int32_t* value) {
  // No digits read as 0, as with atoi; what follows the digits is ignored.
  std::int64_t converted = 0;
  const char* end = nullptr;
  scanDecimal(text, &converted, &end);
  if (!fitsInt32(converted)) return kDimensionTooLarge;
  if (converted <= 0) return kDimensionNotPositive;
  *value = static_cast<std::int32_t>(converted);
  return kDimensionOk;
}

bool parseCommandLine(int argc, const char* const* argv, ViewerArguments* arguments,
                      std::string* problem) {
  if (argc != 4) {
    *problem = "yuv-viewer: expected 3 arguments (FILE HEIGHT WIDTH), got " +
               std::to_string(argc > 0 ? argc - 1 : 0);
    return false;
  }
  std::int32_t height = 0;
  std::int32_t width = 0;
  if (!checkDimension("height", argv[2], &height, problem)) return false;
  if (!checkDimension("width", argv[3], &width, problem)) return false;
  // Both factors are below 2^31, so the luma size fits; the bitmap's three
  // bytes a pixel may not, and must also fit in a buffer's size.
  const std::int64_t lumaSize = std::int64_t{height} * width;
  std::int64_t bitmapSize = 0;
  if (__builtin_mul_overflow(lumaSize, std::int64_t{3}, &bitmapSize) ||
      static_cast<std::uint64_t>(bitmapSize) > std::numeric_limits<std::size_t>::max() ||
      bitmapSize > std::numeric_limits<std::ptrdiff_t>::max()) {
    *problem = "yuv-viewer: a picture of " + std::to_string(height) + " x " +
               std::to_string(width) +
               " pixels is too large: its bitmap (3 x height x width bytes) overflows";
    return false;
  }
  arguments->path = argv[1];
  arguments->height = height;
  arguments->width = width;
  arguments->lumaSize = lumaSize;
  return true;
}

int main(int argc, char** argv) {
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
  std::printf("%lld frames\n", static_cast<long long>(frameCount));
  std::fflush(stdout);

  ZeroedBuffer luma = allocateZeroed(static_cast<std::size_t>(arguments.lumaSize));
  ZeroedBuffer bitmap =
      luma ? allocateZeroed(3 * static_cast<std::size_t>(arguments.lumaSize)) : nullptr;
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
    std::printf("---> %s\n", eventText);
    std::fflush(stdout);
    const int action = decodeEvent(eventText, width);
    if (action == kActionPlay) {
      traceLine("Running video...");
      if (!playVideo(video.get(), frameCount, arguments, luma.get(), bitmap.get())) {
        std::fputs("Reading error\n", stderr);
        std::exit(kStatusReadingError);
      }
    } else if (action == kActionQuit) {
      traceLine("Exiting");
      luma.reset();
      bitmap.reset();
      aqtClosePlot();
      aqtTerminate();
      std::exit(kStatusQuit);
    }
  }
}

// The scripted terminal for process tests: appends every call with its
// arguments, one line each, to the file named by AQT_SCRIPT_LOG, and replays
// event texts, one per line, from the file or FIFO named by
// AQT_SCRIPT_EVENTS, one each time the caller waits for an event. When the
// events run out the process ends as it does when the window is closed. A
// wait with a deadline reads one line: `sleep`, or the end of the events,
// lets its time run out (the end then ends the process at the next wait
// without one), so a test says exactly which frames of a playback pass
// before its next event. It has no thread: the commands are done as they
// are queued.
//
// Log format: the operation's name, then its arguments separated by spaces;
// texts quoted with C escapes, floats as %g, a bitmap as WIDTHxHEIGHT:HASH with
// HASH the FNV-1a 64 of its 3 x width x height bytes in 16 hex digits.
//
// When AQT_SCRIPT_PIXELS names a file, each image view's pixels are also
// appended to it, rows packed, so a test can compare a picture within a
// tolerance, which a hash cannot.
#include "scripted/scripted_driver.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "aquaterm.h"
#include "core/session.h"

namespace aqt {
namespace {

constexpr char kLogVariable[] = "AQT_SCRIPT_LOG";
constexpr char kEventsVariable[] = "AQT_SCRIPT_EVENTS";
constexpr char kPixelsVariable[] = "AQT_SCRIPT_PIXELS";
constexpr char kSleepLine[] = "sleep";

std::string quoted(const char* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

// FNV-1a 64 of the bytes, continuing from hash.
std::uint64_t fnv1a64(const unsigned char* bytes, std::uint64_t count,
                      std::uint64_t hash = kFnvBasis) {
  for (std::uint64_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

class ScriptedDriver : public RunningDriver {
 public:
  ScriptedDriver(Session* session, std::FILE* log, std::FILE* pixels, std::string eventsPath)
      : session_(session), log_(log), pixels_(pixels), eventsPath_(std::move(eventsPath)) {}

  ~ScriptedDriver() override { closeFiles(); }

  // On the caller's thread, with the session's mutex held: the commands are
  // done at once, so nothing waits for them.
  void wake() override {
    std::deque<Command> commands;
    commands.swap(session_->commands);
    for (const Command& c : commands) session_->lastDone = c.sequence;
    session_->changed.notify_all();
  }

  bool stop() override {
    closeFiles();
    return true;
  }

  bool tracesCalls() const override { return true; }

  void traceCall(const char* name, std::initializer_list<CallArg> args) override {
    std::string line = name;
    for (const CallArg& arg : args) {
      line += " " + format(arg);
      if (arg.kind == CallArg::Kind::kImage) dumpPixels(*arg.image);
    }
    logCall(line);
  }

  // One line is one event; a longer line is cut to what the buffer holds.
  // Lines that come while events are not accepted are dropped, as a window
  // drops such clicks.
  void awaitingEvent() override {
    while (readEvent(false)) {
    }
  }

  void awaitingTimedEvent() override { readEvent(true); }

 private:
  // False once an event is queued or the events have ended. In a wait with
  // a deadline (timed) the end of the events and a `sleep` line queue
  // nothing and end nothing.
  bool readEvent(bool timed) {
    if (events_ == nullptr) {
      events_ = std::fopen(eventsPath_.c_str(), "r");
      if (events_ == nullptr) {
        endSession(session_, SessionEnd::kCannotOpen, "cannot open the events " + eventsPath_);
        return false;
      }
    }
    std::string text;
    int c = std::fgetc(events_);
    if (c == EOF) {
      if (!timed) endSession(session_, SessionEnd::kTerminalGone);
      return false;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(events_)) {
      if (text.size() < AQTEventTextMax) text.push_back(static_cast<char>(c));
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (timed && text == kSleepLine) return false;
    return !queueEvent(session_, std::move(text));
  }

  // Written and flushed at once, so a test watching the log sees each call
  // as it happens.
  void logCall(const std::string& line) {
    if (log_ == nullptr) return;
    std::fputs(line.c_str(), log_);
    std::fputc('\n', log_);
    std::fflush(log_);
  }

  void dumpPixels(const ImageView& image) {
    if (pixels_ == nullptr || image.planes[0] == nullptr || image.width <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) *
                                 static_cast<std::size_t>(bytesPerPixel(image.format));
    for (int r = 0; r < image.height; ++r) {
      std::fwrite(image.planes[0] + static_cast<std::ptrdiff_t>(r) * image.strides[0], 1, rowBytes,
                  pixels_);
    }
    std::fflush(pixels_);
  }

  static std::string format(const CallArg& arg) {
    switch (arg.kind) {
      case CallArg::Kind::kInt:
        return std::to_string(static_cast<int>(arg.number));
      case CallArg::Kind::kFloat:
        return number(arg.number);
      case CallArg::Kind::kText:
        return quoted(arg.text);
      case CallArg::Kind::kImage:
        return imageText(*arg.image);
      case CallArg::Kind::kPolyline:
        return polylineText(static_cast<const float*>(arg.bitmap), arg.ys, arg.height);
      case CallArg::Kind::kBitmap:
        break;
    }
    const int width = static_cast<int>(arg.number);
    std::uint64_t count = 0;
    if (arg.bitmap != nullptr && width > 0 && arg.height > 0)
      count = 3 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(arg.height);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(
                      fnv1a64(static_cast<const unsigned char*>(arg.bitmap), count)));
    return std::to_string(width) + "x" + std::to_string(arg.height) + ":" + hash;
  }

  // "N:X,Y X,Y ..." (N points; empty after the colon when either array is null).
  static std::string polylineText(const float* x, const float* y, int count) {
    std::string text = std::to_string(count) + ":";
    for (int i = 0; x != nullptr && y != nullptr && i < count; ++i) {
      text += (i == 0 ? "" : " ") + number(x[i]) + "," + number(y[i]);
    }
    return text;
  }

  // "gray8 WxH:HASH" (or rgb24) with HASH over the rows' pixels, packed.
  static std::string imageText(const ImageView& image) {
    std::uint64_t hash = kFnvBasis;
    const int rowBytes = image.width * bytesPerPixel(image.format);
    if (image.planes[0] != nullptr && image.width > 0) {
      for (int r = 0; r < image.height; ++r) {
        hash = fnv1a64(image.planes[0] + static_cast<std::ptrdiff_t>(r) * image.strides[0],
                       static_cast<std::uint64_t>(rowBytes), hash);
      }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(image.format == ImageFormat::kGray8 ? "gray8 " : "rgb24 ") +
           std::to_string(image.width) + "x" + std::to_string(image.height) + ":" + text;
  }

  void closeFiles() {
    if (events_ != nullptr) std::fclose(events_);
    if (log_ != nullptr) std::fclose(log_);
    if (pixels_ != nullptr) std::fclose(pixels_);
    events_ = nullptr;
    log_ = nullptr;
    pixels_ = nullptr;
  }

  Session* session_;
  std::FILE* log_;
  std::FILE* pixels_;
  // Opened at the first wait: a FIFO's writer may come later.
  std::FILE* events_ = nullptr;
  std::string eventsPath_;
};

Offer offerScripted() { return {Offer::Kind::kOffered, {}}; }

std::unique_ptr<RunningDriver> startScripted(Session* session, std::string* failure) {
  const char* logPath = std::getenv(kLogVariable);
  const char* eventsPath = std::getenv(kEventsVariable);
  if (logPath == nullptr || eventsPath == nullptr) {
    *failure =
        std::string("the scripted terminal needs ") + kLogVariable + " and " + kEventsVariable;
    return nullptr;
  }
  std::FILE* log = std::fopen(logPath, "a");
  if (log == nullptr) {
    *failure = std::string("cannot open the log ") + logPath;
    return nullptr;
  }
  std::FILE* pixels = nullptr;
  if (const char* pixelsPath = std::getenv(kPixelsVariable)) {
    pixels = std::fopen(pixelsPath, "ab");
    if (pixels == nullptr) {
      std::fclose(log);
      *failure = std::string("cannot open the pixels file ") + pixelsPath;
      return nullptr;
    }
  }
  return std::make_unique<ScriptedDriver>(session, log, pixels, eventsPath);
}

}  // namespace

const Driver kScriptedDriver = {
    "scripted",
    "no AQT_SCRIPT_LOG and AQT_SCRIPT_EVENTS",
    "with the scripted terminal's files",
    offerScripted,
    startScripted,
};

}  // namespace aqt

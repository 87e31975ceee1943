// Scripted terminal for process tests: appends every call with its arguments,
// one line each, to the file named by AQT_SCRIPT_LOG, and replays event texts,
// one per line, from the file or FIFO named by AQT_SCRIPT_EVENTS. When the
// events run out the process ends as it does when the window is closed.
//
// Log format: the operation's name, then its arguments separated by spaces;
// texts quoted with C escapes, floats as %g, a bitmap as WIDTHxHEIGHT:HASH with
// HASH the FNV-1a 64 of its 3 x width x height bytes in 16 hex digits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aquaterm.h"
#include "terminal_exit.h"

namespace {

constexpr char kLogVariable[] = "AQT_SCRIPT_LOG";
constexpr char kEventsVariable[] = "AQT_SCRIPT_EVENTS";

struct Script {
  std::FILE* log = nullptr;
  std::FILE* events = nullptr;
  std::string eventsPath;
};

Script& script() {
  static Script state;
  return state;
}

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

std::string number(int value) { return std::to_string(value); }

// Written and flushed at once, so a test watching the log sees each call as
// it happens.
void logCall(const std::string& line) {
  std::FILE* log = script().log;
  if (log == nullptr) return;
  std::fputs(line.c_str(), log);
  std::fputc('\n', log);
  std::fflush(log);
}

std::uint64_t fnv1a64(const unsigned char* bytes, std::uint64_t count) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint64_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

[[noreturn]] void endLikeClosedWindow() { aqt::endProcess(aqt::kStatusTerminalGone, ""); }

using aqt::failToOpen;

}  // namespace

int aqtInit(void) {
  const char* logPath = std::getenv(kLogVariable);
  const char* eventsPath = std::getenv(kEventsVariable);
  if (logPath == nullptr || eventsPath == nullptr)
    failToOpen(std::string("the scripted terminal needs ") + kLogVariable + " and " +
               kEventsVariable);
  Script& state = script();
  if (state.log == nullptr) {
    state.log = std::fopen(logPath, "a");
    if (state.log == nullptr) failToOpen(std::string("cannot open the log ") + logPath);
  }
  // The events are opened at the first wait: a FIFO's writer may come later.
  state.eventsPath = eventsPath;
  logCall("aqtInit");
  return 0;
}

void aqtTerminate(void) {
  logCall("aqtTerminate");
  Script& state = script();
  if (state.events != nullptr) std::fclose(state.events);
  if (state.log != nullptr) std::fclose(state.log);
  state.events = nullptr;
  state.log = nullptr;
}

void aqtSetAcceptingEvents(int flag) { logCall("aqtSetAcceptingEvents " + number(flag)); }

void aqtOpenPlot(int refNum) { logCall("aqtOpenPlot " + number(refNum)); }

int aqtSelectPlot(int refNum) {
  logCall("aqtSelectPlot " + number(refNum));
  return 1;
}

void aqtSetPlotSize(float width, float height) {
  logCall("aqtSetPlotSize " + number(width) + " " + number(height));
}

void aqtSetPlotTitle(const char* title) { logCall("aqtSetPlotTitle " + quoted(title)); }

void aqtRenderPlot(void) { logCall("aqtRenderPlot"); }

void aqtClosePlot(void) { logCall("aqtClosePlot"); }

void aqtSetColor(float r, float g, float b) {
  logCall("aqtSetColor " + number(r) + " " + number(g) + " " + number(b));
}

void aqtSetFontname(const char* name) { logCall("aqtSetFontname " + quoted(name)); }

void aqtSetFontsize(float size) { logCall("aqtSetFontsize " + number(size)); }

void aqtAddLabel(const char* text, float x, float y, float angle, int align) {
  logCall("aqtAddLabel " + quoted(text) + " " + number(x) + " " + number(y) + " " + number(angle) +
          " " + number(align));
}

void aqtAddImageWithBitmap(const void* bitmap, int pixWide, int pixHigh, float x, float y,
                           float width, float height) {
  std::uint64_t count = 0;
  if (bitmap != nullptr && pixWide > 0 && pixHigh > 0)
    count = 3 * static_cast<std::uint64_t>(pixWide) * static_cast<std::uint64_t>(pixHigh);
  char hash[17];
  std::snprintf(
      hash, sizeof hash, "%016llx",
      static_cast<unsigned long long>(fnv1a64(static_cast<const unsigned char*>(bitmap), count)));
  logCall("aqtAddImageWithBitmap " + number(pixWide) + "x" + number(pixHigh) + ":" + hash + " " +
          number(x) + " " + number(y) + " " + number(width) + " " + number(height));
}

int aqtWaitNextEvent(char* buffer) {
  logCall("aqtWaitNextEvent");
  Script& state = script();
  if (state.events == nullptr) {
    if (state.eventsPath.empty()) failToOpen("aqtInit was not called");
    state.events = std::fopen(state.eventsPath.c_str(), "r");
    if (state.events == nullptr) failToOpen("cannot open the events " + state.eventsPath);
  }
  // One line is one event; a longer line is cut to what the buffer holds.
  std::size_t length = 0;
  int c = std::fgetc(state.events);
  if (c == EOF) endLikeClosedWindow();
  for (; c != EOF && c != '\n'; c = std::fgetc(state.events)) {
    if (length < AQTEventTextMax) buffer[length++] = static_cast<char>(c);
  }
  if (length > 0 && buffer[length - 1] == '\r') --length;
  buffer[length] = '\0';
  return 0;
}

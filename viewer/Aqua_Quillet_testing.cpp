// yuv-viewer: plays the luma plane of a raw planar 4:2:0 file in a plot
// window with a Play and a Quit button.
#include "Aqua_Quillet_testing.h"

#include <time.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Reads a decimal int as "%d" does (white space, sign, digits). Returns the
// text after it, or nullptr when there are no digits or the value does not fit.
const char* parseInt(const char* p, int* value) {
  p = skipSpace(p);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
  std::int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > std::int64_t{INT_MAX} + 1) return nullptr;
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX) return nullptr;
  *value = static_cast<int>(signedValue);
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

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("yuv-viewer: not built yet\n", stderr);
  return 4;
}

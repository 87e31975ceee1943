// The viewer's event decoding and pause, defined beside its main.
#ifndef VIEWER_AQUA_QUILLET_TESTING_H_
#define VIEWER_AQUA_QUILLET_TESTING_H_

#include <cstdint>
#include <string>

// Actions decoded from an event text.
enum ViewerAction {
  kActionIgnored = -1,  // event kind "42" or anything that sorts after it
  kActionNone = 0,
  kActionPlay = 1,
  kActionQuit = 5,
};

// Turns a terminal event text into the next action for a plot width wide.
// Splits eventText in place (its ':' become terminators).
int decodeEvent(char* eventText, int width);

// Pauses the calling thread for ms milliseconds; returns nanosleep's result.
int msleep(int ms);

// Result of converting a height or width text.
enum DimensionStatus {
  kDimensionOk = 0,
  kDimensionNotPositive,  // converts to 0 or less (also: no digits at all)
  kDimensionTooLarge,     // the converted value does not fit in 32 bits
};

// Converts text with atoi's rules (leading white space, optional sign, digits;
// the first other character ends the number; no digits give 0), but reports a
// value beyond 32 bits instead of overflowing. *value is set only when kDimensionOk.
DimensionStatus parseDimension(const char* text, std::int32_t* value);

// What the command line asks for.
struct ViewerArguments {
  std::string path;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int64_t lumaSize = 0;  // height x width
};

// Checks the command line (FILE HEIGHT WIDTH). True with *arguments filled, or
// false with *problem set to one line (no line end) naming what is wrong.
bool parseCommandLine(int argc, const char* const* argv, ViewerArguments* arguments,
                      std::string* problem);

#endif  // VIEWER_AQUA_QUILLET_TESTING_H_

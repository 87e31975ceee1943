// The viewer's command line: FILE HEIGHT WIDTH, checked before any terminal
// is opened.
#ifndef VIEWER_COMMAND_LINE_H_
#define VIEWER_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace viewer {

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

// True when the only argument is -h or --help: the program prints usageHelp()
// on standard output and ends with status 0.
bool wantsHelp(int argc, const char* const* argv);

// The usage line and what the arguments mean, several lines, each ended.
const char* usageHelp();

// Checks the command line (FILE HEIGHT WIDTH). True with *arguments filled, or
// false with *problem set to one line (no line end) naming what is wrong.
bool parseCommandLine(int argc, const char* const* argv, ViewerArguments* arguments,
                      std::string* problem);

}  // namespace viewer

#endif  // VIEWER_COMMAND_LINE_H_

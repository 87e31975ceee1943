// The viewer's command line, yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH], checked
// before any terminal is opened against the option table (options.h).
// Parsing returns a result and never ends the process; main turns a refusal
// into its message and status.
#ifndef VIEWER_COMMAND_LINE_H_
#define VIEWER_COMMAND_LINE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "arguments.h"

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

// The file's size in bytes for the size from its name; -1 when it cannot be
// had (missing, not a regular file).
using FileSizeProbe = std::int64_t (*)(const std::string& path);

// How FILE starts: the first bytes of the regular file at path (up to a Y4M
// header's bound), or of the stream it names (enough for a Y4M header when
// it starts as one), or nothing when it can be read neither way.
struct FileStart {
  std::string bytes;
  bool stream = false;  // path names a stream, opened and still to be read
};
using FileStartProbe = std::function<FileStart(const std::string& path)>;

struct ParsedCommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::kUsageError;
  ViewerArguments arguments;  // complete when kRun
  std::string problem;        // kUsageError: one line naming what is wrong, no line end
};

// The line that follows every usage error, line end included.
inline constexpr char kUsageLine[] = "Usage: yuv-viewer FILE HEIGHT WIDTH\n";

// Parses the whole command line with getopt_long over the option table
// (options before FILE; -- ends them). Resets getopt's state first, so it may
// run any number of times, but not from two threads at once. fileSize is
// asked only when the size comes from the file name; fileStart, when given,
// for FILE's first bytes: a Y4M file's header gives the size, the format and
// the rate, and whatever the command line says of them must agree. A stream
// has no size to take a frame count from: a raw one needs HEIGHT WIDTH, -s
// or a size in its name.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, FileSizeProbe fileSize,
                                   FileStartProbe fileStart = nullptr);

}  // namespace viewer

#endif  // VIEWER_COMMAND_LINE_H_

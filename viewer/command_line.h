// The viewer's command line, yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH], checked
// before any terminal is opened against the option table (options.h).
// Parsing returns a result and never ends the process; main turns a refusal
// into its message and status.
#ifndef VIEWER_COMMAND_LINE_H_
#define VIEWER_COMMAND_LINE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arguments.h"
#include "video_source.h"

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

// The file's size in bytes, for the size from its name and the hints; -1
// when it cannot be had (missing, not a regular file), with *error the errno
// of why (0 for a file that is not a regular one).
using FileSizeProbe = std::int64_t (*)(const std::string& path, int* error);

// What follows a usage error, line ends included: the options' form and where
// to read more.
inline constexpr char kUsageLine[] =
    "Usage: yuv-viewer [OPTIONS] FILE [HEIGHT WIDTH]\n"
    "Try 'yuv-viewer --help' for more information.\n";
// What follows a usage error of the plain FILE HEIGHT WIDTH command line,
// which names no option: that path's own line, kept as it always was.
inline constexpr char kPlainUsageLine[] = "Usage: yuv-viewer FILE HEIGHT WIDTH\n";

// How FILE starts: the first bytes of the regular file at path (up to a Y4M
// header's bound), or of the stream it names (enough for a Y4M header when
// it starts as one), or nothing when it can be read neither way.
struct FileStart {
  std::string bytes;
  bool stream = false;  // path names a stream, opened and still to be read
  int error = 0;        // errno of a stream path names that could not be opened
};
using FileStartProbe = std::function<FileStart(const std::string& path)>;

struct ParsedCommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::kUsageError;
  ViewerArguments arguments;           // complete when kRun; kFileError: the path
  std::string problem;                 // kUsageError: one line naming what is wrong, no line end
  const char* usageLine = kUsageLine;  // kUsageError: what follows the problem
  int fileError = 0;                   // kFileError: errno of why the file cannot be read
  // kRun: lines (without their ends) for standard error that change nothing
  // else: a HEIGHT WIDTH that transposes the name's size, an odd-size file
  // that is whole in FFmpeg's yuv420p but not in the default layout.
  std::vector<std::string> hints;
};

// The usage line after a refusal of what the arguments ask (the plain
// path's own when they name no option and give HEIGHT WIDTH).
const char* usageLineOf(const ViewerArguments& arguments);

// Why a file cannot be read, for the line after "File error": the system's
// reason for error (an errno), or that it is not a regular file (0).
std::string fileErrorReason(int error);
// Why a video could not be opened, as fileErrorReason says it.
std::string openProblem(const frames::VideoSource::Opened& opened);

// Writes "File error" on standard error, then a line naming path and the
// reason, when there is one.
void reportFileError(const std::string& path, const std::string& reason);

// Parses the whole command line over the option table: options anywhere,
// before, between or after the arguments (-- ends them; a dash and no
// option's name, as -5, is an argument), FFmpeg's names with one dash.
// Resets getopt's state first, so it may run any number of times, but not
// from two threads at once. fileSize is asked only when the size comes from
// the file name; fileStart, when given, for FILE's first bytes: a Y4M file's
// header gives the size, the format and the rate, and whatever the command
// line says of them must agree. A stream has no size to take a frame count
// from: a raw one needs HEIGHT WIDTH, -s or a size in its name.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, FileSizeProbe fileSize,
                                   FileStartProbe fileStart = nullptr);

}  // namespace viewer

#endif  // VIEWER_COMMAND_LINE_H_

// The viewer's trace on standard output: every line flushed at once, so that
// a pipe sees it when it happens, and never lost in silence. Callers parse
// the trace, so a line that cannot be written ends the viewer: with status
// kStatusOutputError and a message naming standard output and the error, or,
// when the reader of a pipe went away and SIGPIPE was at its default, as a
// pipe writer ends (killed by SIGPIPE), after the terminal's shutdown.
#ifndef VIEWER_TRACE_H_
#define VIEWER_TRACE_H_

#include <string_view>

namespace viewer {

// Ignores SIGPIPE when it is at its default, so that a write into a pipe
// without a reader fails with EPIPE and the terminal can be shut down first.
void ignoreBrokenPipe();

// One line of the trace, printf-style, and its line end.
__attribute__((format(printf, 1, 2))) void traceLine(const char* format, ...);

// text as it is (its line ends included), flushed. Every write to standard
// output goes through here or traceLine.
void writeOutput(std::string_view text);

}  // namespace viewer

#endif  // VIEWER_TRACE_H_

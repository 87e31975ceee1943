// The viewer's exit statuses, for every mode.
#ifndef VIEWER_EXIT_STATUS_H_
#define VIEWER_EXIT_STATUS_H_

namespace viewer {

constexpr int kStatusQuit = 0;  // also when the window is closed (the terminal ends us)
constexpr int kStatusFileError = 1;
constexpr int kStatusMemoryError = 2;
constexpr int kStatusReadingError = 3;
constexpr int kStatusUsage = 4;
// The trace could not be written (trace.h): callers parse it, so losing it is
// a failure. 5 and 6 are the terminal's; 7 is the first status free.
constexpr int kStatusOutputError = 7;

}  // namespace viewer

#endif  // VIEWER_EXIT_STATUS_H_

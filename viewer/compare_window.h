// yuv-viewer --compare REF FILE HEIGHT WIDTH in the window: FILE, the
// amplified difference or REF, switched with d, over the button strip and,
// under it, the PSNR-Y curve of the whole sequence with the shown frame
// marked.
#ifndef VIEWER_COMPARE_WINDOW_H_
#define VIEWER_COMPARE_WINDOW_H_

#include "command_line.h"

namespace viewer {

// Plot units under the strip that hold the curve.
inline constexpr int kCurveHeight = 80;

// Runs the comparison window until Quit or the window closes; returns the
// exit status of a refusal before the window opens.
int runCompareWindow(const ViewerArguments& arguments);

}  // namespace viewer

#endif  // VIEWER_COMPARE_WINDOW_H_

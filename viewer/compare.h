// FILE against a reference (--compare REF): the pair's checks, the PSNR of
// every frame, and the headless run (--psnr) that prints it as FFmpeg's psnr
// filter writes its stats file and its summary.
#ifndef VIEWER_COMPARE_H_
#define VIEWER_COMPARE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "psnr.h"

namespace viewer {

// The format compared: the one asked for, or yuv420p for the default layout
// (FFmpeg's rounding at odd sizes).
const frames::PixelFormat& comparedFormat(const ViewerArguments& arguments);

// The letters FFmpeg names the components with: y u v, r g b, or y alone.
char componentLetter(const frames::PixelFormat& format, int c);

// One stats-file line of frame n (from 1), line end included:
// "n:1 mse_avg:42.35 mse_y:... psnr_avg:... psnr_y:... \n".
std::string psnrStatsLine(std::uint64_t n, const frames::PixelFormat& format,
                          const frames::FramePsnr& frame);

// "PSNR y:... u:... v:... average:... min:... max:...\n", six decimals.
std::string psnrSummaryLine(const frames::PixelFormat& format, const frames::PsnrScale& scale,
                            const frames::PsnrTotals& totals);

using UniqueFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An opened, checked pair: both files, the format's layout and the frames
// they have in common. Built by openComparison.
struct Comparison {
  UniqueFile file{nullptr, &std::fclose};
  UniqueFile reference{nullptr, &std::fclose};
  const frames::PixelFormat* format = nullptr;
  frames::FrameLayout layout;
  frames::PsnrScale scale;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t fileFrames = 0;
  std::int64_t referenceFrames = 0;
  std::int64_t commonFrames = 0;
};

struct ComparisonResult {
  enum Status { kOk, kFileError, kUsageError } status = kUsageError;
  std::string problem;  // kUsageError: one line naming the cause
};

// Opens FILE and REF and checks that they can be compared: REF is a regular
// file, and its name, where it gives a size or a format, gives FILE's.
// Different lengths are no error: commonFrames is the shorter.
ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison);

// The PSNR figures of frame i of the pair, read into the two buffers
// (layout.frameBytes each). False when a frame could not be read whole.
bool comparedFrame(const Comparison& comparison, std::int64_t i, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr);

// The difference view's amplification: |FILE - REF| x this, at 8 bits.
inline constexpr int kDifferenceFactor = 8;

// The first component (the luma; R for RGB) of a frame as 8-bit gray,
// width x height bytes: samples wider than 8 bits keep their top 8.
void firstComponentGray(const Comparison& comparison, const unsigned char* frame,
                        unsigned char* gray);

// |a - b| of the first component, scaled to 8 bits and times
// kDifferenceFactor, clamped to 255.
void differenceGray(const Comparison& comparison, const unsigned char* a, const unsigned char* b,
                    unsigned char* gray);

// The headless run: every common frame's line on stdout, then the summary;
// what differs in length on stderr; a progress line on stderr when it is a
// terminal and the run lasts over a second. Returns the exit status.
int runPsnr(const ViewerArguments& arguments);

}  // namespace viewer

#endif  // VIEWER_COMPARE_H_

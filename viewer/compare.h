// FILE against a reference (--compare REF): the pair opened and checked, the
// PSNR of every frame, and the headless run (--psnr) that prints it as
// FFmpeg's psnr filter writes its stats file and its summary.
#ifndef VIEWER_COMPARE_H_
#define VIEWER_COMPARE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "command_line.h"
#include "pixel_formats.h"
#include "psnr.h"
#include "video_source.h"

namespace viewer {

// The letters FFmpeg names the components with: y u v, r g b, or y alone.
char componentLetter(const frames::PixelFormat& format, int c);

// One stats-file line of frame n (from 1), line end included:
// "n:1 mse_avg:42.35 mse_y:... psnr_avg:... psnr_y:... \n".
std::string psnrStatsLine(std::uint64_t n, const frames::PixelFormat& format,
                          const frames::FramePsnr& frame);

// "PSNR y:... u:... v:... average:... min:... max:...\n", six decimals.
std::string psnrSummaryLine(const frames::PixelFormat& format, const frames::PsnrScale& scale,
                            const frames::PsnrTotals& totals);

// An opened, checked pair: both sources, laid out alike, and the frames they
// have in common (with a stream on either side, those read so far).
struct Comparison {
  std::unique_ptr<frames::VideoSource> file;
  std::unique_ptr<frames::VideoSource> reference;
  frames::PsnrScale scale;
  std::int64_t commonFrames = 0;

  const frames::PixelFormat& format() const { return file->format(); }
  // Either side is a stream: the pair is read in order, frame by frame.
  bool streaming() const { return file->streaming() || reference->streaming(); }
};

struct ComparisonResult {
  enum Status { kOk, kFileError, kUsageError } status = kUsageError;
  std::string problem;  // kUsageError: one line naming the cause
  std::string reason;   // kFileError: why FILE cannot be read
};

// Opens REF and FILE and checks that they can be compared: REF is a regular
// file or a stream, and its name, where it gives a size or a format, gives
// FILE's size and a format laid out as FILE's. FILE's default layout is
// compared as yuv420p, FFmpeg's layout (the same at even sizes). Different
// lengths are no error: commonFrames is the shorter. kFileError when FILE
// cannot be opened, after REF was checked. fileStream: FILE's stream, when
// the command line opened it.
ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison,
                                std::unique_ptr<frames::ByteStream> fileStream = nullptr);

// FILE's source as the arguments lay it out (spec), from the stream the
// command line opened for it when there is one, else opened here.
frames::VideoSource::Opened openFileSource(const ViewerArguments& arguments,
                                           const frames::SourceSpec& spec,
                                           std::unique_ptr<frames::ByteStream> fileStream);

// Says on stderr when the two differ in length, and which frames are compared.
void reportLengths(const Comparison& comparison);

// The PSNR figures of frame i of the pair, read into the two buffers
// (layout().frameBytes each). False when a frame could not be read whole.
bool comparedFrame(const Comparison& comparison, std::int64_t i, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr);

// The headless run: every common frame's line on stdout, then the summary,
// every write checked as the trace's are; what differs in length on stderr;
// a progress line on stderr when it is a terminal and the run lasts over a
// second. Returns the exit status.
int runPsnr(const ViewerArguments& arguments,
            std::unique_ptr<frames::ByteStream> fileStream = nullptr);

}  // namespace viewer

#endif  // VIEWER_COMPARE_H_

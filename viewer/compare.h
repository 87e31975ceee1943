// FILE against a reference (--compare REF): the pair opened and checked, the
// frames paired (REF's frame i + --ref-offset against FILE's i), the PSNR of
// every pair, and the headless run (--psnr, --ssim) that writes both as
// FFmpeg's psnr and ssim filters write their stats files and summaries.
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
// have in common at the reference offset: pair k is FILE's frame
// fileFrame(k) and REF's frame fileFrame(k) + refOffset. With a stream on
// either side the pairs are read in order, commonFrames those read when the
// frames were paired, and the pair's methods below say how far they go.
struct Comparison {
  std::unique_ptr<frames::VideoSource> file;
  std::unique_ptr<frames::VideoSource> reference;
  frames::PsnrScale scale;
  std::int64_t refOffset = 0;
  std::int64_t firstFileFrame = 0;  // FILE's frame of pair 0
  std::int64_t commonFrames = 0;    // the pairs

  const frames::PixelFormat& format() const { return file->format(); }
  std::int64_t fileFrame(std::int64_t pair) const { return firstFileFrame + pair; }
  std::int64_t referenceFrame(std::int64_t pair) const { return firstFileFrame + pair + refOffset; }

  // Either side is a stream: the pairs are read in order, frame by frame.
  bool streaming() const { return file->streaming() || reference->streaming(); }
  // The pairs whose frames both sides have read (all of them for two files).
  std::int64_t pairsRead() const;
  // Whether pairsRead() is all the pairs there will be.
  bool pairsKnown() const;
  // The first pair whose frames both sides still keep (0 for two files).
  std::int64_t firstPairKept() const;
  // Reads both sides on to pair k's frames, waiting on a stream; whether
  // both are had. Both are asked, so that the one that goes on is known to.
  bool readOn(std::int64_t k) const;
  // A stream ended inside a frame, or could not be read on.
  bool broken() const { return file->broken() || reference->broken(); }
};

// Pairs the frames anew at `offset` (within +-kMaxReferenceOffset): the
// pairs start at FILE's frame max(0, -offset) and end where either file does.
void setReferenceOffset(Comparison* comparison, std::int64_t offset);

struct ComparisonResult {
  enum Status { kOk, kFileError, kUsageError } status = kUsageError;
  std::string problem;  // kUsageError: one line naming the cause
  std::string reason;   // kFileError: why FILE cannot be read
};

// Opens REF and FILE and checks that they can be compared: REF is a regular
// file or a stream, and its name, where it gives a size or a format, gives
// FILE's size and a format laid out as FILE's. FILE's default layout is
// compared as yuv420p, FFmpeg's layout (the same at even sizes). Different
// lengths are no error: the pairs are those at the arguments' reference
// offset. kFileError when FILE cannot be opened, after REF was checked.
// fileStream: FILE's stream, when the command line opened it.
ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison,
                                std::unique_ptr<frames::ByteStream> fileStream = nullptr);

// FILE's source as the arguments lay it out (shape), from the stream the
// command line opened for it when there is one, else opened here.
frames::VideoSource::Opened openFileSource(const ViewerArguments& arguments,
                                           const frames::SourceShape& shape,
                                           std::unique_ptr<frames::ByteStream> fileStream);

// Says on stderr when the two differ in length or are offset, and which
// frames are compared; nothing with a stream, whose length is known at its
// end.
void reportLengths(const Comparison& comparison);

// The frames of pair k read into the two buffers (layout().frameBytes each)
// and their PSNR figures. False when a frame could not be read whole.
bool comparedFrame(const Comparison& comparison, std::int64_t k, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr);

// The headless run of --psnr, --ssim or both: each pair read once, the
// stats lines of each figure to its stats file or to stdout; the figure on
// stdout ends with its summary line, and the summaries of those in stats
// files follow it there (PSNR's first). Every write to stdout goes through
// writeOutput; a stats file that cannot be written ends with a message and
// kStatusOutputError. What differs in length on stderr (with a stream,
// after the summary: which side ended first); a progress line on stderr
// when it is a terminal and the run lasts over a second. Returns the exit
// status. fileStream: FILE's stream, when the command line opened it.
int runMetrics(const ViewerArguments& arguments,
               std::unique_ptr<frames::ByteStream> fileStream = nullptr);

}  // namespace viewer

#endif  // VIEWER_COMPARE_H_

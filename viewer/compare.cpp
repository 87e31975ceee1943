#include "compare.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "append_format.h"
#include "exit_status.h"
#include "frame_work.h"
#include "size_from_name.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {
namespace {

// The progress line appears once a run has lasted this long, and is redrawn
// at most this often.
constexpr std::chrono::milliseconds kProgressAfter{1000};
constexpr std::chrono::milliseconds kProgressEvery{100};

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

// Reads both sides on to frame i; true when either ended cleanly before it,
// which ends the comparison. Both are asked, so that the one that goes on
// is known to.
bool eitherEnded(const Comparison& comparison, std::int64_t i) {
  const bool file = comparison.file->readOn(i);
  const bool reference = comparison.reference->readOn(i);
  return (!file && !comparison.file->broken()) || (!reference && !comparison.reference->broken());
}

// After `compared` frames of a pair with a stream: which side ended first,
// said as reportLengths says it for files. A side read past the end of the
// other has at least one frame more; how many is not read.
void reportStreamLengths(const Comparison& comparison, std::int64_t compared) {
  const auto count = [compared](const frames::VideoSource& source) {
    return source.countKnown() ? std::to_string(source.frameCount())
                               : "at least " + std::to_string(compared + 1);
  };
  const std::string fileFrames = count(*comparison.file);
  const std::string referenceFrames = count(*comparison.reference);
  if (fileFrames == referenceFrames) return;
  std::fprintf(stderr,
               "yuv-viewer: FILE has %s frames and the reference %s: comparing the first %lld\n",
               fileFrames.c_str(), referenceFrames.c_str(), static_cast<long long>(compared));
}

ComparisonResult usageProblem(std::string problem) {
  ComparisonResult result;
  result.status = ComparisonResult::kUsageError;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

char componentLetter(const frames::PixelFormat& format, int c) {
  constexpr char kYuv[] = "yuv";
  constexpr char kRgb[] = "rgb";
  return ((format.flags & frames::kRgb) != 0 ? kRgb : kYuv)[c];
}

std::string psnrStatsLine(std::uint64_t n, const frames::PixelFormat& format,
                          const frames::FramePsnr& frame) {
  std::string line;
  common::appendFormat(&line, "n:%llu mse_avg:%0.2f ", static_cast<unsigned long long>(n),
                       frame.mseAverage);
  for (int c = 0; c < frame.components; ++c) {
    common::appendFormat(&line, "mse_%c:%0.2f ", componentLetter(format, c), frame.mse[c]);
  }
  common::appendFormat(&line, "psnr_avg:%0.2f ", frame.psnrAverage);
  for (int c = 0; c < frame.components; ++c) {
    common::appendFormat(&line, "psnr_%c:%0.2f ", componentLetter(format, c), frame.psnr[c]);
  }
  line += '\n';
  return line;
}

std::string psnrSummaryLine(const frames::PixelFormat& format, const frames::PsnrScale& scale,
                            const frames::PsnrTotals& totals) {
  std::string line = "PSNR";
  for (int c = 0; c < scale.components; ++c) {
    common::appendFormat(&line, " %c:%f", componentLetter(format, c),
                         totals.componentPsnr(scale, c));
  }
  common::appendFormat(&line, " average:%f", totals.averagePsnr(scale));
  common::appendFormat(&line, " min:%f", totals.minPsnr(scale));
  common::appendFormat(&line, " max:%f", totals.maxPsnr(scale));
  line += '\n';
  return line;
}

frames::VideoSource::Opened openFileSource(const ViewerArguments& arguments,
                                           const frames::SourceSpec& spec,
                                           std::unique_ptr<frames::ByteStream> fileStream) {
  if (fileStream) return frames::VideoSource::open(std::move(fileStream), spec);
  return frames::VideoSource::open(arguments.path, spec);
}

ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison,
                                std::unique_ptr<frames::ByteStream> fileStream) {
  const frames::PixelFormat* yuv420p = frames::findPixelFormat("yuv420p");
  frames::SourceSpec fileSpec = sourceSpecOf(arguments);
  if (fileSpec.format == nullptr) fileSpec.format = yuv420p;
  if (!frames::frameLayout(*fileSpec.format, arguments.width, arguments.height)) {
    return usageProblem("yuv-viewer: a " + std::to_string(arguments.width) + "x" +
                        std::to_string(arguments.height) + " frame does not fit in 64 bits");
  }

  // The reference's own name may give its size and format; else it is taken
  // to be laid out as FILE. A stream's name is read without its size.
  const bool referenceStream =
      frames::inputKind(arguments.comparePath) == frames::InputKind::kStream;
  const std::int64_t referenceSize =
      referenceStream ? -1 : frames::regularFileSize(arguments.comparePath);
  if (referenceSize < 0 && !referenceStream) {
    return usageProblem("yuv-viewer: the reference \"" + printable(arguments.comparePath) +
                        "\" cannot be read as a regular file");
  }
  NameGuess guess =
      guessFromFileName(arguments.comparePath, referenceSize,
                        arguments.formatFrom == FormatFrom::kOption ? arguments.format : nullptr);
  if (referenceStream && guess.status == NameGuess::kFileUnknown) guess.status = NameGuess::kFound;
  if (guess.status == NameGuess::kFound &&
      (guess.width != arguments.width || guess.height != arguments.height)) {
    return usageProblem("yuv-viewer: different frame sizes: FILE is " +
                        std::to_string(arguments.width) + "x" + std::to_string(arguments.height) +
                        ", the reference \"" + printable(arguments.comparePath) + "\" is " +
                        std::to_string(guess.width) + "x" + std::to_string(guess.height));
  }
  frames::SourceSpec referenceSpec = fileSpec;
  if (guess.status == NameGuess::kFound && guess.format != nullptr) {
    referenceSpec.format = guess.format;
  }
  frames::VideoSource::Opened reference =
      frames::VideoSource::open(arguments.comparePath, referenceSpec);
  if (reference.status == frames::VideoSource::OpenStatus::kBadHeader) {
    return usageProblem("yuv-viewer: the reference \"" + printable(arguments.comparePath) +
                        "\" is a Y4M file whose frames are not FILE's: " + reference.reason);
  }
  if (reference.status != frames::VideoSource::OpenStatus::kOk) {
    return usageProblem("yuv-viewer: the reference \"" + printable(arguments.comparePath) +
                        (referenceStream ? "\" cannot be read as a stream"
                                         : "\" cannot be read as a regular file"));
  }
  comparison->reference = std::move(reference.source);
  if (!frames::sameFormatLayout(*referenceSpec.format, *fileSpec.format)) {
    const auto named = [](const frames::PixelFormat* format) {
      return std::string(format != nullptr ? format->name : "the default layout");
    };
    return usageProblem("yuv-viewer: different pixel formats: FILE is " + named(arguments.format) +
                        ", the reference \"" + printable(arguments.comparePath) + "\" is " +
                        named(referenceSpec.format));
  }

  frames::VideoSource::Opened file = openFileSource(arguments, fileSpec, std::move(fileStream));
  if (file.status != frames::VideoSource::OpenStatus::kOk) {
    ComparisonResult result;
    result.status = ComparisonResult::kFileError;
    result.reason = openProblem(file);
    return result;
  }
  comparison->file = std::move(file.source);
  comparison->scale = frames::psnrScale(comparison->format(), arguments.width, arguments.height);
  comparison->commonFrames =
      std::min(comparison->file->frameCount(), comparison->reference->frameCount());
  ComparisonResult result;
  result.status = ComparisonResult::kOk;
  return result;
}

void reportLengths(const Comparison& comparison) {
  if (comparison.streaming()) return;
  const std::int64_t fileFrames = comparison.file->frameCount();
  const std::int64_t referenceFrames = comparison.reference->frameCount();
  if (fileFrames == referenceFrames) return;
  std::fprintf(stderr,
               "yuv-viewer: FILE has %lld frames and the reference %lld: comparing the first "
               "%lld\n",
               static_cast<long long>(fileFrames), static_cast<long long>(referenceFrames),
               static_cast<long long>(comparison.commonFrames));
}

bool comparedFrame(const Comparison& comparison, std::int64_t i, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr) {
  frames::FrameErrors errors;
  if (!frames::readFramePairErrors(*comparison.file, *comparison.reference, i, fileFrame,
                                   referenceFrame, &errors)) {
    return false;
  }
  *psnr = frames::framePsnr(comparison.scale, errors);
  return true;
}

namespace {

// The PSNR figures of frame i of a mapped pair, from the files' pages.
bool mappedFramePsnr(const Comparison& comparison, std::int64_t i, frames::FramePsnr* psnr) {
  const unsigned char* a = comparison.file->mappedFrame(i);
  const unsigned char* b = comparison.reference->mappedFrame(i);
  if (a == nullptr || b == nullptr) return false;
  const frames::VideoSource& file = *comparison.file;
  *psnr = frames::framePsnr(comparison.scale, frames::frameSquaredErrors(
                                                  file.format(), file.layout(), file.width(),
                                                  file.height(), a, b, frames::defaultFrameWork()));
  return true;
}

}  // namespace

int runPsnr(const ViewerArguments& arguments, std::unique_ptr<frames::ByteStream> fileStream) {
  const auto start = std::chrono::steady_clock::now();
  Comparison comparison;
  const ComparisonResult opened = openComparison(arguments, &comparison, std::move(fileStream));
  if (opened.status == ComparisonResult::kUsageError) {
    std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
    return kStatusUsage;
  }
  if (opened.status == ComparisonResult::kFileError) {
    reportFileError(arguments.path, opened.reason);
    return kStatusFileError;
  }
  reportLengths(comparison);
  // One pass over both files: read where the page cache holds them, no copy;
  // else copied into buffers.
  frames::installMappedReadGuard();
  const bool streaming = comparison.streaming();
  const bool mapped = !streaming && comparison.file->map() && comparison.reference->map();
  const std::size_t frameBytes = static_cast<std::size_t>(comparison.file->layout().frameBytes);
  const bool frames = (streaming || comparison.commonFrames > 0) && !mapped;
  common::PageBuffer fileFrame =
      frames ? frames::frameBuffer(frameBytes, true) : common::PageBuffer();
  common::PageBuffer referenceFrame =
      fileFrame ? frames::frameBuffer(frameBytes, true) : common::PageBuffer();
  if (frames && (!fileFrame || !referenceFrame)) {
    std::fputs("Memory error\n", stderr);
    return kStatusMemoryError;
  }

  const bool showProgress = isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  auto lastProgress = start;
  frames::PsnrTotals totals;
  std::string out;
  std::int64_t i = 0;
  for (;; ++i) {
    if (!streaming && i >= comparison.commonFrames) break;
    // A stream's end ends the comparison there; one that broke inside a
    // frame, or a file that shrank, is a reading error.
    if (streaming && eitherEnded(comparison, i)) break;
    frames::FramePsnr psnr;
    if (!(mapped ? mappedFramePsnr(comparison, i, &psnr)
                 : comparedFrame(comparison, i, fileFrame.data(), referenceFrame.data(), &psnr))) {
      if (progressShown) std::fputs("\r\033[K", stderr);
      writeOutput(out);
      std::fputs("Reading error\n", stderr);
      return kStatusReadingError;
    }
    totals.add(psnr);
    out += psnrStatsLine(static_cast<std::uint64_t>(i + 1), comparison.format(), psnr);
    if (out.size() >= (std::size_t{1} << 16)) {
      writeOutput(out);
      out.clear();
    }
    if (showProgress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - start >= kProgressAfter && now - lastProgress >= kProgressEvery) {
        const double seconds = std::chrono::duration<double>(now - start).count();
        if (streaming) {
          std::fprintf(stderr, "\r\033[K%lld frames, %.1f frames/s", static_cast<long long>(i + 1),
                       static_cast<double>(i + 1) / seconds);
        } else {
          std::fprintf(stderr, "\r\033[K%lld/%lld frames, %.1f frames/s",
                       static_cast<long long>(i + 1),
                       static_cast<long long>(comparison.commonFrames),
                       static_cast<double>(i + 1) / seconds);
        }
        lastProgress = now;
        progressShown = true;
      }
    }
  }
  if (progressShown) std::fputs("\r\033[K", stderr);
  if (totals.frames() > 0) out += psnrSummaryLine(comparison.format(), comparison.scale, totals);
  writeOutput(out);
  if (streaming) reportStreamLengths(comparison, i);
  return kStatusQuit;
}

}  // namespace viewer

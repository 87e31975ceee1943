/*
 * Measures how far a video departs from a reference of the same size and format, as PSNR figures
 * in text or as 8-bit gray pictures. openComparison comes first: it fills the Comparison with the
 * format, frame layout, PSNR scale, open files and frame counts that the per-frame functions read.
 * comparedFrame then works on one pair of frames in buffers the caller owns, and the gray
 * functions turn frames in that same layout into pictures. runPsnr drives the text path from
 * opening to summary and returns the process status.
 */
#include "compare.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "frame_work.h"
#include "pixel_format_hooks.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {
namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFileError = 1;
constexpr int kStatusMemoryError = 2;
constexpr int kStatusReadingError = 3;
constexpr int kStatusUsage = 4;

// The progress line appears once a run has lasted this long, and is redrawn
// at most this often.
constexpr std::chrono::milliseconds kProgressAfter{1000};
constexpr std::chrono::milliseconds kProgressEvery{100};

// Declared apart from its definition because GCC rejects the attribute on a definition; with it
// the compiler checks each call's arguments against the format string.
void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call appends at most 63 characters. vsnprintf returns the length the full text would have
// had, so the min is needed: for n = 70, appending n characters would read past the buffer.
void appendf(std::string* out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0)
    out->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

ComparisonResult usageProblem(std::string problem) {
  ComparisonResult result;
  result.status = ComparisonResult::kUsageError;
  result.problem = std::move(problem);
  return result;
}

}  // namespace

// An empty pixelFormat, the default layout, is compared as yuv420p. Any other name must be one
// findPixelFormat knows, since the result is dereferenced unchecked. openComparison keeps the
// address of the returned format.
const frames::PixelFormat& comparedFormat(const ViewerArguments& arguments) {
  const frames::PixelFormat* format =
      frames::findPixelFormat(arguments.pixelFormat.empty() ? "yuv420p" : arguments.pixelFormat);
  return *format;
}

// c must be 0 to 2; gray formats take their single letter, y, from the yuv set.
char componentLetter(const frames::PixelFormat& format, int c) {
  constexpr char kYuv[] = "yuv";
  constexpr char kRgb[] = "rgb";
  return ((format.flags & frames::kRgb) != 0 ? kRgb : kYuv)[c];
}

// n counts from 1, while runPsnr's loop counts from 0. Every field ends in a space, so the line
// has one before its line end too.
std::string psnrStatsLine(std::uint64_t n, const frames::PixelFormat& format,
                          const frames::FramePsnr& frame) {
  std::string line;
  appendf(&line, "n:%llu mse_avg:%0.2f ", static_cast<unsigned long long>(n), frame.mseAverage);
  for (int c = 0; c < frame.components; ++c) {
    appendf(&line, "mse_%c:%0.2f ", componentLetter(format, c), frame.mse[c]);
  }
  appendf(&line, "psnr_avg:%0.2f ", frame.psnrAverage);
  for (int c = 0; c < frame.components; ++c) {
    appendf(&line, "psnr_%c:%0.2f ", componentLetter(format, c), frame.psnr[c]);
  }
  line += '\n';
  return line;
}

std::string psnrSummaryLine(const frames::PixelFormat& format, const frames::PsnrScale& scale,
                            const frames::PsnrTotals& totals) {
  std::string line = "PSNR";
  for (int c = 0; c < scale.components; ++c) {
    appendf(&line, " %c:%f", componentLetter(format, c), totals.componentPsnr(scale, c));
  }
  appendf(&line, " average:%f", totals.averagePsnr(scale));
  appendf(&line, " min:%f", totals.minPsnr(scale));
  appendf(&line, " max:%f", totals.maxPsnr(scale));
  line += '\n';
  return line;
}

// Only after kOk may the Comparison be used; other results leave it partly filled. The reference
// is checked before FILE, so when neither can be read the result is a usage error, not a file
// error.
ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison) {
  comparison->format = &comparedFormat(arguments);
  comparison->width = arguments.width;
  comparison->height = arguments.height;
  const frames::LayoutResult layout =
      frames::frameLayout(*comparison->format, arguments.width, arguments.height);
  if (!layout) {
    return usageProblem("yuv-viewer: a " + std::to_string(arguments.width) + "x" +
                        std::to_string(arguments.height) + " frame does not fit in 64 bits");
  }
  comparison->layout = layout.layout;
  comparison->scale = frames::psnrScale(*comparison->format, arguments.width, arguments.height);

  comparison->reference.reset(frames::openVideo(arguments.comparePath));
  const std::int64_t referenceSize =
      comparison->reference ? frames::videoSize(comparison->reference.get()) : -1;
  if (referenceSize < 0) {
    return usageProblem("yuv-viewer: the reference \"" + printable(arguments.comparePath) +
                        "\" cannot be read as a regular file");
  }
  // A reference whose name gives another size or format is another video.
  const NameGuess guess = guessFromFileName(arguments.comparePath, referenceSize,
                                            arguments.pixelFormat, viewerPixelFormats());
  // Only a size that was found and fits the file can contradict FILE. A reference whose name holds
  // no size is accepted and read with FILE's size.
  if (guess.status == NameGuess::kFound &&
      (guess.width != arguments.width || guess.height != arguments.height)) {
    return usageProblem("yuv-viewer: different frame sizes: FILE is " +
                        std::to_string(arguments.width) + "x" + std::to_string(arguments.height) +
                        ", the reference \"" + printable(arguments.comparePath) + "\" is " +
                        std::to_string(guess.width) + "x" + std::to_string(guess.height));
  }
  // A format is read from the reference's name only when FILE has the default layout, so that is
  // where a name holding, say, yuv422p is refused.
  if (guess.status == NameGuess::kFound && guess.pixelFormat != arguments.pixelFormat) {
    const auto named = [](const std::string& format) {
      return format.empty() ? std::string("the default layout") : format;
    };
    return usageProblem("yuv-viewer: different pixel formats: FILE is " +
                        named(arguments.pixelFormat) + ", the reference \"" +
                        printable(arguments.comparePath) + "\" is " + named(guess.pixelFormat));
  }

  comparison->file.reset(frames::openVideo(arguments.path));
  const std::int64_t fileSize = comparison->file ? frames::videoSize(comparison->file.get()) : -1;
  if (fileSize < 0) {
    ComparisonResult result;
    result.status = ComparisonResult::kFileError;
    return result;
  }
  const std::int64_t frameBytes = comparison->layout.frameBytes;
  // Whole division drops an incomplete last frame: at 352x288 in yuv420p a frame is 152064 bytes,
  // so a file of 400000 bytes counts 2 frames.
  comparison->fileFrames = fileSize / frameBytes;
  comparison->referenceFrames = referenceSize / frameBytes;
  comparison->commonFrames = std::min(comparison->fileFrames, comparison->referenceFrames);
  ComparisonResult result;
  result.status = ComparisonResult::kOk;
  return result;
}

// i counts from 0 and must be below commonFrames; each buffer must hold layout.frameBytes bytes.
// On false, *psnr is left as it was.
bool comparedFrame(const Comparison& comparison, std::int64_t i, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr) {
  frames::FrameErrors errors;
  if (!frames::readFrameSquaredErrors(
          fileno(comparison.file.get()), fileno(comparison.reference.get()), i, *comparison.format,
          comparison.layout, comparison.width, comparison.height, fileFrame, referenceFrame,
          frames::defaultFrameWork(), &errors)) {
    return false;
  }
  *psnr = frames::framePsnr(comparison.scale, errors);
  return true;
}

namespace {

// Sample (x, y) of the first component, as its descriptor lays it out.
inline unsigned firstSample(const Comparison& comparison, const unsigned char* frame,
                            std::int64_t x, std::int64_t y) {
  const frames::PixelFormat& format = *comparison.format;
  const frames::ComponentDescriptor& d = format.component[0];
  // Plane start, then line, then the component's place within the pixel. With step 3 and offset 1,
  // the sample at x = 2 lies 7 bytes into its line.
  const unsigned char* p = frame + comparison.layout.offset[d.plane] +
                           y * comparison.layout.lineBytes[d.plane] + d.offset + x * d.step;
  unsigned word = p[0];
  // The second byte is read only when the sample reaches into it, so the last 8-bit sample of a
  // frame causes no read past the end.
  if (d.depth + d.shift > 8) {
    word = (format.flags & frames::kBigEndian) != 0 ? (unsigned{p[0]} << 8 | p[1])
                                                    : (unsigned{p[1]} << 8 | p[0]);
  }
  // Drops padding below the sample and foreign bits above it: with depth 10 and shift 6, the word
  // 0x8D00 gives 564.
  return (word >> d.shift) & ((1u << d.depth) - 1);
}

}  // namespace

// Writes width x height bytes with no gap between lines. Deeper samples keep their top 8 bits, so
// a 10-bit 564 becomes 564 >> 2 = 141; samples under 8 bits are not stretched.
void firstComponentGray(const Comparison& comparison, const unsigned char* frame,
                        unsigned char* gray) {
  const int drop = std::max(0, comparison.format->component[0].depth - 8);
  for (std::int64_t y = 0; y < comparison.height; ++y) {
    for (std::int64_t x = 0; x < comparison.width; ++x) {
      *gray++ = static_cast<unsigned char>(firstSample(comparison, frame, x, y) >> drop);
    }
  }
}

void differenceGray(const Comparison& comparison, const unsigned char* a, const unsigned char* b,
                    unsigned char* gray) {
  const int drop = std::max(0, comparison.format->component[0].depth - 8);
  for (std::int64_t y = 0; y < comparison.height; ++y) {
    for (std::int64_t x = 0; x < comparison.width; ++x) {
      // Both samples become int first, since an unsigned subtraction would wrap when b is the
      // larger.
      const int d = static_cast<int>(firstSample(comparison, a, x, y)) -
                    static_cast<int>(firstSample(comparison, b, x, y));
      // Multiplying before the shift saves small differences: at 10 bits, a difference of 3
      // shifted first would be 0. The min stops large ones from wrapping in the cast to a byte.
      const int scaled = ((d < 0 ? -d : d) * kDifferenceFactor) >> drop;
      *gray++ = static_cast<unsigned char>(std::min(scaled, 255));
    }
  }
}

// Figures go to standard output, and messages and progress to standard error, so the figures can
// be redirected alone.
int runPsnr(const ViewerArguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  Comparison comparison;
  const ComparisonResult opened = openComparison(arguments, &comparison);
  if (opened.status == ComparisonResult::kUsageError) {
    std::fprintf(stderr, "%s\n%s", opened.problem.c_str(), kUsageLine);
    return kStatusUsage;
  }
  if (opened.status == ComparisonResult::kFileError) {
    std::fputs("File error", stderr);
    return kStatusFileError;
  }
  // Unequal lengths are a notice, not an error; the run goes on over the common frames.
  if (comparison.fileFrames != comparison.referenceFrames) {
    std::fprintf(stderr,
                 "yuv-viewer: FILE has %lld frames and the reference %lld: comparing the first "
                 "%lld\n",
                 static_cast<long long>(comparison.fileFrames),
                 static_cast<long long>(comparison.referenceFrames),
                 static_cast<long long>(comparison.commonFrames));
  }
  const std::size_t frameBytes = static_cast<std::size_t>(comparison.layout.frameBytes);
  // This variable shares its name with the namespace. Lookup of a name before :: ignores
  // variables, so frames::frameBuffer below still compiles.
  const bool frames = comparison.commonFrames > 0;
  common::PageBuffer fileFrame = frames::frameBuffer(frameBytes, frames);
  common::PageBuffer referenceFrame =
      fileFrame ? frames::frameBuffer(frameBytes, frames) : common::PageBuffer();
  if (!fileFrame || !referenceFrame) {
    std::fputs("Memory error\n", stderr);
    return kStatusMemoryError;
  }

  // Redirected standard error gets no progress, which keeps escape sequences out of logs.
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  auto lastProgress = start;
  frames::PsnrTotals totals;
  std::string out;
  for (std::int64_t i = 0; i < comparison.commonFrames; ++i) {
    frames::FramePsnr psnr;
    if (!comparedFrame(comparison, i, fileFrame.data(), referenceFrame.data(), &psnr)) {
      // Returns to the line's start and erases it, so the message does not run into the progress
      // text.
      if (progressShown) std::fputs("\r\033[K", stderr);
      // Lines of the frames already measured are still written; the summary is not.
      writeOutput(out.c_str());
      std::fputs("Reading error\n", stderr);
      return kStatusReadingError;
    }
    totals.add(psnr);
    out += psnrStatsLine(static_cast<std::uint64_t>(i + 1), *comparison.format, psnr);
    // Writing out at 64 KiB keeps memory bounded however long the video is.
    if (out.size() >= (std::size_t{1} << 16)) {
      writeOutput(out.c_str());
      out.clear();
    }
    if (showProgress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - start >= kProgressAfter && now - lastProgress >= kProgressEvery) {
        const double seconds = std::chrono::duration<double>(now - start).count();
        std::fprintf(stderr, "\r\033[K%lld/%lld frames, %.1f frames/s",
                     static_cast<long long>(i + 1), static_cast<long long>(comparison.commonFrames),
                     static_cast<double>(i + 1) / seconds);
        lastProgress = now;
        progressShown = true;
      }
    }
  }
  if (progressShown) std::fputs("\r\033[K", stderr);
  // With no common frame there is nothing to average: no summary is printed and the status is
  // still 0.
  if (totals.frames() > 0) out += psnrSummaryLine(*comparison.format, comparison.scale, totals);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return kStatusOk;
}

}  // namespace viewer

#include "compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "append_format.h"
#include "exit_status.h"
#include "frame_work.h"
#include "message_text.h"
#include "size_from_name.h"
#include "ssim.h"
#include "trace.h"
#include "video_file.h"

namespace viewer {
namespace {

// The progress line appears once a run has lasted this long, and is redrawn
// at most this often.
constexpr std::chrono::milliseconds kProgressAfter{1000};
constexpr std::chrono::milliseconds kProgressEvery{100};

// Reads both sides on to pair k's frames; true when either ended cleanly
// before its frame, which ends the comparison. Both are asked, so that the
// one that goes on is known to.
bool eitherEnded(const Comparison& comparison, std::int64_t k) {
  const bool file = comparison.file->readOn(comparison.fileFrame(k));
  const bool reference = comparison.reference->readOn(comparison.referenceFrame(k));
  return (!file && !comparison.file->broken()) || (!reference && !comparison.reference->broken());
}

// Says on stderr when FILE's and the reference's frames (as counted, or
// "at least N" of a stream) differ or are offset, and which `pairs` are
// compared.
void reportLengthsSaid(const Comparison& comparison, const std::string& fileFrames,
                       const std::string& referenceFrames, std::int64_t pairs) {
  if (comparison.refOffset == 0) {
    if (fileFrames == referenceFrames) return;
    std::fprintf(stderr,
                 "yuv-viewer: FILE has %s frames and the reference %s: comparing the first %lld\n",
                 fileFrames.c_str(), referenceFrames.c_str(), static_cast<long long>(pairs));
    return;
  }
  std::string which = "no frames";
  if (pairs > 0) {
    // 1-based, as the counter and the stats lines count.
    const long long first = comparison.fileFrame(0) + 1;
    const long long firstReference = comparison.referenceFrame(0) + 1;
    which = "FILE's frames " + std::to_string(first) + " to " + std::to_string(first + pairs - 1) +
            " with the reference's " + std::to_string(firstReference) + " to " +
            std::to_string(firstReference + pairs - 1);
  }
  std::fprintf(stderr,
               "yuv-viewer: FILE has %s frames and the reference %s; at reference offset "
               "%lld: comparing %s\n",
               fileFrames.c_str(), referenceFrames.c_str(),
               static_cast<long long>(comparison.refOffset), which.c_str());
}

// After `compared` pairs with a stream: which side ended first, said as
// reportLengths says it for files. A side read past the end of the other
// has at least the frames read; how many more is not read.
void reportStreamLengths(const Comparison& comparison, std::int64_t compared) {
  const auto count = [](const frames::VideoSource& source) {
    return (source.countKnown() ? "" : "at least ") + std::to_string(source.frameCount());
  };
  reportLengthsSaid(comparison, count(*comparison.file), count(*comparison.reference), compared);
}

ComparisonResult usageProblem(std::string problem) {
  ComparisonResult result;
  result.status = ComparisonResult::kUsageError;
  result.problem = std::move(problem);
  return result;
}

// Stats lines are written in pieces of about this many bytes.
constexpr std::size_t kStatsChunk = std::size_t{1} << 16;

// Where one figure's stats lines go: standard output through the checked
// writer, or a stats file, written in place from its start as FFmpeg writes
// its stats_file, every write checked.
class StatsSink {
 public:
  StatsSink() = default;
  StatsSink(const StatsSink&) = delete;
  StatsSink& operator=(const StatsSink&) = delete;
  ~StatsSink() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // path "" is standard output. False with error() when the file cannot be
  // opened for writing.
  bool open(const std::string& path) {
    path_ = path;
    if (path.empty()) return true;
    errno = 0;
    file_ = std::fopen(path.c_str(), "w");
    error_ = errno != 0 ? errno : EIO;
    return file_ != nullptr;
  }
  bool toStandardOutput() const { return path_.empty(); }
  void add(const std::string& line) { out_ += line; }
  // Writes what was added once a piece has gathered (all of it with `all`).
  // False with error() when the stats file cannot be written.
  bool flush(bool all) {
    if (out_.empty() || (!all && out_.size() < kStatsChunk)) return true;
    if (toStandardOutput()) {
      writeOutput(out_);
    } else {
      errno = 0;
      if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size() ||
          std::fflush(file_) != 0) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
    }
    out_.clear();
    return true;
  }
  // Flushes and closes the stats file; false with error() when the last
  // write fails (a full disk shows here).
  bool close() {
    if (!flush(true)) return false;
    if (file_ == nullptr) return true;
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    error_ = errno != 0 ? errno : EIO;
    return closed == 0;
  }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string out_;
  int error_ = 0;
};

int statsFileError(const StatsSink& sink, const char* what) {
  std::fprintf(stderr, "yuv-viewer: the stats file \"%s\" cannot be %s: %s\n",
               printable(sink.path()).c_str(), what, std::strerror(sink.error()));
  return kStatusOutputError;
}

// Why a stats file would overwrite an input, or "".
std::string statsFileProblem(const std::string& path, const Comparison& comparison) {
  struct stat target;
  if (path.empty() || stat(path.c_str(), &target) != 0) return "";
  const auto same = [&](const frames::VideoSource& source) {
    struct stat input;
    return fstat(source.descriptor(), &input) == 0 && input.st_dev == target.st_dev &&
           input.st_ino == target.st_ino;
  };
  if (same(*comparison.file))
    return "yuv-viewer: the stats file \"" + printable(path) + "\" is FILE";
  if (same(*comparison.reference)) {
    return "yuv-viewer: the stats file \"" + printable(path) + "\" is the reference";
  }
  return "";
}

}  // namespace

// c must be 0 to 2; gray formats take their single letter, y, from the yuv set.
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
                                           const frames::SourceShape& shape,
                                           std::unique_ptr<frames::ByteStream> fileStream) {
  if (fileStream) return frames::VideoSource::open(std::move(fileStream), shape);
  return frames::VideoSource::open(arguments.path, shape);
}

ComparisonResult openComparison(const ViewerArguments& arguments, Comparison* comparison,
                                std::unique_ptr<frames::ByteStream> fileStream) {
  const frames::PixelFormat* yuv420p = frames::findPixelFormat("yuv420p");
  frames::SourceShape fileShape = sourceShapeOf(arguments);
  if (fileShape.format == nullptr) fileShape.format = yuv420p;
  if (!frames::frameLayout(*fileShape.format, arguments.width, arguments.height)) {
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
  frames::SourceShape referenceShape = fileShape;
  if (guess.status == NameGuess::kFound && guess.format != nullptr) {
    referenceShape.format = guess.format;
  }
  frames::VideoSource::Opened reference =
      frames::VideoSource::open(arguments.comparePath, referenceShape);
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
  if (!frames::sameFormatLayout(*referenceShape.format, *fileShape.format)) {
    const auto named = [](const frames::PixelFormat* format) {
      return std::string(format != nullptr ? format->name : "the default layout");
    };
    return usageProblem("yuv-viewer: different pixel formats: FILE is " + named(arguments.format) +
                        ", the reference \"" + printable(arguments.comparePath) + "\" is " +
                        named(referenceShape.format));
  }

  frames::VideoSource::Opened file = openFileSource(arguments, fileShape, std::move(fileStream));
  if (file.status != frames::VideoSource::OpenStatus::kOk) {
    ComparisonResult result;
    result.status = ComparisonResult::kFileError;
    result.reason = openProblem(file);
    return result;
  }
  comparison->file = std::move(file.source);
  comparison->scale = frames::psnrScale(comparison->format(), arguments.width, arguments.height);
  setReferenceOffset(comparison, arguments.refOffset);
  ComparisonResult result;
  result.status = ComparisonResult::kOk;
  return result;
}

void setReferenceOffset(Comparison* comparison, std::int64_t offset) {
  offset = std::clamp(offset, -kMaxReferenceOffset, kMaxReferenceOffset);
  const std::int64_t first = std::max<std::int64_t>(0, -offset);
  comparison->refOffset = offset;
  comparison->firstFileFrame = first;
  comparison->commonFrames = comparison->pairsRead();
}

std::int64_t Comparison::pairsRead() const {
  const std::int64_t fileLeft = file->frameCount() - firstFileFrame;
  const std::int64_t referenceLeft = reference->frameCount() - std::max<std::int64_t>(0, refOffset);
  return std::max<std::int64_t>(0, std::min(fileLeft, referenceLeft));
}

bool Comparison::pairsKnown() const {
  const std::int64_t fileLeft = file->frameCount() - firstFileFrame;
  const std::int64_t referenceLeft = reference->frameCount() - std::max<std::int64_t>(0, refOffset);
  return (file->countKnown() && referenceLeft >= fileLeft) ||
         (reference->countKnown() && fileLeft >= referenceLeft);
}

std::int64_t Comparison::firstPairKept() const {
  return std::max({std::int64_t{0}, file->firstKept() - firstFileFrame,
                   reference->firstKept() - std::max<std::int64_t>(0, refOffset)});
}

bool Comparison::readOn(std::int64_t k) const {
  const bool inFile = file->readOn(fileFrame(k));
  return reference->readOn(referenceFrame(k)) && inFile;
}

void reportLengths(const Comparison& comparison) {
  if (comparison.streaming()) return;
  reportLengthsSaid(comparison, std::to_string(comparison.file->frameCount()),
                    std::to_string(comparison.reference->frameCount()), comparison.commonFrames);
}

bool comparedFrame(const Comparison& comparison, std::int64_t k, unsigned char* fileFrame,
                   unsigned char* referenceFrame, frames::FramePsnr* psnr) {
  frames::FrameErrors errors;
  if (!frames::readFramePairErrors(*comparison.file, comparison.fileFrame(k), *comparison.reference,
                                   comparison.referenceFrame(k), fileFrame, referenceFrame,
                                   &errors)) {
    return false;
  }
  *psnr = frames::framePsnr(comparison.scale, errors);
  return true;
}

namespace {

// The figures of pairs [first, first + count); `failed` when pair
// first + count could not be read whole.
struct PairBatch {
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool failed = false;
  std::vector<frames::FramePsnr> psnr;
  std::vector<frames::FrameSsim> ssim;
};

// Measures the pairs from k on that the next batch takes. On mapped files, a
// run of them in one job of the pool, read where the page cache holds them:
// with --ssim each pair's bytes read once for both figures (the squared
// errors summed as the SSIM reads each block row, and not at all without
// --psnr). Else pair k alone, read into the two buffers with its squared
// errors summed on the way.
void measureBatch(const ViewerArguments& arguments, const Comparison& comparison,
                  const frames::SsimScale& ssimScale, std::int64_t k, bool mapped,
                  unsigned char* fileBuffer, unsigned char* referenceBuffer,
                  const frames::FrameWork& work, PairBatch* batch) {
  batch->first = k;
  batch->count = 0;
  batch->failed = false;
  batch->psnr.clear();
  batch->ssim.clear();
  const frames::VideoSource& file = *comparison.file;
  if (!mapped) {
    frames::FramePsnr psnr;
    if (!comparedFrame(comparison, k, fileBuffer, referenceBuffer, &psnr)) {
      batch->failed = true;
      return;
    }
    batch->count = 1;
    batch->psnr.push_back(psnr);
    if (arguments.ssimOnly) {
      batch->ssim.push_back(frames::frameSsim(file.format(), ssimScale, file.layout(), fileBuffer,
                                              referenceBuffer, work));
    }
    return;
  }
  const std::int64_t left =
      std::min(static_cast<std::int64_t>(frames::pairsPerSsimJob(file.layout())),
               comparison.commonFrames - k);
  std::vector<const unsigned char*> a;
  std::vector<const unsigned char*> b;
  for (std::int64_t i = 0; i < left; ++i) {
    const unsigned char* x = file.mappedFrame(comparison.fileFrame(k + i));
    const unsigned char* y = comparison.reference->mappedFrame(comparison.referenceFrame(k + i));
    if (x == nullptr || y == nullptr) {
      batch->failed = true;
      break;
    }
    a.push_back(x);
    b.push_back(y);
  }
  const std::size_t count = a.size();
  batch->count = static_cast<std::int64_t>(count);
  if (count == 0) return;
  std::vector<frames::FrameErrors> errors(arguments.psnrOnly ? count : 0);
  if (arguments.ssimOnly) {
    batch->ssim.resize(count);
    frames::framesSsim(file.format(), ssimScale, file.layout(), file.width(), file.height(),
                       a.data(), b.data(), count, work, batch->ssim.data(),
                       arguments.psnrOnly ? errors.data() : nullptr);
  } else {
    frames::framesSquaredErrors(file.format(), file.layout(), file.width(), file.height(), a.data(),
                                b.data(), count, work, errors.data());
  }
  batch->psnr.resize(count);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    batch->psnr[i] = frames::framePsnr(comparison.scale, errors[i]);
  }
}

}  // namespace

int runMetrics(const ViewerArguments& arguments, std::unique_ptr<frames::ByteStream> fileStream) {
  const auto start = std::chrono::steady_clock::now();
  // A format the ssim filter does not measure is refused before any file is
  // opened, as the other usage errors are.
  const frames::PixelFormat& format =
      arguments.format != nullptr ? *arguments.format : *frames::findPixelFormat("yuv420p");
  const frames::SsimScale ssimScale =
      arguments.ssimOnly ? frames::ssimScale(format, arguments.width, arguments.height)
                         : frames::SsimScale();
  if (arguments.ssimOnly && !ssimScale) {
    std::fprintf(stderr, "yuv-viewer: %s\n%s", frames::ssimProblem(format, ssimScale).c_str(),
                 kUsageLine);
    return kStatusUsage;
  }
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
  for (const std::string* path : {&arguments.psnrFile, &arguments.ssimFile}) {
    const std::string problem = statsFileProblem(*path, comparison);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s\n%s", problem.c_str(), kUsageLine);
      return kStatusUsage;
    }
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
  // Opened last, so that no refusal leaves a stats file emptied.
  StatsSink psnrSink;
  StatsSink ssimSink;
  if (arguments.psnrOnly && !psnrSink.open(arguments.psnrFile)) {
    return statsFileError(psnrSink, "opened for writing");
  }
  if (arguments.ssimOnly && !ssimSink.open(arguments.ssimFile)) {
    return statsFileError(ssimSink, "opened for writing");
  }

  const frames::FrameWork work = frames::defaultFrameWork();
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  auto lastProgress = start;
  frames::PsnrTotals psnrTotals;
  frames::SsimTotals ssimTotals;
  const auto flushAll = [&](bool all) -> int {
    if (!psnrSink.flush(all)) return statsFileError(psnrSink, "written");
    if (!ssimSink.flush(all)) return statsFileError(ssimSink, "written");
    return -1;
  };
  PairBatch batch;
  std::int64_t k = 0;
  for (;; ++k) {
    if (!streaming && k >= comparison.commonFrames) break;
    // A stream's end ends the comparison there; one that broke inside a
    // frame, or a file that shrank, is a reading error.
    if (streaming && eitherEnded(comparison, k)) break;
    if (k >= batch.first + batch.count && !batch.failed) {
      measureBatch(arguments, comparison, ssimScale, k, mapped, fileFrame.data(),
                   referenceFrame.data(), work, &batch);
    }
    if (k >= batch.first + batch.count) {
      if (progressShown) std::fputs("\r\033[K", stderr);
      const int status = flushAll(true);
      if (status >= 0) return status;
      std::fputs("Reading error\n", stderr);
      return kStatusReadingError;
    }
    const auto at = static_cast<std::size_t>(k - batch.first);
    const auto n = static_cast<std::uint64_t>(k + 1);
    if (arguments.psnrOnly) {
      psnrTotals.add(batch.psnr[at]);
      psnrSink.add(psnrStatsLine(n, comparison.format(), batch.psnr[at]));
    }
    if (arguments.ssimOnly) {
      ssimTotals.add(batch.ssim[at]);
      ssimSink.add(frames::ssimStatsLine(n, ssimScale, batch.ssim[at]));
    }
    const int status = flushAll(false);
    if (status >= 0) return status;
    if (showProgress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - start >= kProgressAfter && now - lastProgress >= kProgressEvery) {
        const double seconds = std::chrono::duration<double>(now - start).count();
        if (streaming) {
          std::fprintf(stderr, "\r\033[K%lld frames, %.1f frames/s", static_cast<long long>(k + 1),
                       static_cast<double>(k + 1) / seconds);
        } else {
          std::fprintf(stderr, "\r\033[K%lld/%lld frames, %.1f frames/s",
                       static_cast<long long>(k + 1),
                       static_cast<long long>(comparison.commonFrames),
                       static_cast<double>(k + 1) / seconds);
        }
        lastProgress = now;
        progressShown = true;
      }
    }
  }
  if (progressShown) std::fputs("\r\033[K", stderr);
  if (mapped) {
    comparison.file->unmap(work);
    comparison.reference->unmap(work);
  }
  // A figure on stdout has its lines and then its summary; the summaries of
  // those in stats files follow, as FFmpeg logs them apart from the files.
  std::string summaries;
  const auto summary = [&](StatsSink* sink, const std::string& line) {
    if (sink->toStandardOutput()) {
      sink->add(line);
    } else {
      summaries += line;
    }
  };
  if (arguments.psnrOnly && psnrTotals.frames() > 0) {
    summary(&psnrSink, psnrSummaryLine(comparison.format(), comparison.scale, psnrTotals));
  }
  if (arguments.ssimOnly) summary(&ssimSink, frames::ssimSummaryLine(ssimScale, ssimTotals));
  if (!psnrSink.close()) return statsFileError(psnrSink, "written");
  if (!ssimSink.close()) return statsFileError(ssimSink, "written");
  if (!summaries.empty()) writeOutput(summaries);
  if (streaming) reportStreamLengths(comparison, k);
  return kStatusQuit;
}

}  // namespace viewer

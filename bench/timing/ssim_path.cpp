// ssim-path FILE REF PIX_FMT WIDTHxHEIGHT [--psnr] [--pairs N]: the --ssim run
// as a whole process, without the viewer's start-up: both files mapped as
// `yuv-viewer --compare REF --ssim FILE` maps them, the pairs measured a
// job of the pool at a time (framesSsim, pairsPerSsimJob of them, or N), with
// --psnr the squared errors summed in the same pass as --psnr --ssim sums
// them, and the mappings ended as the viewer ends them; FFmpeg's stats line
// of each frame on standard output and the summary after them, and on
// standard error the time from the first frame to the end of the mappings
// (the in-process clock).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_work.h"
#include "pixel_formats.h"
#include "psnr.h"
#include "ssim.h"
#include "video_source.h"
#include "worker_pool.h"

int main(int argc, char** argv) {
  const char* usage = "Usage: ssim-path FILE REF PIX_FMT WIDTHxHEIGHT [--psnr] [--pairs N]\n";
  if (argc < 5) {
    std::fputs(usage, stderr);
    return 4;
  }
  bool psnr = false;
  std::size_t pairs = 0;
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--psnr") == 0) {
      psnr = true;
    } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
      pairs = static_cast<std::size_t>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
    } else {
      std::fputs(usage, stderr);
      return 4;
    }
  }
  const frames::PixelFormat* format = frames::findPixelFormat(argv[3]);
  int width = 0;
  int height = 0;
  char end = 0;
  if (format == nullptr || std::sscanf(argv[4], "%dx%d%c", &width, &height, &end) != 2) {
    std::fputs("ssim-path: bad format or size\n", stderr);
    return 4;
  }
  const frames::SsimScale scale = frames::ssimScale(*format, width, height);
  if (!scale) {
    std::fprintf(stderr, "ssim-path: %s\n", frames::ssimProblem(*format, scale).c_str());
    return 4;
  }
  frames::SourceShape shape;
  shape.format = format;
  shape.width = width;
  shape.height = height;
  frames::VideoSource::Opened fileA = frames::VideoSource::open(argv[1], shape);
  frames::VideoSource::Opened fileB = frames::VideoSource::open(argv[2], shape);
  if (!fileA.source || !fileB.source) {
    std::fputs("ssim-path: cannot open the files\n", stderr);
    return 1;
  }
  frames::VideoSource& a = *fileA.source;
  frames::VideoSource& b = *fileB.source;
  frames::installMappedReadGuard();
  if (!a.map() || !b.map()) {
    std::fputs("ssim-path: cannot map the files\n", stderr);
    return 1;
  }
  const frames::FrameLayout& layout = a.layout();
  const frames::PsnrScale psnrScale = frames::psnrScale(*format, width, height);
  const std::int64_t frames = std::min(a.frameCount(), b.frameCount());
  if (pairs == 0) pairs = frames::pairsPerSsimJob(layout);
  const frames::FrameWork work = frames::defaultFrameWork();
  frames::SsimTotals totals;
  frames::PsnrTotals psnrTotals;
  std::vector<const unsigned char*> x(pairs);
  std::vector<const unsigned char*> y(pairs);
  std::vector<frames::FrameSsim> ssim(pairs);
  std::vector<frames::FrameErrors> errors(pairs);
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t first = 0; first < frames;) {
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(pairs), frames - first));
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = a.mappedFrame(first + static_cast<std::int64_t>(i));
      y[i] = b.mappedFrame(first + static_cast<std::int64_t>(i));
      if (x[i] == nullptr || y[i] == nullptr) {
        std::fputs("ssim-path: reading error\n", stderr);
        return 3;
      }
    }
    frames::framesSsim(*format, scale, layout, width, height, x.data(), y.data(), count, work,
                       ssim.data(), psnr ? errors.data() : nullptr);
    for (std::size_t i = 0; i < count; ++i) {
      totals.add(ssim[i]);
      if (psnr) psnrTotals.add(frames::framePsnr(psnrScale, errors[i]));
      out += frames::ssimStatsLine(static_cast<std::uint64_t>(first) + i + 1, scale, ssim[i]);
    }
    first += static_cast<std::int64_t>(count);
  }
  a.unmap(work);
  b.unmap(work);
  out += frames::ssimSummaryLine(scale, totals);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "%lld frames, %d threads, %zu pairs a job: %.2f ms\n",
               static_cast<long long>(frames), work.pool->threads(), pairs, seconds * 1e3);
  return 0;
}

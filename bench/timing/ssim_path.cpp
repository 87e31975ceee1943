// ssim-path FILE REF PIX_FMT WIDTHxHEIGHT: the --ssim run as a whole process,
// for timing against FFmpeg's ssim filter: every common frame of the pair
// read once (in pread spans on the frame pool, its squared errors summed as
// --psnr sums them), its SSIM measured on the pool, FFmpeg's stats line of
// each frame on standard output and the summary after them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame_work.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "psnr.h"
#include "ssim.h"
#include "video_file.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("Usage: ssim-path FILE REF PIX_FMT WIDTHxHEIGHT\n", stderr);
    return 4;
  }
  const frames::PixelFormat* format = frames::findPixelFormat(argv[3]);
  int width = 0;
  int height = 0;
  char end = 0;
  if (format == nullptr || std::sscanf(argv[4], "%dx%d%c", &width, &height, &end) != 2) {
    std::fputs("ssim-path: bad format or size\n", stderr);
    return 4;
  }
  const frames::LayoutResult layout = frames::frameLayout(*format, width, height);
  const frames::SsimScale scale = frames::ssimScale(*format, width, height);
  if (!layout || !scale) {
    std::fprintf(stderr, "ssim-path: %s\n", frames::ssimProblem(*format, scale).c_str());
    return 4;
  }
  const int fdA = open(argv[1], O_RDONLY);
  const int fdB = open(argv[2], O_RDONLY);
  struct stat statA {};
  struct stat statB {};
  if (fdA < 0 || fdB < 0 || fstat(fdA, &statA) != 0 || fstat(fdB, &statB) != 0) {
    std::fputs("ssim-path: cannot open the files\n", stderr);
    return 1;
  }
  const std::int64_t frameBytes = layout.layout.frameBytes;
  const std::int64_t frames = std::min(statA.st_size, statB.st_size) / frameBytes;
  common::PageBuffer a = frames::frameBuffer(static_cast<std::size_t>(frameBytes), true);
  common::PageBuffer b = frames::frameBuffer(static_cast<std::size_t>(frameBytes), true);
  if (!a || !b) return 2;
  const frames::FrameWork work = frames::defaultFrameWork();
  frames::SsimTotals totals;
  std::string out;
  for (std::int64_t i = 0; i < frames; ++i) {
    frames::FrameErrors errors;
    if (!frames::readFrameSquaredErrors(fdA, fdB, i, *format, layout.layout, width, height,
                                        a.data(), b.data(), work, &errors)) {
      std::fputs("ssim-path: reading error\n", stderr);
      return 3;
    }
    const frames::FrameSsim frame =
        frames::frameSsim(*format, scale, layout.layout, a.data(), b.data(), work);
    totals.add(frame);
    out += frames::ssimStatsLine(static_cast<std::uint64_t>(i + 1), scale, frame);
  }
  out += frames::ssimSummaryLine(scale, totals);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

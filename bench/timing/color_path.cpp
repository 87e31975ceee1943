// color-path FILE PIX_FMT WIDTHxHEIGHT [PASSES]: reads every frame of a raw
// file of FFmpeg's format PIX_FMT and converts it to RGB24 with the default
// matrix for the size in limited range, PASSES times over the file, and
// prints the frames per second on standard output. Frames are read with
// pread in page-aligned spans and converted on the frame pool
// (YUV_THREADS=1 for the caller alone), into page-aligned buffers.
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "color.h"
#include "color_frame.h"
#include "frame_work.h"
#include "page_buffer.h"
#include "pixel_formats.h"
#include "video_file.h"
#include "worker_pool.h"

namespace {

constexpr std::size_t kReadAlign = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs("Usage: color-path FILE PIX_FMT WIDTHxHEIGHT [PASSES]\n", stderr);
    return 4;
  }
  const frames::PixelFormat* format = frames::findPixelFormat(argv[2]);
  int width = 0;
  int height = 0;
  char end = 0;
  const int passes = argc == 5 ? std::atoi(argv[4]) : 1;
  if (format == nullptr || std::sscanf(argv[3], "%dx%d%c", &width, &height, &end) != 2 ||
      passes <= 0) {
    std::fputs("color-path: bad format, size or passes\n", stderr);
    return 4;
  }
  const frames::LayoutResult layout = frames::frameLayout(*format, width, height);
  if (!layout) {
    std::fputs("color-path: bad size\n", stderr);
    return 4;
  }
  std::FILE* video = std::fopen(argv[1], "rb");
  if (video == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  fseeko(video, 0, SEEK_END);
  const std::int64_t frameBytes = layout.layout.frameBytes;
  const std::int64_t frameCount = ftello(video) / frameBytes;
  common::PageBuffer frame(static_cast<std::size_t>(frameBytes));
  common::PageBuffer rgb(3 * static_cast<std::size_t>(width) * height);
  if (!frame || !rgb) {
    std::fputs("color-path: Memory error\n", stderr);
    return 2;
  }
  const frames::ColorMatrix& matrix = frames::defaultColorMatrix(width, height);
  const frames::FrameWork work = frames::defaultFrameWork();
  const int fd = fileno(video);
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    for (std::int64_t i = 0; i < frameCount; ++i) {
      std::atomic<bool> whole{true};
      common::forEachSpan(*work.pool, static_cast<std::size_t>(frameBytes), kReadAlign,
                          work.minSpan, [&](std::size_t begin, std::size_t end) {
                            if (!frames::preadAll(fd, frame.data() + begin, end - begin,
                                                  static_cast<off_t>(i * frameBytes + begin))) {
                              whole.store(false, std::memory_order_relaxed);
                            }
                          });
      if (!whole.load(std::memory_order_relaxed) ||
          !frames::frameToRgb(*format, layout.layout, frame.data(), matrix,
                              frames::ColorRange::kLimited, rgb.data())) {
        std::fputs("Reading error\n", stderr);
        return 3;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(frameCount) * passes / seconds);
  std::fclose(video);
  return 0;
}

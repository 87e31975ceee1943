// color-path [--read] FILE PIX_FMT WIDTHxHEIGHT [PASSES]: reads every frame
// of a raw video of FFmpeg's format PIX_FMT and converts it to RGB24 with the
// default matrix for the size in limited range, PASSES times over the file,
// and prints the frames per second on standard output. A regular file is
// mapped and each frame converted from the page cache in place, as the
// comparison reads its files; with --read, and for a stream (FILE "-" or a
// FIFO, one pass), each frame is read into a buffer first
// (VideoSource::readFrame), as the viewer reads it. Frames convert on the
// frame pool (YUV_THREADS=1 for the caller alone) into a page-aligned buffer
// faulted in beforehand, as the viewer's is. The clock covers every frame,
// the mapped pages' first faults included.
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
#include "video_source.h"

int main(int argc, char** argv) {
  const bool read = argc > 1 && std::string(argv[1]) == "--read";
  if (read) {
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 5) {
    std::fputs("Usage: color-path [--read] FILE PIX_FMT WIDTHxHEIGHT [PASSES]\n", stderr);
    return 4;
  }
  frames::SourceShape shape;
  shape.format = frames::findPixelFormat(argv[2]);
  int width = 0;
  int height = 0;
  char end = 0;
  const int passes = argc == 5 ? std::atoi(argv[4]) : 1;
  if (shape.format == nullptr || std::sscanf(argv[3], "%dx%d%c", &width, &height, &end) != 2 ||
      width <= 0 || height <= 0 || passes <= 0) {
    std::fputs("color-path: bad format, size or passes\n", stderr);
    return 4;
  }
  shape.width = width;
  shape.height = height;
  frames::VideoSource::Opened opened = frames::VideoSource::open(argv[1], shape);
  if (opened.status != frames::VideoSource::OpenStatus::kOk) {
    std::fprintf(stderr, "color-path: %s cannot be read as such frames\n", argv[1]);
    return 1;
  }
  const frames::VideoSource& source = *opened.source;
  if (source.streaming() && passes != 1) {
    std::fputs("color-path: a stream is read once: one pass\n", stderr);
    return 4;
  }
  frames::installMappedReadGuard();
  const bool mapped = !read && !source.streaming() && opened.source->map();
  const std::size_t frameBytes = static_cast<std::size_t>(source.layout().frameBytes);
  common::PageBuffer frame = mapped ? common::PageBuffer() : frames::frameBuffer(frameBytes, true);
  common::PageBuffer rgb = frames::frameBuffer(3 * static_cast<std::size_t>(width) * height, true);
  if ((!mapped && !frame) || !rgb) {
    std::fputs("color-path: Memory error\n", stderr);
    return 2;
  }
  const frames::ColorMatrix& matrix = frames::defaultColorMatrix(width, height);
  std::int64_t converted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    // A stream's count grows as it is read; a file's is known.
    for (std::int64_t i = 0; source.countKnown() ? i < source.frameCount() : source.readOn(i);
         ++i) {
      const unsigned char* in = mapped ? source.mappedFrame(i) : frame.data();
      if (in == nullptr || (!mapped && !source.readFrame(i, frame.data())) ||
          !frames::frameToRgb(source.format(), source.layout(), in, matrix,
                              frames::ColorRange::kLimited, rgb.data())) {
        std::fputs("Reading error\n", stderr);
        return 3;
      }
      ++converted;
    }
  }
  if (source.broken()) {
    std::fputs("Reading error\n", stderr);
    return 3;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(converted) / seconds);
  return 0;
}

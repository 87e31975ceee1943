// read-pair FILE REF FORMAT WxH: reads every frame of both files, frame i of
// one then of the other, as the headless comparison reads them (pread in
// spans on the frame pool, into page-aligned buffers), and does nothing
// else. Timed as a whole process beside `yuv-viewer --compare REF --psnr
// FILE`, it is the page cache's limit for a comparison on the same threads.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pixel_formats.h"
#include "video_file.h"
#include "video_source.h"

int main(int argc, char** argv) {
  int width = 0;
  int height = 0;
  if (argc != 5 || std::sscanf(argv[4], "%dx%d", &width, &height) != 2) {
    std::fputs("usage: read-pair FILE REF FORMAT WxH\n", stderr);
    return 2;
  }
  frames::SourceShape shape;
  shape.format = frames::findPixelFormat(argv[3]);
  shape.width = width;
  shape.height = height;
  if (shape.format == nullptr) return 2;
  frames::VideoSource::Opened a = frames::VideoSource::open(argv[1], shape);
  frames::VideoSource::Opened b = frames::VideoSource::open(argv[2], shape);
  if (!a.source || !b.source) return 1;
  const std::size_t bytes = static_cast<std::size_t>(a.source->layout().frameBytes);
  common::PageBuffer x = frames::frameBuffer(bytes, true);
  common::PageBuffer y = frames::frameBuffer(bytes, true);
  const std::int64_t frames = std::min(a.source->frameCount(), b.source->frameCount());
  for (std::int64_t i = 0; i < frames; ++i) {
    if (!a.source->readFrame(i, x.data()) || !b.source->readFrame(i, y.data())) return 3;
  }
  std::printf("%lld frames\n", static_cast<long long>(frames));
  return 0;
}

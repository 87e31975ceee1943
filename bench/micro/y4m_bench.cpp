// The Y4M layer: parsing FFmpeg's stream header, and building the frame
// index of a file in the page cache, scanned and on the frame pool, beside
// reading the same file's frames once (the floor any reader of the frames
// pays anyway). Items are frames.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "video_file.h"
#include "worker_pool.h"
#include "y4m.h"

namespace {

constexpr char kHeader[] =
    "YUV4MPEG2 W176 H144 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG "
    "XCOLORRANGE=LIMITED\n";

// A Y4M file of `count` frames of frameBytes in the temporary folder, read
// once so that it is in the page cache; removed at exit.
struct CachedFile {
  std::string path;
  int fd = -1;
  std::int64_t size = 0;
  std::int64_t frameBytes = 0;
  std::int64_t count = 0;

  CachedFile(const char* header, std::int64_t frames) : count(frames) {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir != nullptr ? dir : "/tmp") + "/y4m_bench.XXXXXX";
    fd = mkstemp(path.data());
    const frames::Y4mHeader h =
        frames::parseY4mHeader(reinterpret_cast<const unsigned char*>(header), std::strlen(header));
    frameBytes = h.frameBytes;
    std::string bytes(header);
    std::vector<char> frame(static_cast<std::size_t>(frameBytes), 'x');
    for (std::int64_t i = 0; i < frames; ++i) {
      bytes += "FRAME\n";
      bytes.append(frame.data(), frame.size());
      if (bytes.size() > (std::size_t{1} << 24) || i + 1 == frames) {
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
          std::abort();
        size += static_cast<std::int64_t>(bytes.size());
        bytes.clear();
      }
    }
    readAll();
  }
  ~CachedFile() {
    close(fd);
    unlink(path.c_str());
  }
  std::int64_t start() const { return static_cast<std::int64_t>(std::strlen(kHeader)); }
  void readAll() const {
    std::vector<unsigned char> buffer(1 << 20);
    for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(buffer.size())) {
      if (pread(fd, buffer.data(), buffer.size(), at) < 0) std::abort();
    }
  }
};

// 10000 QCIF frames: 380 MB, a few minutes of video.
const CachedFile& qcifFile() {
  static const CachedFile file(kHeader, 10000);
  return file;
}

void parseHeader(benchmark::State& state) {
  const auto* data = reinterpret_cast<const unsigned char*>(kHeader);
  for (auto _ : state) {
    frames::Y4mHeader h = frames::parseY4mHeader(data, sizeof kHeader - 1);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parseHeader);

void indexScanned(benchmark::State& state) {
  const CachedFile& file = qcifFile();
  for (auto _ : state) {
    frames::Y4mFrameIndex index = frames::scanY4mFrames(frames::preadReader(file.fd), file.size,
                                                        file.start(), file.frameBytes);
    if (index.count != file.count) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * file.count);
}
BENCHMARK(indexScanned)->Unit(benchmark::kMillisecond);

void indexPooled(benchmark::State& state) {
  const CachedFile& file = qcifFile();
  for (auto _ : state) {
    frames::Y4mFrameIndex index =
        frames::indexY4mFrames(frames::preadReader(file.fd), file.size, file.start(),
                               file.frameBytes, common::framePool());
    if (index.count != file.count) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * file.count);
}
BENCHMARK(indexPooled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: reading every frame's data once, as playback does.
void readFrames(benchmark::State& state) {
  const CachedFile& file = qcifFile();
  std::vector<unsigned char> frame(static_cast<std::size_t>(file.frameBytes));
  for (auto _ : state) {
    std::int64_t at = file.start() + 6;
    for (std::int64_t i = 0; i < file.count; ++i, at += file.frameBytes + 6) {
      if (!frames::preadAll(file.fd, frame.data(), frame.size(), at)) std::abort();
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * file.count);
  state.SetBytesProcessed(state.iterations() * file.count * file.frameBytes);
}
BENCHMARK(readFrames)->Unit(benchmark::kMillisecond);

// A million 1 x 1 gray frames (7 bytes each with their line): the reads
// are shared, so the index costs about the file's bytes, not a read a frame.
void indexTinyFrames(benchmark::State& state) {
  static const CachedFile file("YUV4MPEG2 W1 H1 Cmono\n", 1000 * 1000);
  const std::int64_t start = static_cast<std::int64_t>(std::strlen("YUV4MPEG2 W1 H1 Cmono\n"));
  for (auto _ : state) {
    frames::Y4mFrameIndex index =
        frames::scanY4mFrames(frames::preadReader(file.fd), file.size, start, file.frameBytes);
    if (index.count != file.count) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * file.count);
}
BENCHMARK(indexTinyFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

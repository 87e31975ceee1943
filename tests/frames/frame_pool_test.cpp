// The frame functions on the worker pool: however a frame is cut into chunks
// and however many threads take them, the bytes are those of the single-thread
// path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "clip_runner.h"
#include "gray_plane.h"
#include "video_file.h"
#include "worker_pool.h"

namespace {

constexpr int kMostThreads = common::kMaxPoolThreads;

// Every size from 1 x 1 to 4K, on 1 to 8 threads, in the default chunks and
// in chunks as small as the alignment allows: read and expanded byte for byte
// as on the caller alone.
TEST(FramePool, EveryChunkingGivesTheSingleThreadBytes) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 5}, {33, 17}, {176, 144}, {1283, 1171}, {1920, 1080}, {3840, 2160}};
  common::WorkerPool caller(1);
  const frames::FrameWork alone = {&caller, frames::defaultFrameWork().minSpan};
  for (const auto& size : sizes) {
    const std::int64_t luma = std::int64_t{size.width} * size.height;
    const std::size_t pixels = static_cast<std::size_t>(luma);
    const std::string path = ::testing::TempDir() + "frame_pool_" + std::to_string(getpid());
    ASSERT_TRUE(writeClipFile(path, size.height, size.width, 2));
    std::FILE* video = std::fopen(path.c_str(), "rb");
    std::remove(path.c_str());
    ASSERT_NE(video, nullptr);

    std::vector<unsigned char> expectedLuma(pixels), expectedRgb(3 * pixels);
    ASSERT_TRUE(frames::readFrameLuma(video, 1, luma, expectedLuma.data(), alone));
    frames::expandGrayToRGB(expectedLuma.data(), size.width, size.height, expectedRgb.data(),
                            alone);

    for (int threads = 1; threads <= kMostThreads; ++threads) {
      common::WorkerPool pool(threads);
      for (const std::size_t minSpan : {std::size_t{0}, alone.minSpan}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                     std::to_string(threads) + " threads, min span " + std::to_string(minSpan));
        const frames::FrameWork work = {&pool, minSpan};
        std::vector<unsigned char> lumaOut(pixels, 0xee), rgbOut(3 * pixels, 0xee);
        ASSERT_TRUE(frames::readFrameLuma(video, 1, luma, lumaOut.data(), work));
        ASSERT_TRUE(lumaOut == expectedLuma);
        frames::expandGrayToRGB(lumaOut.data(), size.width, size.height, rgbOut.data(), work);
        ASSERT_TRUE(rgbOut == expectedRgb);
      }
    }
    std::fclose(video);
  }
}

// A file cut shorter and shorter while pooled reads run: a read that
// succeeds gave the frame's bytes, and one that fails found the frame no
// longer whole. Run under ThreadSanitizer too.
TEST(FramePool, AShrinkingFileFailsExactlyTheFramesNoLongerWhole) {
  constexpr int kWidth = 176;
  constexpr int kHeight = 144;
  constexpr int kFrames = 60;
  constexpr std::int64_t kLuma = kWidth * kHeight;
  const std::string path = ::testing::TempDir() + "frame_pool_shrink_" + std::to_string(getpid());
  ASSERT_TRUE(writeClipFile(path, kHeight, kWidth, kFrames));
  const std::vector<unsigned char> bytes = readWholeFile(path);
  std::FILE* video = std::fopen(path.c_str(), "rb");
  ASSERT_NE(video, nullptr);
  common::WorkerPool pool(kMostThreads);
  const frames::FrameWork work = {&pool, 0};  // 4 KiB slices: 7 a frame

  std::atomic<std::int64_t> size{static_cast<std::int64_t>(bytes.size())};
  std::atomic<bool> shrunk{false};
  std::thread shrinker([&] {
    for (std::int64_t s = size; s > 0; s -= 997) {
      if (truncate(path.c_str(), s) != 0) break;
      size = s;
      std::this_thread::yield();
    }
    shrunk = true;
  });
  std::vector<unsigned char> luma(kLuma);
  int failures = 0;
  // Passes while the file shrinks, and one after: there no frame is whole.
  for (bool last = false; !last;) {
    last = shrunk.load();
    for (std::int64_t frame = 0; frame < kFrames; ++frame) {
      const std::int64_t end = frames::frameLumaOffset(frame, kLuma) + kLuma;
      if (frames::readFrameLuma(video, frame, kLuma, luma.data(), work)) {
        ASSERT_TRUE(std::equal(luma.begin(), luma.end(), bytes.begin() + (end - kLuma)))
            << "frame " << frame;
      } else {
        ++failures;
        ASSERT_LT(size.load(), end + 997) << "frame " << frame << " was whole";
      }
    }
  }
  shrinker.join();
  std::fclose(video);
  std::remove(path.c_str());
  EXPECT_GE(failures, kFrames);
}

}  // namespace

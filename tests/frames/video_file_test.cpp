#include "video_file.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "clip_runner.h"
#include "frame_work.h"
#include "pixel_formats.h"
#include "video_source.h"
#include "worker_pool.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLuma1080p = 1920 * 1080;

struct CountCase {
  std::int64_t fileSize;
  std::int64_t lumaSize;
  std::int64_t expected;
};

// The expected count is 2 x fileSize / (3 x lumaSize), rounded down. For lumaSize 15, 22 bytes
// give 44 / 45 = 0 frames and 23 bytes give 46 / 45 = 1.
constexpr CountCase kCountCases[] = {
    {36, 24, 1},        // exactly one frame of 6x4
    {108, 24, 3},       // three frames
    {108 + 12, 24, 3},  // three and a half: the partial frame is ignored
    {35, 24, 0},        // shorter than one frame
    {0, 24, 0},         // empty
    {22, 15, 0},        // 5x3: one frame needs 22.5 bytes
    {23, 15, 1},
    {45, 15, 2},
    {-36, 24, 0},  // negative sizes count nothing
    {kMin, 24, 0},
    {36, 0, 0},  // no pixels: no division by zero
    {36, -24, 0},
    {36, kMin, 0},
    // Above 4 GiB: 5 GiB of 1080p holds 1726 frames and a bit.
    {5368709120, kLuma1080p, 1726},
    {kMax, 1, 6148914691236517204},  // 2 x kMax / 3 without overflow
    {kMax, 6148914691236517203, 1},  // 1.5 x lumaSize still fits a file size
    {kMax, 6148914691236517205, 0},  // 3 x lumaSize is the last 64-bit value
    {kMax, kMax, 0},
};

TEST(CountFrames, Table) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE("file " + std::to_string(c.fileSize) + " luma " + std::to_string(c.lumaSize));
    EXPECT_EQ(frames::countFrames(c.fileSize, c.lumaSize), c.expected);
  }
}

struct OffsetCase {
  std::int64_t frameIndex;
  std::int64_t lumaSize;
  std::int64_t expected;
};

// The expected offset is 3 x frameIndex x lumaSize / 2, rounded down once at the end: frame 3 of
// lumaSize 15 starts at 135 / 2 = 67, whereas adding up a rounded 22 per frame would give 66.
// Negative input and results above kMax give -1, but a lumaSize of 0 gives offset 0.
constexpr OffsetCase kOffsetCases[] = {
    {0, 24, 0},
    {1, 24, 36},  // 6x4
    {2, 24, 72},
    {1, 15, 22},  // 5x3: 22.5 rounded down
    {2, 15, 45},
    {3, 15, 67},
    {1000, kLuma1080p, 3110400000},  // past 2^31
    {1726, kLuma1080p, 5368550400},  // past 4 GiB
    {1, 6148914691236517205, kMax},  // the largest offset there is
    {1, 6148914691236517206, -1},
    {2, kMax / 2, -1},
    {kMax, 2, -1},
    {kMax, 0, 0},
    {-1, 24, -1},
    {1, -24, -1},
    {kMin, kMin, -1},
};

TEST(FrameLumaOffset, Table) {
  for (const OffsetCase& c : kOffsetCases) {
    SCOPED_TRACE("frame " + std::to_string(c.frameIndex) + " luma " + std::to_string(c.lumaSize));
    EXPECT_EQ(frames::frameLumaOffset(c.frameIndex, c.lumaSize), c.expected);
  }
}

// Random 64-bit inputs of every magnitude against 128-bit arithmetic.
TEST(FrameArithmetic, MatchesWideIntegers) {
  std::mt19937_64 random(20261222);
  // Shifting by 0 to 63 bits spreads the values over all bit lengths; unshifted draws would nearly
  // all be huge. One draw in eight is negated to reach the sign checks.
  auto draw = [&random]() {
    const std::int64_t v = static_cast<std::int64_t>(random() >> (random() % 64));
    return random() % 8 == 0 ? -v : v;
  };
  for (int n = 0; n < 200000; ++n) {
    const std::int64_t a = draw();
    const std::int64_t b = draw();
    const __int128 countWide = (a <= 0 || b <= 0) ? 0 : (__int128{2} * a) / (__int128{3} * b);
    ASSERT_EQ(frames::countFrames(a, b), countWide) << a << " " << b;
    using Wide = unsigned __int128;
    // The product can come close to 3 x 2^126, which overflows a signed 128-bit integer but fits
    // an unsigned one.
    const Wide offsetWide = a < 0 || b < 0 ? 0 : Wide{3} * Wide(a) * Wide(b) / 2;
    const std::int64_t offsetExpected =
        (a < 0 || b < 0 || offsetWide > Wide(kMax)) ? -1 : static_cast<std::int64_t>(offsetWide);
    ASSERT_EQ(frames::frameLumaOffset(a, b), offsetExpected) << a << " " << b;
  }
}

class ReadFrameLuma : public ::testing::Test {
 protected:
  static constexpr int kHeight = 5;
  static constexpr int kWidth = 7;  // both odd: frames lie 52 and 53 bytes apart
  static constexpr std::int64_t kLuma = kHeight * kWidth;
  static constexpr int kFrames = 9;

  // The frame count is checked here because the tests take frame kFrames - 1 as the last one in
  // the file. If an assertion fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    path_ = ::testing::TempDir() + "read_frame_luma_" + std::to_string(getpid()) + ".yuv";
    ASSERT_TRUE(writeClipFile(path_, kHeight, kWidth, kFrames));
    bytes_ = readWholeFile(path_);
    ASSERT_EQ(frames::countFrames(static_cast<std::int64_t>(bytes_.size()), kLuma), kFrames);
    video_ = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(video_, nullptr);
  }
  void TearDown() override {
    // video_ is still null when SetUp stopped before opening the file, and fclose must not be
    // given null.
    if (video_ != nullptr) std::fclose(video_);
    std::remove(path_.c_str());
  }

  // Takes the bytes from the in-memory copy, so the expectation does not depend on the stream
  // under test. The frame must lie inside the file, since a -1 offset would give an invalid
  // iterator.
  std::vector<unsigned char> expectedLuma(std::int64_t frame) const {
    const auto start = bytes_.begin() + frames::frameLumaOffset(frame, kLuma);
    return std::vector<unsigned char>(start, start + kLuma);
  }

  std::string path_;
  std::vector<unsigned char> bytes_;
  std::FILE* video_ = nullptr;
};

TEST_F(ReadFrameLuma, AnyOrderGivesTheBytesAtTheOffset) {
  // Covers each of the nine frames, with jumps backwards, an immediate repeat (3, 3) and returns
  // to frames already read, so a read that relied on the previous stream position would fail.
  const std::int64_t order[] = {8, 0, 3, 3, 1, 7, 2, 0, 6, 4, 5, 8};
  for (const std::int64_t frame : order) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    std::vector<unsigned char> luma(kLuma, 0xee);
    ASSERT_TRUE(frames::readFrameLuma(video_, frame, kLuma, luma.data()));
    EXPECT_EQ(luma, expectedLuma(frame));
  }
}

TEST_F(ReadFrameLuma, FailsOutsideTheFile) {
  const struct {
    std::int64_t frame;
    std::int64_t lumaSize;
  } kCases[] = {
      {kFrames, kLuma},  // just past the last frame
      {kFrames + 100, kLuma},
      {-1, kLuma},
      {kMax, kLuma},  // offset beyond 64 bits
      {0, 0},         // no pixels is no frame
      {0, -1},
      {0, static_cast<std::int64_t>(bytes_.size()) + 1},  // longer than the file
  };
  // One byte larger than the file, to have room for the longest request in the table.
  std::vector<unsigned char> luma(bytes_.size() + 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " luma " + std::to_string(c.lumaSize));
    EXPECT_FALSE(frames::readFrameLuma(video_, c.frame, c.lumaSize, luma.data()));
  }
  // The stream stays usable after a failed read.
  std::vector<unsigned char> first(kLuma);
  ASSERT_TRUE(frames::readFrameLuma(video_, 0, kLuma, first.data()));
  EXPECT_EQ(first, expectedLuma(0));
}

TEST_F(ReadFrameLuma, FailsWhenTheFileShrinks) {
  // The last frame starts at 3 x 8 x 35 / 2 = 420, so the file is cut to 454 bytes, one short of
  // the end of its luma. Frame 7 occupies bytes 367 to 401 and stays whole.
  ASSERT_EQ(truncate(path_.c_str(), frames::frameLumaOffset(kFrames - 1, kLuma) + kLuma - 1), 0);
  std::vector<unsigned char> luma(kLuma);
  EXPECT_TRUE(frames::readFrameLuma(video_, kFrames - 2, kLuma, luma.data()));
  EXPECT_FALSE(frames::readFrameLuma(video_, kFrames - 1, kLuma, luma.data()));
}

TEST(ReadFrameLumaStream, FailsOnAStreamOpenForWritingOnly) {
  const std::string path = ::testing::TempDir() + "write_only_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // Ten flushed bytes are enough for a frame of lumaSize 4, so a short file cannot be the reason
  // for the failure.
  std::fputs("0123456789", file);
  std::fflush(file);
  unsigned char luma[4];
  EXPECT_FALSE(frames::readFrameLuma(file, 0, 4, luma));
  EXPECT_FALSE(frames::readFrameLuma(nullptr, 0, 4, luma));
  std::fclose(file);
  std::remove(path.c_str());
}

// A sparse file of 5 GiB: frame 1726 of 1080p lies past 4 GiB.
TEST(ReadFrameLumaStream, ReadsPastFourGiB) {
  const std::string path = ::testing::TempDir() + "sparse_" + std::to_string(getpid()) + ".yuv";
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  constexpr std::int64_t kSize = std::int64_t{5} << 30;
  if (ftruncate(fileno(file), kSize) != 0) {
    // GTEST_SKIP returns from the test, so the file has to be closed and removed first.
    std::fclose(file);
    std::remove(path.c_str());
    GTEST_SKIP() << "no sparse 5 GiB file here";
  }
  // The count is 1726, so this is index 1725, starting at byte 5365440000.
  const std::int64_t frame = frames::countFrames(kSize, kLuma1080p) - 1;
  const std::int64_t offset = frames::frameLumaOffset(frame, kLuma1080p);
  ASSERT_GT(offset, std::int64_t{4} << 30);
  const unsigned char marker[] = {1, 2, 3, 4, 5};
  // pwrite goes straight to the descriptor and leaves the stream's buffer and position alone. The
  // marks sit on the first and last luma bytes, to catch a read that is shifted or stops early.
  ASSERT_EQ(pwrite(fileno(file), marker, sizeof marker, static_cast<off_t>(offset)),
            static_cast<ssize_t>(sizeof marker));
  ASSERT_EQ(pwrite(fileno(file), marker, 1, static_cast<off_t>(offset + kLuma1080p - 1)), 1);
  // The hole in the file reads as zeros, so the 0xee filling tells bytes that were read from bytes
  // left untouched.
  std::vector<unsigned char> luma(kLuma1080p, 0xee);
  EXPECT_TRUE(frames::readFrameLuma(file, frame, kLuma1080p, luma.data()));
  EXPECT_EQ(std::vector<unsigned char>(luma.begin(), luma.begin() + 6),
            (std::vector<unsigned char>{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(luma.back(), 1);
  // Index 1726 starts inside the file, but only 158720 of its 2073600 luma bytes exist.
  EXPECT_FALSE(frames::readFrameLuma(file, frame + 1, kLuma1080p, luma.data()));
  std::fclose(file);
  std::remove(path.c_str());
}

// A file's frame read by the source is its bytes at the frame's offset,
// whatever the planes (chroma lines shared by two or four picture lines, a
// full-height alpha plane), the padding and the pool's cut of the lines: a
// span per line, a few, one; and the last frame fails once the file is cut
// inside it.
TEST(VideoSourceFile, AFrameReadIsTheFilesBytesOnAnyPool) {
  struct Case {
    const char* format;
    std::int64_t width, height;
    std::int64_t offset, frameBytes;
    std::array<std::int64_t, frames::kMaxPlanes> strides;
  };
  const Case kCases[] = {
      {"yuv420p", 7, 5, 0, 0, {}},               // odd: chroma lines rounded up
      {"yuv410p", 9, 7, 0, 0, {}},               // a chroma line for four lines
      {"gbrap", 5, 3, 0, 0, {}},                 // four full-height planes
      {"nv12", 6, 5, 0, 0, {}},                  // interleaved chroma
      {"bgr24", 5, 4, 0, 0, {}},                 // one plane
      {"yuv420p", 6, 9, 11, 125, {8, 5, 4, 0}},  // a header, padded lines and frames
      {"p010le", 4, 3, 3, 0, {}},
  };
  common::WorkerPool one(1);
  common::WorkerPool three(3);
  common::WorkerPool five(5);
  const frames::FrameWork works[] = {
      {&one, 1}, {&three, 1}, {&three, 20}, {&five, 1}, {&five, std::size_t{1} << 20}};
  constexpr std::int64_t kFrames = 3;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    frames::SourceShape shape;
    shape.format = frames::findPixelFormat(c.format);
    ASSERT_NE(shape.format, nullptr);
    shape.width = c.width;
    shape.height = c.height;
    shape.offset = c.offset;
    shape.frameBytes = c.frameBytes;
    shape.lineStrides = c.strides;
    frames::FrameLayout layout;
    std::int64_t stride = 0;
    std::string problem;
    ASSERT_TRUE(frames::paddedLayout(shape, &layout, &stride, &problem)) << problem;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(c.offset + kFrames * stride));
    std::mt19937 random(7);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    const std::string path =
        ::testing::TempDir() + "source_file_" + std::to_string(getpid()) + ".raw";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    const frames::VideoSource::Opened opened = frames::VideoSource::open(path, shape);
    ASSERT_EQ(opened.status, frames::VideoSource::OpenStatus::kOk) << opened.reason;
    const frames::VideoSource& source = *opened.source;
    ASSERT_EQ(source.frameCount(), kFrames);
    for (const frames::FrameWork& work : works) {
      SCOPED_TRACE(std::to_string(work.pool->threads()) + " threads, spans of " +
                   std::to_string(work.minSpan));
      for (std::int64_t i = 0; i < kFrames; ++i) {
        std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes), 0xee);
        ASSERT_TRUE(source.readFrame(i, frame.data(), work));
        const auto start = bytes.begin() + c.offset + i * stride;
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), start)) << "frame " << i;
      }
    }
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.offset + (kFrames - 1) * stride +
                                                        layout.frameBytes - 1)),
              0);
    std::vector<unsigned char> frame(static_cast<std::size_t>(layout.frameBytes));
    for (const frames::FrameWork& work : works) {
      EXPECT_TRUE(source.readFrame(kFrames - 2, frame.data(), work));
      EXPECT_FALSE(source.readFrame(kFrames - 1, frame.data(), work));
    }
    std::remove(path.c_str());
  }
}

}  // namespace

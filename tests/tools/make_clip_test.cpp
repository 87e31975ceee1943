/*
 * Tests the raw clip writer at three levels: how its arguments are parsed, what status and message
 * the program ends with, and which bytes land in the file. The program tests go through
 * runMakeClip, while the content test calls writeClipFile directly. Written clips are read back
 * whole and measured with the frames functions, so writer and reader must agree on where a frame
 * starts. Clip files carry the process id in their names, so that test processes running side by
 * side do not overwrite each other's.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clip.h"
#include "clip_runner.h"
#include "video_file.h"

namespace {

struct ArgsCase {
  std::vector<const char*> argv;  // without the program name
  const char* errorPart;          // nullptr: accepted
};

// Numbers in accepted rows must be in plain decimal form, since the test compares them as text
// after parsing. In the last row each number is within its own limit, but 2147483647 x 2147483647
// x 1.5 x 3 is about 2.1e19, above the signed 64-bit maximum of about 9.2e18.
const ArgsCase kArgsCases[] = {
    {{"out.yuv", "144", "176", "10"}, nullptr},
    {{"out.yuv", "1", "1", "0"}, nullptr},
    {{"out.yuv", "2147483647", "1", "1"}, nullptr},
    {{"out.yuv", "144", "176"}, "expected 4 arguments, got 3"},
    {{"out.yuv", "144", "176", "10", "x"}, "expected 4 arguments, got 5"},
    {{"", "144", "176", "10"}, "OUT must not be empty"},
    {{"out.yuv", "0", "176", "10"}, "HEIGHT must be"},
    {{"out.yuv", "-144", "176", "10"}, "HEIGHT must be"},
    {{"out.yuv", "2147483648", "176", "10"}, "HEIGHT must be"},
    {{"out.yuv", "144x", "176", "10"}, "got \"144x\""},
    {{"out.yuv", " 144", "176", "10"}, "HEIGHT must be"},
    {{"out.yuv", "", "176", "10"}, "HEIGHT must be"},
    {{"out.yuv", "144", "0", "10"}, "WIDTH must be"},
    {{"out.yuv", "144", "1.5", "10"}, "WIDTH must be"},
    {{"out.yuv", "144", "176", "-1"}, "FRAMES must be"},
    {{"out.yuv", "144", "176", "99999999999999999999"}, "FRAMES must be"},
    {{"out.yuv", "2147483647", "2147483647", "3"}, "does not fit in a 64-bit file size"},
};

TEST(ParseClipArgs, Table) {
  for (const ArgsCase& c : kArgsCases) {
    std::vector<const char*> argv = {"make-clip"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string line;
    for (const char* a : argv) line += std::string(" '") + a + "'";
    SCOPED_TRACE(line);
    ClipArgs args;
    // argc counts the program name, which the messages leave out: three words in a row make argc 4
    // and "got 3".
    const std::string error = parseClipArgs(static_cast<int>(argv.size()), argv.data(), &args);
    if (c.errorPart == nullptr) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(args.out, c.argv[0]);
      // Converting the number back to text also catches swapped fields: the first row has to give
      // 144 as height and 176 as width.
      EXPECT_EQ(std::to_string(args.height), c.argv[1]);
      EXPECT_EQ(std::to_string(args.width), c.argv[2]);
      EXPECT_EQ(std::to_string(args.frames), c.argv[3]);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

// The program: bad arguments and an unwritable path give a message and a
// nonzero status; a good clip counts back the frames asked for.
TEST(MakeClip, ReportsBadArgumentsAndWriteFailures) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } kCases[] = {
      {{"x.yuv", "144", "176"}, 2, "make-clip: expected 4 arguments, got 3\nusage: make-clip"},
      {{"x.yuv", "abc", "176", "1"}, 2, "make-clip: HEIGHT must be a whole number"},
      {{"/nonexistent-dir/x.yuv", "4", "6", "1"}, 1, "make-clip: cannot write /nonexistent-dir"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    std::string error;
    EXPECT_EQ(runMakeClip(c.args, &error), c.status);
    // rfind with position 0 can only match at the start, so this is a prefix test; the usage text
    // after the message may change freely.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

TEST(MakeClip, WritesTheFramesAskedFor) {
  const struct {
    int height;
    int width;
    int frames;
  } kCases[] = {{4, 6, 3}, {3, 5, 1}, {3, 5, 4}, {1, 1, 300}, {144, 176, 2}, {2, 2, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.height) + "x" + std::to_string(c.width) + " frames " +
                 std::to_string(c.frames));
    const std::string path = ::testing::TempDir() + "clip_" + std::to_string(getpid()) + ".yuv";
    ASSERT_EQ(runMakeClip({path, std::to_string(c.height), std::to_string(c.width),
                           std::to_string(c.frames)}),
              0);
    const std::vector<unsigned char> bytes = readWholeFile(path);
    // Removed before the checks, so that a failed one leaves no file behind.
    std::remove(path.c_str());
    // Widened before the product, which is then computed in 64 bits.
    const std::int64_t luma = std::int64_t{c.height} * c.width;
    EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), clipSize(c.frames, luma));
    EXPECT_EQ(frames::countFrames(static_cast<std::int64_t>(bytes.size()), luma), c.frames);
  }
}

// The clip's content: no two frames' luma planes alike, nor a plane like the
// chroma after it, which a reader with a luma-only frame stride would take
// for the next frame. Odd sizes: frames lie 52 and 53 bytes apart.
TEST(WriteClip, FramesDifferFromEachOtherAndFromChroma) {
  constexpr int kHeight = 5;
  constexpr int kWidth = 7;
  constexpr std::int64_t kLuma = kHeight * kWidth;
  constexpr int kFrames = 9;
  const std::string path = ::testing::TempDir() + "clip_content_" + std::to_string(getpid());
  ASSERT_TRUE(writeClipFile(path, kHeight, kWidth, kFrames));
  const std::vector<unsigned char> bytes = readWholeFile(path);
  std::remove(path.c_str());
  // Must stop the test on a mismatch: plane() does no bounds check, and a short file would send
  // its iterators past the end of bytes.
  ASSERT_EQ(frames::countFrames(static_cast<std::int64_t>(bytes.size()), kLuma), kFrames);
  const auto plane = [&](std::int64_t offset, std::int64_t size) {
    const auto start = bytes.begin() + offset;
    return std::vector<unsigned char>(start, start + size);
  };
  // Each frame is paired with its successor, so the last start is frame 7 of 0 to 8.
  for (std::int64_t frame = 0; frame + 1 < kFrames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const std::int64_t next = frames::frameLumaOffset(frame + 1, kLuma);
    EXPECT_NE(plane(frames::frameLumaOffset(frame, kLuma), kLuma), plane(next, kLuma));
    // For frame 0 this sets the 17 bytes from offset 35 against the first 17 bytes of the next
    // luma plane.
    EXPECT_NE(plane(frames::frameLumaOffset(frame, kLuma) + kLuma, kLuma / 2),
              plane(next, kLuma / 2));
  }
}

}  // namespace

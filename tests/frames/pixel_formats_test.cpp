#include "pixel_formats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames::findPixelFormat;
using frames::FrameLayout;
using frames::frameLayout;
using frames::LayoutStatus;
using frames::PixelFormat;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Formats read beyond those FFmpeg 5.1 converts (its -pix_fmts lists them
// without I and O, or not at all: v210 is a codec there).
const char* const kBeyondFfmpeg[] = {"nv16", "nv20le", "nv20be", "y210le", "v210"};

TEST(PixelFormats, EachNameOnce) {
  std::set<std::string_view> names;
  for (const PixelFormat& format : frames::pixelFormats()) {
    EXPECT_TRUE(names.insert(format.name).second) << "listed twice: " << format.name;
    EXPECT_EQ(findPixelFormat(format.name), &format);
  }
  for (const char* name : kBeyondFfmpeg) EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(PixelFormats, NamesInAnyCase) {
  const struct {
    const char* asked;
    const char* found;  // null: none
  } kCases[] = {
      {"yuv420p", "yuv420p"}, {"YUV420P", "yuv420p"},
      {"NV12", "nv12"},       {"Gbrp10LE", "gbrp10le"},
      {"0RGB", "0rgb"},       {"V210", "v210"},
      {"", nullptr},          {"yuv420", nullptr},
      {"yuv420p ", nullptr},  {" yuv420p", nullptr},
      {"yuv420p10", nullptr}, {"nv", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.asked + "\"");
    const PixelFormat* format = findPixelFormat(c.asked);
    if (c.found == nullptr) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->name, c.found);
    }
  }
}

TEST(PixelFormats, NearestNamesForAnUnknownOne) {
  const struct {
    const char* asked;
    std::vector<std::string_view> nearest;
  } kCases[] = {
      {"yuv420", {"yuv420p", "yuv440p", "yuvj420p"}},
      {"NV13", {"nv12", "nv16", "nv21"}},
      {"rgba32", {"rgba", "rgb24", "rgb32"}},
      {"p010", {"p010le", "p010be", "p016le"}},
      {"bgra6le", {"bgra64le", "bgra64be", "rgba64le"}},
      {"nothing like a format", {}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.asked);
    std::vector<std::string_view> nearest = frames::nearestPixelFormats(c.asked);
    // Only the first is pinned where several are equally near.
    if (!c.nearest.empty() && !nearest.empty()) {
      EXPECT_EQ(nearest.front(), c.nearest.front());
      for (std::string_view name : nearest) EXPECT_NE(findPixelFormat(name), nullptr);
    }
    EXPECT_EQ(nearest.empty(), c.nearest.empty());
    EXPECT_LE(nearest.size(), 3u);
  }
  EXPECT_EQ(frames::nearestPixelFormats("yuv420", 1).size(), 1u);
}

// One line a format, in table order, its name first.
TEST(PixelFormats, ListingNamesEveryFormat) {
  std::istringstream lines(frames::pixelFormatListing());
  std::string line;
  std::size_t i = 0;
  const frames::PixelFormatTable table = frames::pixelFormats();
  while (std::getline(lines, line)) {
    ASSERT_LT(i, table.size());
    std::istringstream fields(line);
    std::string name, depths;
    int components = 0, bits = 0;
    ASSERT_TRUE(fields >> name >> components >> bits >> depths) << line;
    EXPECT_EQ(name, table.begin()[i].name);
    EXPECT_EQ(components, table.begin()[i].components);
    EXPECT_EQ(bits, frames::bitsPerPixel(table.begin()[i]));
    ++i;
  }
  EXPECT_EQ(i, table.size());
}

// Each component's bytes lie inside its step, the flags agree with the
// planes, and the depth fits the bytes it is stored in.
TEST(PixelFormats, DescriptorsAreConsistent) {
  for (const PixelFormat& format : frames::pixelFormats()) {
    SCOPED_TRACE(std::string(format.name));
    ASSERT_GE(format.components, 1);
    ASSERT_LE(format.components, frames::kMaxComponents);
    bool outsidePlane0 = false;
    const bool bigEndian = (format.flags & frames::kBigEndian) != 0;
    for (int c = 0; c < format.components; ++c) {
      const frames::ComponentDescriptor& d = format.component[c];
      const int bits = d.depth + d.shift;
      const int sampleBytes = bits > 16 ? 4 : (bits > 8 ? 2 : 1);
      // The byte the reader starts at: one on for a byte of a big-endian word.
      const int first = d.offset + (bits <= 8 && bigEndian ? 1 : 0);
      EXPECT_GE(d.step, sampleBytes);
      EXPECT_GE(first, 0);
      EXPECT_LE(first + sampleBytes, d.step);
      EXPECT_LE(bits, 8 * sampleBytes);
      EXPECT_EQ((format.flags & frames::kFloat) != 0, d.depth == 32);
      outsidePlane0 = outsidePlane0 || d.plane != 0;
    }
    EXPECT_EQ((format.flags & frames::kAlpha) != 0,
              format.components == 4 || format.components == 2);
    EXPECT_EQ((format.flags & frames::kPlanar) != 0, outsidePlane0);
    if (format.components == 1 || (format.flags & frames::kRgb) != 0) {
      EXPECT_EQ(format.log2ChromaWidth, 0);
      EXPECT_EQ(format.log2ChromaHeight, 0);
    }
  }
}

// Layouts worked out by hand from FFmpeg's rules, at an odd size where every
// rounding shows: 33 x 17.
struct LayoutCase {
  const char* name;
  int planes;
  std::int64_t lineBytes[4];
  std::int64_t height[4];
  std::int64_t frameBytes;
};

constexpr LayoutCase kLayoutCases[] = {
    {"yuv420p", 3, {33, 17, 17}, {17, 9, 9}, 561 + 2 * 153},
    {"yuv422p", 3, {33, 17, 17}, {17, 17, 17}, 561 + 2 * 289},
    {"yuv444p", 3, {33, 33, 33}, {17, 17, 17}, 3 * 561},
    {"yuv440p", 3, {33, 33, 33}, {17, 9, 9}, 561 + 2 * 297},
    {"yuv411p", 3, {33, 9, 9}, {17, 17, 17}, 561 + 2 * 153},
    {"yuv410p", 3, {33, 9, 9}, {17, 5, 5}, 561 + 2 * 45},
    {"yuv420p10le", 3, {66, 34, 34}, {17, 9, 9}, 1122 + 2 * 306},
    {"yuv444p16be", 3, {66, 66, 66}, {17, 17, 17}, 3 * 1122},
    {"yuv440p12be", 3, {66, 66, 66}, {17, 9, 9}, 1122 + 2 * 594},
    {"gray", 1, {33}, {17}, 561},
    {"gray10be", 1, {66}, {17}, 1122},
    {"nv12", 2, {33, 34}, {17, 9}, 561 + 306},
    {"nv21", 2, {33, 34}, {17, 9}, 561 + 306},
    {"nv16", 2, {33, 34}, {17, 17}, 561 + 578},
    {"nv24", 2, {33, 66}, {17, 17}, 561 + 1122},
    // A line holds whole Y-U-Y-V pairs: 17 of them for 33 pixels.
    {"yuyv422", 1, {68}, {17}, 68 * 17},
    {"uyvy422", 1, {68}, {17}, 68 * 17},
    {"p010le", 2, {66, 68}, {17, 9}, 1122 + 612},
    {"p016le", 2, {66, 68}, {17, 9}, 1122 + 612},
    {"rgb24", 1, {99}, {17}, 99 * 17},
    {"bgr24", 1, {99}, {17}, 99 * 17},
    // The formats FFmpeg cannot write at this size (nv16, nv20, y210 at all;
    // v210 only at even widths): av_image_get_buffer_size's figures, and
    // v210's 128 bytes a 48 pixels begun.
    {"nv20le", 2, {66, 68}, {17, 17}, 1122 + 1156},
    {"y210le", 1, {136}, {17}, 136 * 17},
    {"v210", 1, {128}, {17}, 128 * 17},
    {"yuva420p", 4, {33, 17, 17, 33}, {17, 9, 9, 17}, 2 * 561 + 2 * 153},
    {"ayuv64le", 1, {264}, {17}, 264 * 17},
    {"gbrapf32le", 4, {132, 132, 132, 132}, {17, 17, 17, 17}, 4 * 132 * 17},
    {"rgb565be", 1, {66}, {17}, 66 * 17},
    {"bgr4_byte", 1, {33}, {17}, 33 * 17},
};

TEST(FrameLayout, OddSizeTable) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    const PixelFormat* format = findPixelFormat(c.name);
    ASSERT_NE(format, nullptr);
    const frames::LayoutResult result = frameLayout(*format, 33, 17);
    ASSERT_TRUE(result);
    const FrameLayout& layout = result.layout;
    ASSERT_EQ(layout.planes, c.planes);
    // Planes must follow each other without padding, so each offset equals the sum of the planes
    // before it: 0, 561 and 714 for yuv420p.
    std::int64_t at = 0;
    for (int p = 0; p < c.planes; ++p) {
      SCOPED_TRACE("plane " + std::to_string(p));
      EXPECT_EQ(layout.lineBytes[p], c.lineBytes[p]);
      EXPECT_EQ(layout.height[p], c.height[p]);
      EXPECT_EQ(layout.offset[p], at);
      at += c.lineBytes[p] * c.height[p];
    }
    EXPECT_EQ(layout.frameBytes, c.frameBytes);
    // Checks the table against itself: the line and height columns must multiply out to the
    // written total.
    EXPECT_EQ(at, c.frameBytes);
  }
}

// These widths count pixels, not bytes: the second plane of nv12 is 17 wide though its line has 34
// bytes, and yuyv422 stays 33 although its line is padded to 68. Planes a format lacks must report
// 0.
TEST(FrameLayout, PlaneWidthsInPixels) {
  struct WidthCase {
    const char* name;
    std::int64_t width;
    std::int64_t expected[3];
  };
  const WidthCase cases[] = {
      {"yuv420p", 33, {33, 17, 17}}, {"yuv410p", 33, {33, 9, 9}}, {"yuv410p", 32, {32, 8, 8}},
      {"nv12", 33, {33, 17, 0}},     {"yuyv422", 33, {33, 0, 0}}, {"rgb24", 33, {33, 0, 0}},
      {"yuv444p", 1, {1, 1, 1}},     {"yuv411p", 1, {1, 1, 1}},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width));
    const frames::LayoutResult result = frameLayout(*findPixelFormat(c.name), c.width, 3);
    ASSERT_TRUE(result);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(result.layout.width[p], c.expected[p]) << "plane " << p;
  }
}

struct LimitCase {
  const char* name;
  std::int64_t width, height;
  LayoutStatus status;
  std::int64_t frameBytes;  // when kOk
};

// kMax is 2^63 - 1, so kMax / 2 is 2^62 - 1: doubled for 16-bit samples it gives kMax - 1 and
// fits, while one pixel more gives 2^63 and overflows. Rows that expect a failure carry 0 in the
// last column, because the test compares frameBytes there too.
constexpr LimitCase kLimitCases[] = {
    {"yuv420p", 0, 17, LayoutStatus::kBadSize, 0},
    {"yuv420p", 33, 0, LayoutStatus::kBadSize, 0},
    {"yuv420p", -33, 17, LayoutStatus::kBadSize, 0},
    {"yuv420p", 33, std::numeric_limits<std::int64_t>::min(), LayoutStatus::kBadSize, 0},
    {"gray", 1, 1, LayoutStatus::kOk, 1},
    {"yuv420p", 1, 1, LayoutStatus::kOk, 3},  // each chroma plane rounds up to a sample
    {"yuv410p", 1, 1, LayoutStatus::kOk, 3},
    {"yuyv422", 1, 1, LayoutStatus::kOk, 4},  // one whole pair
    // The largest frame there is: no rounding up past the last value.
    {"gray", kMax, 1, LayoutStatus::kOk, kMax},
    {"gray", 1, kMax, LayoutStatus::kOk, kMax},
    {"gray16le", kMax / 2, 1, LayoutStatus::kOk, kMax - 1},
    {"gray16le", kMax / 2 + 1, 1, LayoutStatus::kTooLarge, 0},  // the line overflows
    {"rgb24", kMax / 3 + 1, 1, LayoutStatus::kTooLarge, 0},
    {"yuyv422", kMax, 1, LayoutStatus::kTooLarge, 0},
    // 2^32 lines of 2^31 - 1 bytes fit; one byte more a line is 2^63.
    {"gray", (std::int64_t{1} << 31) - 1, std::int64_t{1} << 32, LayoutStatus::kOk,
     kMax - (std::int64_t{1} << 32) + 1},
    {"gray", std::int64_t{1} << 31, std::int64_t{1} << 32, LayoutStatus::kTooLarge, 0},
    // Each plane fits, their sum does not: 3 x 2^62.
    {"yuv444p", std::int64_t{1} << 31, std::int64_t{1} << 31, LayoutStatus::kTooLarge, 0},
    // 1.5 x 2^62 fits.
    {"yuv420p", std::int64_t{1} << 31, std::int64_t{1} << 31, LayoutStatus::kOk,
     (std::int64_t{1} << 62) + (std::int64_t{1} << 61)},
};

TEST(FrameLayout, LimitsTable) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const frames::LayoutResult result = frameLayout(*findPixelFormat(c.name), c.width, c.height);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.layout.frameBytes, c.frameBytes);
    // A failed result must also hold an empty layout, so a loop over its planes does nothing.
    if (!result) {
      EXPECT_EQ(result.layout.planes, 0);
    }
  }
}

// The expected offset is index times frameBytes, or -1 when either is negative or the product
// passes kMax. Twice kMax / 2 is kMax - 1 and fits; twice kMax / 2 + 1 does not. A zero frame size
// gives offset 0 at index 5 as well.
TEST(FrameOffset, Table) {
  struct OffsetCase {
    std::int64_t index, frameBytes, expected;
  };
  const OffsetCase cases[] = {
      {0, 867, 0},           {3, 867, 2601}, {0, 0, 0},       {5, 0, 0},
      {-1, 867, -1},         {1, -1, -1},    {1, kMax, kMax}, {2, kMax / 2, kMax - 1},
      {2, kMax / 2 + 1, -1}, {kMax, 2, -1},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " x " + std::to_string(c.frameBytes));
    EXPECT_EQ(frames::frameOffset(c.index, c.frameBytes), c.expected);
  }
}

// --- Against files FFmpeg writes ---

int run(const std::string& command) {
  // system() returns a wait status, not the exit code, so it has to be unpacked. A shell ended by
  // a signal gives -1, which no exit code can equal.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns what the command prints on standard output. A pipe that cannot be opened gives an empty
// string and the exit status is dropped, so callers must judge by the text itself.
std::string output(const std::string& command) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// What `ffmpeg -pix_fmts` says of a format: whether it can write it, its
// component count, bits per pixel and each component's depth.
struct FfmpegFormat {
  std::string flags;  // I, O, H(ardware), P(aletted), B(itstream) or dots
  bool writable = false;
  int components = 0;
  int bitsPerPixel = 0;
  std::string depths;
};

std::map<std::string, FfmpegFormat> ffmpegFormats() {
  std::map<std::string, FfmpegFormat> formats;
  std::istringstream lines(output("ffmpeg -hide_banner -pix_fmts 2>/dev/null"));
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.rfind("-----", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::istringstream fields(line);
    std::string flags, name;
    FfmpegFormat format;
    if (fields >> flags >> name >> format.components >> format.bitsPerPixel >> format.depths &&
        flags.size() == 5) {
      format.writable = flags[1] == 'O';
      format.flags = flags;
      formats[name] = format;
    }
  }
  return formats;
}

// Joins the depths with dashes, such as 8-8-8, to compare as text with the last column of ffmpeg's
// listing.
std::string depths(const PixelFormat& format) {
  std::string text;
  for (int c = 0; c < format.components; ++c) {
    if (c > 0) text += '-';
    text += std::to_string(format.component[c].depth);
  }
  return text;
}

class FfmpegFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v ffmpeg >/dev/null 2>&1") != 0) {
      // A skip could go unnoticed in CI, so there a missing ffmpeg is a failure.
      if (inCi()) GTEST_FAIL() << "ffmpeg is missing under CI (scripts/install-deps)";
      GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps)";
    }
    // mkdtemp overwrites the X's in place, so this must be a writable array; afterwards it holds
    // the real directory name.
    char pattern[] = "/tmp/pixel_formats_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp has skipped or failed, when dir_ is still empty
    // and there is nothing to remove.
    if (!dir_.empty()) run("rm -rf '" + dir_ + "'");
  }
  std::string dir_;
};

TEST_F(FfmpegFiles, DescriptorsAgreeWithFfmpeg) {
  const std::map<std::string, FfmpegFormat> known = ffmpegFormats();
  ASSERT_FALSE(known.empty());
  for (const PixelFormat& format : frames::pixelFormats()) {
    SCOPED_TRACE(std::string(format.name));
    const auto it = known.find(std::string(format.name));
    if (format.name == "v210") {
      EXPECT_EQ(it, known.end());
      continue;
    }
    ASSERT_NE(it, known.end()) << "ffmpeg does not know the name";
    EXPECT_EQ(format.components, it->second.components);
    EXPECT_EQ(frames::bitsPerPixel(format), it->second.bitsPerPixel);
    // FFmpeg 5.1's descriptor of rgb8 says 2-3-3, but its scaler reads and
    // writes 3-3-2 (red in the top three bits), as bgr8 mirrored; the files
    // are read as written.
    EXPECT_EQ(depths(format), format.name == "rgb8" ? "3-3-2" : it->second.depths);
  }
}

// Every format FFmpeg reads and writes that is no hardware, paletted or
// bitstream format is in the table.
TEST_F(FfmpegFiles, EveryFormatFfmpegConvertsIsRead) {
  const std::map<std::string, FfmpegFormat> known = ffmpegFormats();
  ASSERT_FALSE(known.empty());
  int convertible = 0;
  for (const auto& [name, format] : known) {
    if (format.flags != "IO...") continue;
    ++convertible;
    EXPECT_NE(findPixelFormat(name), nullptr) << name;
  }
  std::printf("ffmpeg converts %d formats\n", convertible);
}

// v210 is FFmpeg's codec, at even widths only: its files at 176 x 144 and at
// an odd height hold four frames by our layout.
TEST_F(FfmpegFiles, FourFramesOfV210) {
  for (const auto& [width, height] : {std::pair{176, 144}, std::pair{34, 17}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::string path = dir_ + "/v210.raw";
    const std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
        std::to_string(height) + " -frames:v 4 -pix_fmt yuv422p10le -c:v v210 -f rawvideo '" +
        path + "'";
    ASSERT_EQ(run(command), 0) << command;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const frames::LayoutResult result = frameLayout(*findPixelFormat("v210"), width, height);
    ASSERT_TRUE(result);
    EXPECT_EQ(info.st_size, 4 * result.layout.frameBytes);
  }
}

// Four frames of testsrc in every format this ffmpeg writes, at a common size
// and at an odd one (cropped, so that the file is truly 33 x 17): each file
// holds exactly four frames by our layout.
TEST_F(FfmpegFiles, FourFramesOfEveryFormat) {
  const std::map<std::string, FfmpegFormat> known = ffmpegFormats();
  struct Size {
    int width, height;
    const char* source;
  };
  const Size sizes[] = {{176, 144, "testsrc=size=176x144"},
                        {33, 17, "testsrc=size=34x18,crop=33:17:0:0"}};
  for (const Size& size : sizes) {
    // One ffmpeg run writes all the files. Its output options apply just to the next file named,
    // so the loop repeats the mapping, frame count and pixel format before each path.
    std::string command =
        "ffmpeg -v error -nostdin -y -f lavfi -i '" + std::string(size.source) + "'";
    std::vector<const PixelFormat*> written;
    std::string unwritable;
    for (const PixelFormat& format : frames::pixelFormats()) {
      const auto it = known.find(std::string(format.name));
      // What this ffmpeg cannot write is listed and left out, since a single bad output would make
      // the whole command fail.
      if (it == known.end() || !it->second.writable) {
        unwritable += " " + std::string(format.name);
        continue;
      }
      written.push_back(&format);
      const std::string name(format.name);
      command +=
          " -map 0 -frames:v 4 -pix_fmt " + name + " -f rawvideo '" + dir_ + "/" + name + ".raw'";
    }
    if (!unwritable.empty()) std::printf("this ffmpeg cannot write:%s\n", unwritable.c_str());
    ASSERT_EQ(run(command), 0) << command;
    for (const PixelFormat* format : written) {
      SCOPED_TRACE(std::string(format->name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      struct stat info;
      const std::string path = dir_ + "/" + std::string(format->name) + ".raw";
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      const frames::LayoutResult result = frameLayout(*format, size.width, size.height);
      ASSERT_TRUE(result);
      // Raw video has no headers, so the file size is purely the frames: 4 x 867 = 3468 bytes for
      // yuv420p at 33 x 17.
      EXPECT_EQ(info.st_size, 4 * result.layout.frameBytes);
    }
  }
}

}  // namespace

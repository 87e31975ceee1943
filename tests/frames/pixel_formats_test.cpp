/*
 * Checks the pixel format table and the frame layout arithmetic built on it, first against
 * hand-worked values and then against the ffmpeg command. Descriptors found by name are passed to
 * frameLayout, whose planes, offsets and totals are compared with tables at odd sizes and at the
 * edge of 64-bit range. The last tests parse ffmpeg's own format listing and compare the sizes of
 * raw files it writes with four times frameBytes. They need ffmpeg on the path: the fixture skips
 * without it, or fails when CI is "true".
 */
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

// Every format the viewer is to read, by FFmpeg's name.
const char* const kRequiredNames[] = {
    "yuv420p",     "yuv422p",     "yuv444p",     "yuv440p",     "yuv411p",     "yuv410p",
    "gray",        "nv12",        "nv21",        "nv16",        "nv24",        "yuyv422",
    "uyvy422",     "yvyu422",     "p010le",      "p016le",      "rgb24",       "bgr24",
    "yuv420p9le",  "yuv420p9be",  "yuv420p10le", "yuv420p10be", "yuv420p12le", "yuv420p12be",
    "yuv420p14le", "yuv420p14be", "yuv420p16le", "yuv420p16be", "yuv422p9le",  "yuv422p9be",
    "yuv422p10le", "yuv422p10be", "yuv422p12le", "yuv422p12be", "yuv422p14le", "yuv422p14be",
    "yuv422p16le", "yuv422p16be", "yuv444p9le",  "yuv444p9be",  "yuv444p10le", "yuv444p10be",
    "yuv444p12le", "yuv444p12be", "yuv444p14le", "yuv444p14be", "yuv444p16le", "yuv444p16be",
    "yuv440p10le", "yuv440p10be", "yuv440p12le", "yuv440p12be", "gray9le",     "gray9be",
    "gray10le",    "gray10be",    "gray12le",    "gray12be",    "gray14le",    "gray14be",
    "gray16le",    "gray16be",
};

TEST(PixelFormats, EveryRequiredNameIsFoundUnderItsOwnName) {
  for (const char* name : kRequiredNames) {
    SCOPED_TRACE(name);
    const PixelFormat* format = findPixelFormat(name);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->name, name);
  }
  // insert() reports false in .second for a name already in the set, so two table entries sharing
  // a name fail here.
  std::set<std::string_view> names;
  for (const PixelFormat& format : frames::pixelFormats()) {
    EXPECT_TRUE(names.insert(format.name).second) << "listed twice: " << format.name;
  }
}

// Near misses must give null: the lookup may not fold case, trim blanks at either end, accept a
// prefix, or fill in a byte order that the name leaves out.
TEST(PixelFormats, NamesAreExact) {
  for (const char* name : {"", "YUV420P", "yuv420", "yuv420p ", " yuv420p", "yuv420p10", "nv"}) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    EXPECT_EQ(findPixelFormat(name), nullptr);
  }
}

// Each component's bytes lie inside its step, the flags agree with the
// planes, and the depth fits the bytes it is stored in.
TEST(PixelFormats, DescriptorsAreConsistent) {
  for (const PixelFormat& format : frames::pixelFormats()) {
    SCOPED_TRACE(std::string(format.name));
    ASSERT_GE(format.components, 1);
    ASSERT_LE(format.components, frames::kMaxComponents);
    bool outsidePlane0 = false;
    for (int c = 0; c < format.components; ++c) {
      const frames::ComponentDescriptor& d = format.component[c];
      // depth + shift counts the bits up to the sample's highest one. Depth 10 shifted by 6 needs
      // 16 bits, so two bytes; depth 8 unshifted needs one.
      const int sampleBytes = d.depth + d.shift > 8 ? 2 : 1;
      EXPECT_GE(d.step, sampleBytes);
      // A sample may not run into the next one of its component: with a step of 3, a one-byte
      // sample can sit at offset 2 at the furthest.
      EXPECT_LE(d.offset + sampleBytes, d.step);
      EXPECT_LE(d.depth + d.shift, 8 * sampleBytes);
      outsidePlane0 = outsidePlane0 || d.plane != 0;
    }
    // The flag must be set exactly when some component lies outside plane 0, so semi-planar
    // formats count as planar and packed ones do not.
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
  // Entries past the plane count are zeroed by the shorter initialisers, and the test does not
  // read them.
  std::int64_t lineBytes[3];
  std::int64_t height[3];
  std::int64_t frameBytes;
};

// For yuv420p, luma is 33 x 17 = 561 bytes and each chroma plane rounds up to 17 x 9 = 153, 867 in
// all. For nv12 the two chroma components share one plane, so its line is 2 x 17 = 34 bytes.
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
    // With a start position of 0, rfind matches only at the beginning of the line. The dashed rule
    // ends the legend, whose lines would otherwise be offered to the parser.
    if (line.rfind("-----", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::istringstream fields(line);
    std::string flags, name;
    FfmpegFormat format;
    // Lines that do not yield all five fields are dropped. The length test also guarantees that
    // flags[1], the output flag, exists.
    if (fields >> flags >> name >> format.components >> format.bitsPerPixel >> format.depths &&
        flags.size() == 5) {
      format.writable = flags[1] == 'O';
      formats[name] = format;
    }
  }
  return formats;
}

// FFmpeg's av_get_bits_per_pixel from our descriptor.
int bitsPerPixel(const PixelFormat& format) {
  // Counts bits over a block of 2^both pixels, in which each chroma component has one sample and
  // the others have one per pixel. For yuv420p that is 8 x 4 + 8 + 8 = 48 bits over 4 pixels, so
  // 12; for yuv410p 144 over 16, so 9.
  const int both = format.log2ChromaWidth + format.log2ChromaHeight;
  int bits = 0;
  for (int c = 0; c < format.components; ++c) {
    const bool chroma = c == 1 || c == 2;
    bits += format.component[c].depth << (chroma ? 0 : both);
  }
  return bits >> both;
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
  // An empty map means that the command failed or its listing was not understood; stopping here
  // gives one failure instead of one per format.
  ASSERT_FALSE(known.empty());
  for (const PixelFormat& format : frames::pixelFormats()) {
    SCOPED_TRACE(std::string(format.name));
    const auto it = known.find(std::string(format.name));
    ASSERT_NE(it, known.end()) << "ffmpeg does not know the name";
    EXPECT_EQ(format.components, it->second.components);
    EXPECT_EQ(bitsPerPixel(format), it->second.bitsPerPixel);
    EXPECT_EQ(depths(format), it->second.depths);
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

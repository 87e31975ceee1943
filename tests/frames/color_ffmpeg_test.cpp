// The colour picture and the single planes of every format in the table
// against FFmpeg: clips that FFmpeg writes, converted by FFmpeg with the
// flags that make it compute the exact formula (nearest chroma, accurate
// rounding), and its extractplanes filter for the planes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "clip_runner.h"
#include "color.h"
#include "color_frame.h"
#include "frame_work.h"
#include "pixel_formats.h"
#include "rows/color_row.h"
#include "sample_reader.h"
#include "worker_pool.h"

namespace {

using frames::ColorMatrix;
using frames::ColorRange;
using frames::PixelFormat;

constexpr int kFrames = 4;
// FFmpeg, measured, equals the exact formula on 99.9 % of the pixels and is
// never off by more than 1; this leaves room for the coefficients' rounding.
// The same bound holds where FFmpeg's conversion is not that formula: the
// float formats (FFmpeg goes through 16 bits; measured 99.8 % within 1,
// never off by more than 2) and XYZ (FFmpeg's 12-bit gamma tables, which
// ours follows: all within 1). Set COLOR_FFMPEG_SHARES to print the shares.
constexpr double kWithinOneShare = 0.995;

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program run to its end, but for at most two minutes.
int run(const std::string& command) { return shell("timeout 120 " + command); }

// The formats this ffmpeg can write and convert: an O in the second column
// of -pix_fmts.
std::set<std::string> writableFormats() {
  std::set<std::string> names;
  std::FILE* pipe = popen("ffmpeg -hide_banner -pix_fmts 2>/dev/null", "r");
  if (pipe == nullptr) return names;
  char flags[16];
  char name[64];
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "%15s %63s", flags, name) == 2 && std::strlen(flags) == 5 &&
        flags[1] == 'O') {
      names.insert(name);
    }
  }
  pclose(pipe);
  return names;
}

bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// The formats converted under every matrix and range; the others under the
// default matrix in limited range. Each fast layout, a packed one, a
// big-endian one, the high-bit words, deep gray, alpha, the 4:2:2 words
// (and their twin) and v210.
const char* const kEveryMatrix[] = {"yuv420p",     "nv12",     "nv21",   "yuv420p10le",
                                    "yuv422p12be", "yuyv422",  "p010le", "yuv444p16le",
                                    "gray10le",    "yuva420p", "p210le", "y210le",
                                    "v210",        "ayuv64le", "nv42",   "yuv422p10le"};

struct Conversion {
  const ColorMatrix* matrix;
  ColorRange range;
};

std::vector<Conversion> conversionsOf(const PixelFormat& format, int width, int height) {
  // The JPEG formats are full range whatever is asked; FFmpeg is asked so.
  if ((format.flags & frames::kFullRange) != 0) {
    return {{&frames::defaultColorMatrix(width, height), ColorRange::kFull}};
  }
  for (const char* name : kEveryMatrix) {
    if (format.name != name) continue;
    std::vector<Conversion> all;
    for (const ColorMatrix* m : {&frames::kBt601, &frames::kBt709, &frames::kBt2020}) {
      for (const ColorRange r : {ColorRange::kLimited, ColorRange::kFull}) all.push_back({m, r});
    }
    return all;
  }
  return {{&frames::defaultColorMatrix(width, height), ColorRange::kLimited}};
}

std::string conversionName(const Conversion& c) {
  return std::string(c.matrix->name) + (c.range == ColorRange::kFull ? "-full" : "-limited");
}

// The formats FFmpeg 5.1 cannot write, each made here from the file of a
// twin that holds the same samples (v210 by FFmpeg's own encoder), and
// checked against FFmpeg's conversion of the twin.
struct Derived {
  const char* name;
  const char* twin;
};
constexpr Derived kDerived[] = {{"nv16", "yuv422p"},
                                {"nv20le", "yuv422p10le"},
                                {"nv20be", "yuv422p10le"},
                                {"y210le", "yuv422p10le"},
                                {"v210", "yuv422p10le"}};

const char* twinOf(const PixelFormat& format) {
  for (const Derived& d : kDerived) {
    if (format.name == d.name) return d.twin;
  }
  return nullptr;
}

// Stores a sample as the descriptor lays it out, into a frame of zeros: the
// test's own inverse of the sample reader (v210 aside).
void writeSample(const PixelFormat& format, const frames::FrameLayout& layout, unsigned char* frame,
                 int c, std::int64_t x, std::int64_t y, std::uint32_t v) {
  const frames::ComponentDescriptor& d = format.component[c];
  const bool bigEndian = (format.flags & frames::kBigEndian) != 0;
  const int bits = d.depth + d.shift;
  unsigned char* p = frame + layout.offset[d.plane] + y * layout.lineBytes[d.plane] + x * d.step +
                     d.offset + (bits <= 8 && bigEndian ? 1 : 0);
  const std::uint32_t word = v << d.shift;
  if (bits <= 8) {
    p[0] = static_cast<unsigned char>(p[0] | word);
  } else if (bigEndian) {
    p[0] = static_cast<unsigned char>(p[0] | word >> 8);
    p[1] = static_cast<unsigned char>(p[1] | word);
  } else {
    p[0] = static_cast<unsigned char>(p[0] | word);
    p[1] = static_cast<unsigned char>(p[1] | word >> 8);
  }
}

// The frames of `to` holding the samples of the twin's frames.
std::vector<unsigned char> repack(const PixelFormat& from, const PixelFormat& to, int width,
                                  int height, const std::vector<unsigned char>& file, int frames) {
  const frames::FrameLayout a = frameLayout(from, width, height).layout;
  const frames::FrameLayout b = frameLayout(to, width, height).layout;
  std::vector<unsigned char> out(static_cast<std::size_t>(frames * b.frameBytes), 0);
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < to.components; ++c) {
      for (std::int64_t y = 0; y < frames::componentHeight(to, c, height); ++y) {
        for (std::int64_t x = 0; x < frames::componentWidth(to, c, width); ++x) {
          writeSample(to, b, out.data() + f * b.frameBytes, c, x, y,
                      frames::readSample(from, a, file.data() + f * a.frameBytes, c, x, y));
        }
      }
    }
  }
  return out;
}

// How FFmpeg 5.1 widens RGB fields of fewer than 5 bits to 8, where it is
// not round(v x 255 / (2^depth - 1)) as ours: 4 bits shifted up (15 is 240),
// 3 bits times 36 (7 is 252). Ours is compared with that after recovering v.
int ffmpegWidened(const PixelFormat& format, int channel, int ours) {
  const int depth = format.component[channel].depth;
  if ((format.flags & frames::kRgb) == 0 || depth >= 5) return ours;
  const int max = (1 << depth) - 1;
  const int v = (2 * ours * max + 255) / (2 * 255);
  if (depth == 4) return v << 4;
  if (depth == 3) return v * 36;
  return v * 255 / max;
}

class ColorAgainstFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v ffmpeg >/dev/null 2>&1") != 0) {
      if (inCi()) GTEST_FAIL() << "ffmpeg is missing under CI (scripts/install-deps)";
      GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps)";
    }
    char pattern[] = "/tmp/color_ffmpeg_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) run("rm -rf '" + dir_ + "'");
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// The first lines of each plane of a frame, each cut to its first bytes:
// the frame of a picture's top-left corner. Every sample of the small frame
// is then the large one's at the same place, so where the small size cuts
// a chroma block, the block's sample is still the one the large frame has
// there.
std::vector<unsigned char> cropFrame(const unsigned char* frame, const frames::FrameLayout& from,
                                     const frames::FrameLayout& to) {
  std::vector<unsigned char> cropped(static_cast<std::size_t>(to.frameBytes));
  for (int p = 0; p < to.planes; ++p) {
    for (std::int64_t line = 0; line < to.height[p]; ++line) {
      std::memcpy(cropped.data() + to.offset[p] + line * to.lineBytes[p],
                  frame + from.offset[p] + line * from.lineBytes[p],
                  static_cast<std::size_t>(to.lineBytes[p]));
    }
  }
  return cropped;
}

// Four frames of testsrc2 in every format, at a common size and an odd one;
// each converted by our plane functions, with the rows this CPU picks and
// with the reference alone, against FFmpeg's conversion (within 1 per
// channel on 99.5 % of the pixels, and never off by more than 2), and each
// plane against extractplanes (exactly, after the scaling to 8 bits and the
// nearest upsampling to the picture's size).
//
// At an odd size FFmpeg is no reference: it scales a chroma plane of 17 to
// 33 pixels by 17 / 33 rather than by blocks of 2. So the odd frames are
// the corners of FFmpeg's 36 x 20 ones (cropFrame; whole blocks of 4 for
// 4:1:0), against the corner of its picture.
TEST_F(ColorAgainstFfmpeg, EveryFormatInColourAndPlaneByPlane) {
  const struct {
    int width, height;          // the frames tested
    int fileWidth, fileHeight;  // what FFmpeg writes and converts
  } kSizes[] = {{176, 144, 176, 144}, {33, 17, 36, 20}};
  const frames::ColorRowKernel& reference = frames::referenceColorRows();
  const frames::ColorRowKernel& fast = frames::selectColorRows(frames::detectCpuFeatures());
  // Every line its own span on two threads: the pool's cuts at every line.
  common::WorkerPool pool(2);
  const frames::FrameWork work{&pool, 0};
  const std::set<std::string> writable = writableFormats();
  for (const PixelFormat& format : frames::pixelFormats()) {
    EXPECT_TRUE(writable.count(std::string(format.name)) == 1 || twinOf(format) != nullptr)
        << format.name << ": neither written by this ffmpeg nor made from a twin";
  }
  for (const auto& size : kSizes) {
    const std::string tag = std::to_string(size.fileWidth) + "x" + std::to_string(size.fileHeight);
    std::string write =
        "ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -f lavfi -i testsrc2=size=" + tag;
    // One filter thread an output: hundreds of outputs, each with a pool of
    // threads as large as the machine, cost more than they save.
    std::string convert = "ffmpeg -v error -nostdin -y -filter_threads 1";
    std::string outputs;
    int input = 0;
    for (const PixelFormat& format : frames::pixelFormats()) {
      const std::string name(format.name);
      if (writable.count(name) == 0) continue;
      const std::string raw = path(name + "-" + tag + ".raw");
      write += " -map 0 -frames:v " + std::to_string(kFrames) + " -pix_fmt " + name +
               " -f rawvideo '" + raw + "'";
      convert += " -f rawvideo -pix_fmt " + name + " -s " + tag + " -i '" + raw + "'";
      if (name == "yuv422p10le") {
        write += " -map 0 -frames:v " + std::to_string(kFrames) +
                 " -pix_fmt yuv422p10le -c:v v210 -f rawvideo '" + path("v210-" + tag + ".raw") +
                 "'";
      }
      const std::string map = " -map " + std::to_string(input++);
      for (const Conversion& c : conversionsOf(format, size.width, size.height)) {
        outputs += map + " -vf scale=in_color_matrix=" + std::string(c.matrix->name) +
                   ":in_range=" + (c.range == ColorRange::kFull ? "pc" : "tv") +
                   ":flags=neighbor+accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo '" +
                   path(name + "-" + tag + "-" + conversionName(c) + ".rgb") + "'";
      }
      // extractplanes' float planes stay floats: those are left out.
      if ((format.flags & frames::kFloat) == 0) {
        for (const char* plane : {"u", "v", "a"}) {
          if (*plane == 'a' ? (format.flags & frames::kAlpha) == 0 : !hasChroma(format)) continue;
          outputs += map + " -vf extractplanes=" + std::string(plane) + " -f rawvideo '" +
                     path(name + "-" + tag + "-" + plane + ".plane") + "'";
        }
      }
    }
    ASSERT_EQ(run(write), 0) << write;
    ASSERT_EQ(run(convert + outputs), 0) << convert + outputs;

    for (const PixelFormat& format : frames::pixelFormats()) {
      const std::string name(format.name);
      const char* twin = twinOf(format);
      if (writable.count(name) == 0 && twin == nullptr) continue;
      // The file and the conversions of the format, or of its twin.
      const std::string source = twin != nullptr ? twin : name;
      SCOPED_TRACE(name + " " + tag);
      const frames::LayoutResult layout = frameLayout(format, size.width, size.height);
      const frames::LayoutResult fileLayout = frameLayout(format, size.fileWidth, size.fileHeight);
      ASSERT_TRUE(layout);
      ASSERT_TRUE(fileLayout);
      std::vector<unsigned char> file = readWholeFile(path(source + "-" + tag + ".raw"));
      if (name == "v210") {
        file = readWholeFile(path("v210-" + tag + ".raw"));
      } else if (twin != nullptr) {
        file = repack(*frames::findPixelFormat(twin), format, size.fileWidth, size.fileHeight, file,
                      kFrames);
      }
      ASSERT_EQ(static_cast<std::int64_t>(file.size()), kFrames * fileLayout.layout.frameBytes);
      std::vector<std::vector<unsigned char>> clip;
      for (int f = 0; f < kFrames; ++f) {
        clip.push_back(cropFrame(file.data() + f * fileLayout.layout.frameBytes, fileLayout.layout,
                                 layout.layout));
      }
      const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
      const std::size_t filePixels = static_cast<std::size_t>(size.fileWidth) * size.fileHeight;

      for (const Conversion& c : conversionsOf(format, size.width, size.height)) {
        SCOPED_TRACE(conversionName(c));
        // A twin converted with the default conversion stands for the
        // others: the formats made from twins are in kEveryMatrix only
        // where the twin is too.
        const std::vector<unsigned char> theirs =
            readWholeFile(path(source + "-" + tag + "-" + conversionName(c) + ".rgb"));
        if (theirs.empty() && twin != nullptr) continue;
        ASSERT_EQ(theirs.size(), kFrames * 3 * filePixels);
        std::size_t withinOne = 0;
        int worst = 0;
        for (int f = 0; f < kFrames; ++f) {
          const unsigned char* frame = clip[f].data();
          std::vector<unsigned char> ours(3 * pixels);
          std::vector<unsigned char> plain(3 * pixels);
          ASSERT_TRUE(frames::frameToRgb(format, layout.layout, frame, *c.matrix, c.range,
                                         ours.data(), work, fast));
          ASSERT_TRUE(frames::frameToRgb(format, layout.layout, frame, *c.matrix, c.range,
                                         plain.data(), work, reference));
          ASSERT_EQ(ours, plain) << "frame " << f << ": the rows differ from the reference";
          for (std::size_t i = 0; i < pixels; ++i) {
            const std::size_t x = i % size.width;
            const std::size_t y = i / size.width;
            const unsigned char* expected =
                theirs.data() + 3 * (f * filePixels + y * size.fileWidth + x);
            int diff = 0;
            for (int k = 0; k < 3; ++k) {
              diff =
                  std::max(diff, std::abs(ffmpegWidened(format, k, ours[3 * i + k]) - expected[k]));
            }
            withinOne += diff <= 1;
            worst = std::max(worst, diff);
          }
        }
        EXPECT_GE(static_cast<double>(withinOne), kWithinOneShare * kFrames * pixels);
        EXPECT_LE(worst, 2);
        if (std::getenv("COLOR_FFMPEG_SHARES") != nullptr) {
          std::printf("%s %s %s: %.4f within 1, worst %d\n", name.c_str(), tag.c_str(),
                      conversionName(c).c_str(),
                      static_cast<double>(withinOne) / (kFrames * static_cast<double>(pixels)),
                      worst);
        }
      }

      for (const int component : {1, 2, 3}) {
        if (component < 3 ? !hasChroma(format) : (format.flags & frames::kAlpha) == 0) continue;
        // ya8's alpha is its second component.
        const int read = component == 3 ? format.components - 1 : component;
        const bool chroma = frames::isChromaComponent(format, read);
        const int log2W = chroma ? format.log2ChromaWidth : 0;
        const int log2H = chroma ? format.log2ChromaHeight : 0;
        // The planes FFmpeg extracts from its file, rounded up.
        const int chromaWidth = (size.fileWidth + (1 << log2W) - 1) >> log2W;
        const int chromaHeight = (size.fileHeight + (1 << log2H) - 1) >> log2H;
        const char* plane = component == 1 ? "u" : (component == 2 ? "v" : "a");
        SCOPED_TRACE(plane);
        const std::vector<unsigned char> extracted =
            readWholeFile(path(source + "-" + tag + "-" + plane + ".plane"));
        if ((format.flags & frames::kFloat) != 0) continue;
        const frames::ComponentDescriptor& d = format.component[read];
        const int sampleBytes = d.depth > 8 ? 2 : 1;
        const std::size_t planeBytes =
            static_cast<std::size_t>(chromaWidth) * chromaHeight * sampleBytes;
        ASSERT_EQ(extracted.size(), kFrames * planeBytes);
        const PixelFormat& extractedFrom = *frames::findPixelFormat(source);
        const bool bigEndian = (extractedFrom.flags & frames::kBigEndian) != 0;
        // The twin's words as stored (p010's value sits above 6 zero bits).
        const int storedShift = extractedFrom.component[read].shift;
        const unsigned max = (1u << d.depth) - 1;
        for (int f = 0; f < kFrames; ++f) {
          std::vector<unsigned char> ours(pixels);
          ASSERT_TRUE(
              frames::planeToGray(format, layout.layout, clip[f].data(), read, ours.data(), work));
          const unsigned char* samples = extracted.data() + f * planeBytes;
          for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
              const unsigned char* s =
                  samples + ((y >> log2H) * chromaWidth + (x >> log2W)) * sampleBytes;
              // extractplanes copies the words as stored (p010's value
              // sits above 6 zero bits).
              const unsigned word = sampleBytes == 1 ? s[0]
                                    : bigEndian      ? unsigned{s[0]} << 8 | s[1]
                                                     : s[0] | unsigned{s[1]} << 8;
              unsigned v = word >> storedShift;
              // FFmpeg's v210 encoder keeps 0-3 and 1020-1023 out, as SDI does.
              if (format.name == "v210") v = std::clamp(v, 4u, 1019u);
              const unsigned expected = sampleBytes == 1 ? v : (2 * 255 * v + max) / (2 * max);
              // FFmpeg 5.1's extractplanes leaves the last sample of an
              // interleaved component's frame 0 (ya8's alpha).
              const bool lastOfFile = x == size.fileWidth - 1 && y == size.fileHeight - 1;
              if (lastOfFile && expected == 0 && d.step > sampleBytes) continue;
              ASSERT_EQ(ours[static_cast<std::size_t>(y) * size.width + x], expected)
                  << "frame " << f << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

}  // namespace

/*
 * Checks the SSIM code at three levels. First, each row kernel is run beside the plain reference
 * on buffers that end at page ends, with results compared to the bit. Next, whole frames are
 * measured and the text made from them is compared with what an installed ffmpeg writes for the
 * same raw files. Last, frames and runs of frame pairs are measured on pools of different sizes,
 * and hand-built figures are printed to check the text alone. Inputs come from fixed seeds or
 * ffmpeg's test source, and the ffmpeg tests keep their files in a temporary directory of their
 * own.
 */
#include "ssim.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame_work.h"
#include "guarded_bytes.h"
#include "pixel_formats.h"
#include "psnr.h"
#include "rows/gray_row.h"
#include "rows/ssim_row.h"
#include "worker_pool.h"

namespace frames {
// GoogleTest finds this through argument-dependent lookup, so it has to stand in the kernel's own
// namespace. Without it a failing parameter would be printed as raw bytes instead of by name.
void PrintTo(const SsimRowKernel& kernel, std::ostream* out) { *out << kernel.name; }
}  // namespace frames

namespace {

using frames::PixelFormat;
using frames::SsimRowKernel;
using frames::SsimSums16;
using frames::SsimSums8;

// Block counts around each SIMD step (4 and 8 blocks) and a 1080p line's.
std::vector<int> testBlocks() {
  std::vector<int> blocks;
  // 0 and 1 are included on purpose: with fewer than two blocks there is no window, so the rows
  // must cope with having nothing to sum.
  for (int n = 0; n <= 41; ++n) blocks.push_back(n);
  // A line of 1920 samples is 1920 / 4 = 480 blocks, tried here with one block less and one more.
  for (int n : {63, 64, 65, 479, 480, 481, 1025}) blocks.push_back(n);
  return blocks;
}

// `count` sums of one kind, each array ending at a page end.
template <typename T>
struct GuardedSums {
  // The sizes are whole multiples of sizeof(T), so arrays that end at a page end also start at an
  // address aligned for T, and the casts in sums() give usable pointers.
  explicit GuardedSums(std::size_t count)
      : s1(count * sizeof(T)),
        s2(count * sizeof(T)),
        ss(count * sizeof(T)),
        s12(count * sizeof(T)) {}
  // Hands out bare pointers into the four buffers, so the result is valid only as long as this
  // object lives. The method is const, yet the sums can be written through what it returns; the
  // rows under test fill them that way.
  frames::SsimBlockSums<T> sums() const {
    return {reinterpret_cast<T*>(s1.data()), reinterpret_cast<T*>(s2.data()),
            reinterpret_cast<T*>(ss.data()), reinterpret_cast<T*>(s12.data())};
  }
  GuardedBytes s1, s2, ss, s12;
};

// Joins the four arrays in the order s1, s2, ss, s12, so one vector comparison covers them all.
// When it fails, element i of the output belongs to array i / count, at block i % count.
template <typename T>
std::vector<T> flat(const frames::SsimBlockSums<T>& sums, std::size_t count) {
  std::vector<T> out;
  for (const T* p : {sums.s1, sums.s2, sums.ss, sums.s12}) out.insert(out.end(), p, p + count);
  return out;
}

// Four lines of `blocks` blocks, `bytes` a sample, a few bytes of padding
// after each (an odd stride), the last line ending at a page end.
struct BlockLines {
  // The last line has no padding, hence three strides and one bare line: 2 blocks of 1 byte give a
  // stride of 11 and 3 * 11 + 8 = 41 bytes. With 2-byte samples the stride is still odd, so
  // successive lines alternate between even and odd addresses and a row cannot count on aligned
  // words.
  BlockLines(int blocks, int bytes)
      : stride(4 * blocks * bytes + 3),
        a(static_cast<std::size_t>(3 * stride + 4 * blocks * bytes)),
        b(a.size()) {}
  // Must stay declared before a and b: members are initialised in declaration order, and the
  // buffer sizes are computed from it.
  std::ptrdiff_t stride;
  GuardedBytes a, b;
};

// The sample patterns that fill() can write; their numeric values appear in the failure traces.
enum class Samples { kRandom, kExtreme, kOpposite };

// Writes whole buffers, padding included, so a row that strays into the padding picks up values
// that can change its sums. Only kRandom draws from the generator, one number for each byte of a
// and of b, so the other kinds leave its state alone.
void fill(const BlockLines& lines, Samples kind, std::mt19937* random) {
  for (std::size_t i = 0; i < lines.a.size(); ++i) {
    switch (kind) {
      case Samples::kRandom:
        lines.a.data()[i] = static_cast<unsigned char>((*random)());
        lines.b.data()[i] = static_cast<unsigned char>((*random)());
        break;
      case Samples::kExtreme:  // every sum at its largest
        lines.a.data()[i] = 0xff;
        lines.b.data()[i] = 0xff;
        break;
      case Samples::kOpposite:  // the largest differences
        lines.a.data()[i] = 0xff;
        lines.b.data()[i] = 0;
        break;
    }
  }
}

// Runs each test below once for every row set in the kernel table, passed in as the parameter.
class SsimRowTest : public ::testing::TestWithParam<SsimRowKernel> {
 protected:
  // A feature bit that the kernel needs and the CPU lacks leaves the masked value non-zero.
  // Skipping in SetUp keeps the test body from running, where the missing instructions would kill
  // the whole test program.
  void SetUp() override {
    if ((GetParam().needs & ~frames::detectCpuFeatures()) != 0) {
      GTEST_SKIP() << "this CPU cannot run it";
    }
  }
};

// Block sums, then the window sums over them, against the reference's, bit
// for bit, for random, extreme and opposite samples, with the high bits the
// mask drops.
TEST_P(SsimRowTest, EightBitRowsMatchTheReference) {
  const frames::SsimRows& rows = GetParam().rows;
  // The seed is fixed, so a failure comes back with the same samples on the next run.
  std::mt19937 random(5);
  for (const Samples kind : {Samples::kRandom, Samples::kExtreme, Samples::kOpposite}) {
    for (const int blocks : testBlocks()) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, kind " +
                   std::to_string(static_cast<int>(kind)));
      const std::size_t n = static_cast<std::size_t>(blocks);
      BlockLines top(blocks, 1);
      BlockLines bottom(blocks, 1);
      fill(top, kind, &random);
      fill(bottom, kind, &random);
      // The fast and the reference rows write to separate arrays, so neither can hide a sum that
      // the other left unwritten.
      GuardedSums<std::int32_t> fastTop(n), fastBottom(n), refTop(n), refBottom(n);
      rows.blocks8(top.a.data(), top.b.data(), top.stride, blocks, fastTop.sums());
      rows.blocks8(bottom.a.data(), bottom.b.data(), bottom.stride, blocks, fastBottom.sums());
      frames::ssimBlocks8Reference(top.a.data(), top.b.data(), top.stride, blocks, refTop.sums());
      frames::ssimBlocks8Reference(bottom.a.data(), bottom.b.data(), bottom.stride, blocks,
                                   refBottom.sums());
      // ASSERT rather than EXPECT: the first mismatch ends the test, with the trace naming its
      // block count and kind, instead of repeating for all later sizes.
      ASSERT_EQ(flat(fastTop.sums(), n), flat(refTop.sums(), n));
      ASSERT_EQ(flat(fastBottom.sums(), n), flat(refBottom.sums(), n));
      // A window spans two neighbouring blocks, so n blocks hold n - 1 windows; the case of 0
      // blocks must give 0 and not -1.
      const std::ptrdiff_t windows = blocks > 0 ? blocks - 1 : 0;
      // Both window rows read the reference's block sums, so a difference here comes from the
      // window arithmetic and not from the block stage.
      const double fast = rows.windows8(refTop.sums(), refBottom.sums(), windows);
      const double reference =
          frames::ssimWindows8Reference(refTop.sums(), refBottom.sums(), windows);
      // Comparing bytes is stricter than ==: it tells 0.0 from -0.0 and accepts a NaN only if it
      // has the same bits.
      ASSERT_EQ(std::memcmp(&fast, &reference, sizeof fast), 0) << fast << " " << reference;
    }
  }
}

// Windows whose SSIM is within 1e-6 of 0 (sums no picture has, but that the
// formula takes): the vector rows' lanes cannot add them exactly, and the
// row must still be the reference's.
TEST_P(SsimRowTest, EightBitWindowsNearZeroMatchTheReference) {
  const frames::SsimRows& rows = GetParam().rows;
  std::mt19937 random(9);
  for (const int blocks : testBlocks()) {
    // Without two blocks there is no window to place, and the n - 1 used as a divisor below would
    // be 0 for one block.
    if (blocks < 2) continue;
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    const std::size_t n = static_cast<std::size_t>(blocks);
    BlockLines lines(blocks, 1);
    fill(lines, Samples::kRandom, &random);
    GuardedSums<std::int32_t> top(n), bottom(n);
    // Top and bottom start from the same lines; the random sums only supply ordinary windows
    // around the one that is overwritten below.
    frames::ssimBlocks8Reference(lines.a.data(), lines.b.data(), lines.stride, blocks, top.sums());
    frames::ssimBlocks8Reference(lines.a.data(), lines.b.data(), lines.stride, blocks,
                                 bottom.sums());
    // Window k's sums (29, 1, 8e6, -1843) make 2 x covar + c2 = 1: its SSIM
    // is 7e-10, smaller than any width's lanes take.
    const std::size_t k = static_cast<std::size_t>(random() % (n - 1));
    // One row per block of the window, as s1, s2, ss, s12. They add up to the window's totals: 8 +
    // 7 + 7 + 7 = 29, 1 + 0 + 0 + 0 = 1, 4 * 2000000 = 8000000 and 3 * -461 - 460 = -1843.
    const std::int32_t parts[4][4] = {
        {8, 1, 2000000, -461}, {7, 0, 2000000, -461}, {7, 0, 2000000, -461}, {7, 0, 2000000, -460}};
    // Pairs with p & 1 below: p = 0 and 1 write blocks k and k + 1 of the top row, p = 2 and 3 the
    // same two of the bottom row. As k is at most n - 2, k + 1 stays inside the arrays.
    // Neighbouring windows share these blocks and change too, which does no harm because both rows
    // read the same sums.
    const SsimSums8 at[4] = {top.sums(), top.sums(), bottom.sums(), bottom.sums()};
    for (int p = 0; p < 4; ++p) {
      const std::size_t z = k + static_cast<std::size_t>(p & 1);
      at[p].s1[z] = parts[p][0];
      at[p].s2[z] = parts[p][1];
      at[p].ss[z] = parts[p][2];
      at[p].s12[z] = parts[p][3];
    }
    // Checks the premise of the test from the totals alone: the term must be tiny but not zero. If
    // the formula or its constants changed, these asserts would fail instead of letting the test
    // go on without its special case.
    const float term = frames::ssimWindow8(29, 1, 8000000, -1843);
    ASSERT_LT(std::fabs(term), 3e-9f);
    ASSERT_NE(term, 0.0f);
    // No guard against a negative count is needed here, since blocks is at least 2.
    const double fast = rows.windows8(top.sums(), bottom.sums(), blocks - 1);
    const double reference = frames::ssimWindows8Reference(top.sums(), bottom.sums(), blocks - 1);
    ASSERT_EQ(std::memcmp(&fast, &reference, sizeof fast), 0) << fast << " " << reference;
  }
}

// The same two stages as the 8-bit test, for 2-byte samples under a mask. The sums are 64-bit
// because sixteen products of 65535 * 65535 come to about 6.9e10, far past 32 bits. The window sum
// is a float here, not a double, so both results are held as float before their bytes are
// compared.
TEST_P(SsimRowTest, SixteenBitRowsMatchTheReference) {
  const frames::SsimRows& rows = GetParam().rows;
  std::mt19937 random(7);
  // 0xffff keeps whole words, 0x3ff only the low ten bits. The random and 0xff bytes set bits
  // above those ten, so a row that forgot the mask would give other sums than the reference.
  for (const unsigned mask : {0xffffu, 0x3ffu}) {
    // The largest sample the mask lets through, 65535 or 1023, is handed to the window rows as the
    // peak value.
    const int max = static_cast<int>(mask);
    for (const Samples kind : {Samples::kRandom, Samples::kExtreme, Samples::kOpposite}) {
      for (const int blocks : testBlocks()) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks, mask " + std::to_string(mask) + ", kind " +
                     std::to_string(static_cast<int>(kind)));
        const std::size_t n = static_cast<std::size_t>(blocks);
        BlockLines top(blocks, 2);
        BlockLines bottom(blocks, 2);
        fill(top, kind, &random);
        fill(bottom, kind, &random);
        GuardedSums<std::int64_t> fastTop(n), fastBottom(n), refTop(n), refBottom(n);
        rows.blocks16(top.a.data(), top.b.data(), top.stride, blocks, mask, fastTop.sums());
        rows.blocks16(bottom.a.data(), bottom.b.data(), bottom.stride, blocks, mask,
                      fastBottom.sums());
        frames::ssimBlocks16Reference(top.a.data(), top.b.data(), top.stride, blocks, mask,
                                      refTop.sums());
        frames::ssimBlocks16Reference(bottom.a.data(), bottom.b.data(), bottom.stride, blocks, mask,
                                      refBottom.sums());
        ASSERT_EQ(flat(fastTop.sums(), n), flat(refTop.sums(), n));
        ASSERT_EQ(flat(fastBottom.sums(), n), flat(refBottom.sums(), n));
        const std::ptrdiff_t windows = blocks > 0 ? blocks - 1 : 0;
        const float fast = rows.windows16(refTop.sums(), refBottom.sums(), windows, max);
        const float reference =
            frames::ssimWindows16Reference(refTop.sums(), refBottom.sums(), windows, max);
        ASSERT_EQ(std::memcmp(&fast, &reference, sizeof fast), 0) << fast << " " << reference;
      }
    }
  }
}

// The kernel's name becomes the suffix of the test name, so names in the table must be unique and
// made only of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(EveryKernel, SsimRowTest, ::testing::ValuesIn(frames::kSsimRowKernels),
                         [](const ::testing::TestParamInfo<SsimRowKernel>& info) {
                           return std::string(info.param.name);
                         });

// FFmpeg's planar RGB as its descriptor lays it out (G, B, R in planes 0, 1,
// 2), for the filter's RGB arithmetic: the frame layer's table has packed RGB.
constexpr PixelFormat kGbrp{"gbrp",
                            3,
                            0,
                            0,
                            frames::kPlanar | frames::kRgb,
                            {{{2, 1, 0, 0, 8}, {0, 1, 0, 0, 8}, {1, 1, 0, 0, 8}}}};

// Looks a format up in the table, except for gbrp, which is served from the constant above. An
// unknown name records a failure and still returns kGbrp, because a function that returns a
// reference cannot use the ASSERT macros and the caller needs a valid object to go on with.
const PixelFormat& formatNamed(const std::string& name) {
  if (name == "gbrp") return kGbrp;
  const PixelFormat* format = frames::findPixelFormat(name);
  if (format == nullptr) {
    ADD_FAILURE() << "no format " << name;
    return kGbrp;
  }
  return *format;
}

// What each format is measured as, or why not.
TEST(SsimScale, TakesWhatTheFilterReachesByMovingSamples) {
  // In rows with measured false, letters and depth are blank fillers: the loop moves on before it
  // reads them.
  const struct {
    const char* format;
    bool measured;
    const char* letters;
    int depth;
  } kCases[] = {
      {"yuv420p", true, "YUV", 8},
      {"yuv410p", true, "YUV", 8},
      {"yuv440p", true, "YUV", 8},
      {"yuv420p10le", true, "YUV", 10},
      {"yuv422p12le", true, "YUV", 12},
      {"yuv444p16be", true, "YUV", 16},
      {"gray", true, "Y", 8},
      {"gray14le", true, "Y", 14},
      {"gbrp", true, "RGB", 8},
      {"rgb24", true, "RGB", 8},
      {"nv12", true, "YUV", 8},
      {"yuyv422", true, "YUV", 8},
      {"p010le", true, "YUV", 16},
      {"p016le", true, "YUV", 16},
      // FFmpeg rescales these to 16 bits, or resamples the chroma, first.
      {"yuv420p10be", false, "", 0},
      {"gray12be", false, "", 0},
      {"yuv440p10le", false, "", 0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.format);
    const PixelFormat& format = formatNamed(row.format);
    const frames::SsimScale scale = frames::ssimScale(format, 64, 48);
    ASSERT_EQ(static_cast<bool>(scale), row.measured);
    // A refusal must carry both the right status and a message that names the format, since that
    // text is what tells a user which input was turned down.
    if (!row.measured) {
      EXPECT_EQ(scale.status, frames::SsimStatus::kUnsupportedFormat);
      EXPECT_NE(
          frames::ssimProblem(format, scale).find("not supported for " + std::string(row.format)),
          std::string::npos);
      continue;
    }
    // The string is built from an explicit length, components, so the check does not depend on a
    // terminating zero after the letters.
    EXPECT_EQ(std::string(scale.letter.data(), static_cast<std::size_t>(scale.components)),
              row.letters);
    EXPECT_EQ(scale.depth, row.depth);
  }
  // The format is one that is measured above, so only the zero width can cause this status.
  EXPECT_EQ(frames::ssimScale(formatNamed("yuv420p"), 0, 48).status, frames::SsimStatus::kBadSize);
}

// std::system returns a wait status, not an exit code, so it is unpacked here. A command ended by
// a signal gives -1, which no exit code equals, so comparisons with 0 treat it as a failure.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the exact text "true" counts; an unset variable or a value such as "1" means a local run.
bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Reads the file unchanged, in binary mode. A file that cannot be opened gives an empty string and
// no error, so a missing file shows up in the caller's comparison.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<unsigned char> readBytes(const std::string& path) {
  const std::string text = readText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

// The summary FFmpeg logs, without its "[Parsed_ssim_0 @ 0x...] " prefix.
std::string summaryOf(const std::string& log) {
  // For "[p] SSIM Y:1\n" the match is at 2 and the newline at 12, so substr(4, 8) returns "SSIM
  // Y:1". A log without the marker gives an empty string, and a last line without a newline is
  // taken to the end.
  const std::size_t at = log.find("] SSIM ");
  if (at == std::string::npos) return "";
  const std::size_t end = log.find('\n', at);
  return log.substr(at + 2, end == std::string::npos ? std::string::npos : end - (at + 2));
}

// Gives each test a fresh directory and makes sure ffmpeg can be run before the body starts.
class SsimAgainstFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell("command -v ffmpeg >/dev/null 2>&1") != 0) {
      // Under CI a missing ffmpeg is a failure, because a skip there would quietly drop the whole
      // comparison.
      if (inCi()) GTEST_FAIL() << "ffmpeg is missing under CI (scripts/install-deps)";
      GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps)";
    }
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/ssim_ffmpeg_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // GoogleTest calls this even when SetUp skipped or failed. dir_ is set only once the directory
  // exists, so an empty value means there is nothing to remove.
  void TearDown() override {
    if (!dir_.empty()) shell("rm -rf '" + dir_ + "'");
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Our stats lines and summary against FFmpeg's plain C path (-cpuflags 0),
// byte for byte. The reference is testsrc; the other file a noisy copy, an
// x264 encode, the reference itself, or a shorter noisy copy (measured with
// shortest=1, as the common frames are). 176x144's chroma is 21 windows
// across, where FFmpeg 5.1's x86 path goes wrong, and 33x17 and 8x8 have
// planes too small for a window or for any.
TEST_F(SsimAgainstFfmpeg, StatsLinesAndSummaryAreFfmpegs) {
  const struct {
    const char* format;
    int width, height;
    const char* other;  // "noise", "x264", "same", "short"
  } kCases[] = {
      {"yuv420p", 176, 144, "noise"},   {"yuv420p", 176, 144, "x264"},
      {"yuv420p10le", 96, 80, "noise"}, {"yuv444p", 64, 64, "noise"},
      {"gray", 80, 60, "noise"},        {"yuv420p", 64, 48, "same"},
      {"yuv420p", 64, 48, "short"},     {"yuv420p", 33, 17, "noise"},
      {"yuv420p", 8, 8, "noise"},       {"yuv422p12le", 72, 40, "noise"},
      {"yuv444p16le", 40, 40, "noise"}, {"gray10le", 44, 36, "noise"},
      {"yuv410p", 68, 52, "noise"},     {"gbrp", 48, 40, "noise"},
      {"rgb24", 48, 40, "noise"},       {"nv12", 64, 48, "noise"},
      {"yuyv422", 64, 48, "noise"},     {"p010le", 64, 48, "noise"},
      {"yuv444p16be", 40, 40, "noise"}, {"gray16be", 40, 36, "noise"},
  };
  constexpr int kFrames = 5;
  common::WorkerPool pool(3);
  const frames::FrameWork work{&pool, 0};
  for (const auto& row : kCases) {
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    const std::string name = std::string(row.format) + "-" + size + "-" + row.other;
    SCOPED_TRACE(name);
    const PixelFormat& format = formatNamed(row.format);
    const std::string a = path(name + ".a");
    const std::string b = path(name + ".b");
    // The command is left without an output, so each use below can append its own filter, encoder
    // and file.
    const std::string source = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + size +
                               ":rate=25 -frames:v " + std::to_string(kFrames);
    // Raw video has no headers: frames lie back to back, which lets the loop below find frame i at
    // i * frameBytes.
    const std::string raw = " -pix_fmt " + std::string(row.format) + " -f rawvideo ";
    ASSERT_EQ(shell(source + raw + "'" + a + "'"), 0);
    const std::string other = row.other;
    if (other == "same") {
      ASSERT_EQ(shell("cp '" + a + "' '" + b + "'"), 0);
    } else if (other == "x264") {
      // The encode is decoded again to raw frames in the row's format, so that b has the same
      // layout as a and differs only by the coding loss.
      ASSERT_EQ(shell(source + " -c:v libx264 -crf 40 -f h264 '" + b + ".h264'"), 0);
      ASSERT_EQ(shell("ffmpeg -v error -nostdin -y -i '" + b + ".h264'" + raw + "'" + b + "'"), 0);
    } else {
      // This second -frames:v comes after the one in source and overrides it, so the short file
      // holds 3 frames instead of 5.
      const std::string frames = other == "short" ? " -frames:v 3" : "";
      ASSERT_EQ(shell(source + " -vf noise=alls=30:allf=t" + frames + raw + "'" + b + "'"), 0);
    }
    // Size and pixel format are repeated before each input because a raw file cannot tell ffmpeg
    // either of them.
    const std::string input = " -f rawvideo -pix_fmt " + std::string(row.format) + " -s " + size;
    const std::string stats = path(name + ".stats");
    const std::string log = path(name + ".log");
    // Unlike the commands above, this one leaves the log level alone: the summary is logged at
    // info level, which "-v error" would suppress. ffmpeg logs to stderr, hence the redirection to
    // the log file.
    const std::string measure = "ffmpeg -nostdin -cpuflags 0" + input + " -i '" + a + "'" + input +
                                " -i '" + b + "' -lavfi ssim=stats_file='" + stats + "'" +
                                (other == "short" ? ":shortest=1" : "") + " -f null - 2>'" + log +
                                "'";
    ASSERT_EQ(shell(measure), 0) << readText(log);

    const frames::LayoutResult layout = frames::frameLayout(format, row.width, row.height);
    ASSERT_TRUE(layout);
    const frames::SsimScale scale = frames::ssimScale(format, row.width, row.height);
    ASSERT_TRUE(scale) << frames::ssimProblem(format, scale);
    const std::vector<unsigned char> fileA = readBytes(a);
    const std::vector<unsigned char> fileB = readBytes(b);
    const std::size_t frameBytes = static_cast<std::size_t>(layout.layout.frameBytes);
    // Counts the frames that both files have. The local name hides the namespace for plain uses
    // only; in frames:: the lookup considers just namespaces and types, so the calls below still
    // resolve.
    const std::size_t frames = std::min(fileA.size(), fileB.size()) / frameBytes;
    ASSERT_EQ(frames, other == "short" ? 3u : static_cast<std::size_t>(kFrames));
    std::string lines;
    frames::SsimTotals totals;
    for (std::size_t i = 0; i < frames; ++i) {
      const frames::FrameSsim frame =
          frames::frameSsim(format, scale, layout.layout, fileA.data() + i * frameBytes,
                            fileB.data() + i * frameBytes, work);
      totals.add(frame);
      // FFmpeg numbers frames from 1, so the index is shifted by one.
      lines += frames::ssimStatsLine(i + 1, scale, frame);
    }
    EXPECT_EQ(lines, readText(stats));
    // summaryOf cuts the line before its newline, which our summary line includes, so it is put
    // back for the comparison.
    EXPECT_EQ(frames::ssimSummaryLine(scale, totals), summaryOf(readText(log)) + "\n");
  }
}

// The figures of a frame do not change with the pool's threads or the
// smallest span, and the rows this CPU picks give the reference's figures
// (the SIMD rows are the reference's to the bit).
TEST(FrameSsim, TheSameOnEveryPool) {
  const PixelFormat& format = *frames::findPixelFormat("yuv420p");
  // 483 x 271 is no multiple of 4 either way, so the last samples of a line and the last lines
  // fill no whole block.
  const int width = 1920 / 4 + 3;
  const int height = 270 + 1;
  const frames::LayoutResult layout = frames::frameLayout(format, width, height);
  ASSERT_TRUE(layout);
  const frames::SsimScale scale = frames::ssimScale(format, width, height);
  std::vector<unsigned char> a(static_cast<std::size_t>(layout.layout.frameBytes));
  std::vector<unsigned char> b(a.size());
  std::mt19937 random(3);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    // Adds 0 to 23 to each byte and wraps at 256, so a few samples jump from bright to dark while
    // most stay close.
    b[i] = static_cast<unsigned char>(a[i] + random() % 24);
  }
  common::WorkerPool one(1);
  const frames::FrameSsim expected = frames::frameSsim(format, scale, layout.layout, a.data(),
                                                       b.data(), frames::FrameWork{&one, 0});
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    common::WorkerPool pool(threads);
    const frames::FrameSsim got = frames::frameSsim(format, scale, layout.layout, a.data(),
                                                    b.data(), frames::FrameWork{&pool, 0});
    EXPECT_EQ(frames::ssimStatsLine(1, scale, got), frames::ssimStatsLine(1, scale, expected));
    // The text above is rounded to a few digits; these compare the doubles exactly, so a different
    // order of adding up would show.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got.ssim[c], expected.ssim[c]);
    EXPECT_EQ(got.all, expected.all);
  }
}

// A run of pairs measured in one job, with their squared errors summed on
// the way, gives each pair's frameSsim and frameSquaredErrors exactly, on
// every pool: formats whose components share a plane (nv12, yuyv422), deep
// and masked words (p010le), sizes off the 4-pixel grid, a plane of one
// window row, and a plane without a window (whose lines the errors still
// count).
TEST(FrameSsim, ARunOfPairsIsEachPairsFigures) {
  struct Row {
    const char* format;
    int width;
    int height;
  };
  // The last two rows are the edge cases in height: 8 lines make two block rows and so one window
  // row, while 7 lines make one block row and no window.
  const Row rows[] = {{"yuv420p", 1920 / 4 + 3, 270 + 1},
                      {"nv12", 98, 70},
                      {"yuyv422", 66, 35},
                      {"yuv420p10le", 130, 51},
                      {"p010le", 64, 36},
                      {"gray", 37, 8},
                      {"yuv444p", 20, 7}};
  constexpr std::size_t kPairs = 5;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + std::to_string(row.width) + "x" +
                 std::to_string(row.height));
    const PixelFormat& format = formatNamed(row.format);
    const frames::LayoutResult layout = frames::frameLayout(format, row.width, row.height);
    ASSERT_TRUE(layout);
    const frames::SsimScale scale = frames::ssimScale(format, row.width, row.height);
    ASSERT_TRUE(scale) << frames::ssimProblem(format, scale);
    const std::size_t frameBytes = static_cast<std::size_t>(layout.layout.frameBytes);
    std::vector<unsigned char> a(kPairs * frameBytes);
    std::vector<unsigned char> b(a.size());
    std::mt19937 random(11);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The index runs on across all five frames, so the pairs differ and a result stored under
      // the wrong pair is noticed.
      a[i] = static_cast<unsigned char>(i * 5 + (i >> 7));
      b[i] = static_cast<unsigned char>(a[i] + random() % 40);
    }
    std::vector<const unsigned char*> pa;
    std::vector<const unsigned char*> pb;
    for (std::size_t k = 0; k < kPairs; ++k) {
      pa.push_back(a.data() + k * frameBytes);
      pb.push_back(b.data() + k * frameBytes);
    }
    // The expected figures come from a separate single-thread pool, one pair at a time, whatever
    // pool the run itself uses.
    common::WorkerPool one(1);
    const frames::FrameWork alone{&one, 0};
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      common::WorkerPool pool(threads);
      const frames::FrameWork work{&pool, 0};
      // Sized before the call, since framesSsim writes its results through the plain pointers it
      // is given.
      std::vector<frames::FrameSsim> ssim(kPairs);
      std::vector<frames::FrameSsim> ssimAlone(kPairs);
      std::vector<frames::FrameErrors> errors(kPairs);
      frames::framesSsim(format, scale, layout.layout, row.width, row.height, pa.data(), pb.data(),
                         kPairs, work, ssim.data(), errors.data());
      // The same run with a null errors pointer: leaving the squared errors out must not alter the
      // SSIM figures.
      frames::framesSsim(format, scale, layout.layout, row.width, row.height, pa.data(), pb.data(),
                         kPairs, work, ssimAlone.data(), nullptr);
      for (std::size_t k = 0; k < kPairs; ++k) {
        SCOPED_TRACE("pair " + std::to_string(k));
        const frames::FrameSsim expected =
            frames::frameSsim(format, scale, layout.layout, pa[k], pb[k], alone);
        const frames::FrameErrors expectedErrors = frames::frameSquaredErrors(
            format, layout.layout, row.width, row.height, pa[k], pb[k], alone);
        for (const frames::FrameSsim* got : {&ssim[k], &ssimAlone[k]}) {
          EXPECT_EQ(frames::ssimStatsLine(k + 1, scale, *got),
                    frames::ssimStatsLine(k + 1, scale, expected));
          for (int c = 0; c < scale.components; ++c) {
            // Bytes are compared because the yuv444p row has no window and its figures are NaN,
            // which == would call unequal even to itself.
            EXPECT_EQ(std::memcmp(&got->ssim[c], &expected.ssim[c], sizeof(double)), 0) << c;
          }
          EXPECT_EQ(std::memcmp(&got->all, &expected.all, sizeof(double)), 0);
        }
        EXPECT_EQ(errors[k].sum, expectedErrors.sum);
      }
    }
  }
}

// The text of the figures FFmpeg's filter can reach: a plane too small for
// a window (0 / 0, "-nan", whose dB is "inf"), identical frames ("inf"),
// and no frame at all (no summary).
TEST(SsimText, NanInfAndNoFrames) {
  const PixelFormat& format = *frames::findPixelFormat("yuv420p");
  // At 8 x 8 the 4:2:0 chroma planes are 4 x 4, a single block, so this is a size where the NaN
  // below really occurs. The frame's figures are filled in by hand, as only the text is under
  // test.
  const frames::SsimScale scale = frames::ssimScale(format, 8, 8);
  frames::FrameSsim frame;
  frame.components = 3;
  // The sign is part of the case: 0.0 / 0.0 on x86 gives a NaN with its sign bit set, which is
  // printed as "-nan".
  frame.ssim = {0.5, -std::numeric_limits<double>::quiet_NaN(), 1.0};
  frame.all = -std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(frames::ssimStatsLine(7, scale, frame),
            "n:7 Y:0.500000 U:-nan V:1.000000 All:-nan (inf)\n");
  frames::SsimTotals totals;
  EXPECT_EQ(frames::ssimSummaryLine(scale, totals), "");
  frame.ssim = {1.0, 1.0, 1.0};
  frame.all = 1.0;
  // Two equal frames are added, so a total that was not divided by the frame count would print
  // 2.000000 instead of 1.000000.
  totals.add(frame);
  totals.add(frame);
  EXPECT_EQ(frames::ssimSummaryLine(scale, totals),
            "SSIM Y:1.000000 (inf) U:1.000000 (inf) V:1.000000 (inf) All:1.000000 (inf)\n");
}

}  // namespace

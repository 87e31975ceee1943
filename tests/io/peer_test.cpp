// Cross-checks with real peer tools: netpbm and ImageMagick for PPM, numpy for
// text matrices, and the io-driver program. A test is skipped only when its
// tool is missing, and never under CI=true.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io_stuff.h"
#include "test_files.h"

namespace {

using ::testing::ExitedWithCode;

// Debian's numpy lives with the system interpreter.
constexpr char kPython[] = "/usr/bin/python3";

// Gives the exit status of a shell command, or -1 when the shell did not exit normally, a value no
// test here expects. For a pipeline the status is that of its last command.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The name goes into the shell unquoted, so it must be a plain word. `command -v` is built into
// the shell and fails for a name it cannot find.
bool haveTool(const std::string& name) {
  return run("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Importing numpy, rather than looking for its files, makes an installation that cannot be loaded
// count as missing.
bool haveNumpy() { return run(std::string(kPython) + " -c 'import numpy' >/dev/null 2>&1") == 0; }

// Under CI the peers are installed (scripts/install-deps), so a missing one
// fails the test instead of skipping it.
bool inCi() {
  // An unset CI, or a value such as "1", counts as a local run.
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// This has to be a macro: GTEST_FAIL and GTEST_SKIP return from the function they stand in, so
// inside a helper they would end the helper and let the test run on. For the same reason it fits
// only functions returning void.
#define SKIP_WITHOUT(have, what)                                                       \
  if (!(have)) {                                                                       \
    if (inCi()) GTEST_FAIL() << what << " is missing under CI (scripts/install-deps)"; \
    GTEST_SKIP() << what << " is not installed (scripts/install-deps)";                \
  }
#define REQUIRE_TOOL(name) SKIP_WITHOUT(haveTool(name), name)

// The samples of a plain (P3) PPM as netpbm's pnmtoplainpnm prints it.
struct PlainImage {
  // The zeros remain if parsing stops early, so a later check against 255 or a real size fails
  // instead of reading an indeterminate value.
  int width = 0, height = 0, maxval = 0;
  std::vector<unsigned char> samples;
};

PlainImage parsePlain(const std::string& text) {
  std::istringstream in(text);
  std::string magic;
  PlainImage image;
  in >> magic >> image.width >> image.height >> image.maxval;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  EXPECT_EQ(magic, "P3");
  // Samples are read as int, since extracting into an unsigned char would take one character: "16"
  // must become 16, not '1' and '6'. The narrowing keeps the low eight bits, so callers check that
  // maxval is 255.
  int sample;
  while (in >> sample) image.samples.push_back(static_cast<unsigned char>(sample));
  return image;
}

std::vector<unsigned char> bytesOf(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

class PeerTest : public TempDirTest {
 protected:
  // The path in single quotes for the shell, which holds as long as the path itself contains no
  // single quote.
  std::string q(const std::string& name) const { return "'" + path(name) + "'"; }
};

TEST_F(PeerTest, NetpbmImagesReadEqual) {
  REQUIRE_TOOL("ppmmake");
  REQUIRE_TOOL("pnmtoplainpnm");
  const std::string makers[] = {
      "ppmmake rgb:10/20/30 7 5", "pgmramp -diagonal 33 17 | pgmtoppm rgb:ff/80/40",
      "ppmpat -g2 -randomseed=3 16 9",
      "ppmmake rgb:0a/20/0a 1 1",  // raster starts with a line end and a space
  };
  for (const std::string& maker : makers) {
    SCOPED_TRACE(maker);
    // The output name is reused, so a failed command must stop the test here. Otherwise the
    // comparison could run on the previous maker's image.
    ASSERT_EQ(run(maker + " > " + q("a.ppm") + " 2>/dev/null"), 0);
    ASSERT_EQ(run("pnmtoplainpnm " + q("a.ppm") + " > " + q("a.txt")), 0);
    PlainImage plain = parsePlain(readFile(path("a.txt")));
    ASSERT_EQ(plain.maxval, 255);

    // ReadPPM returns the samples without the size, so width and height are checked through
    // ReadHeader on a separate stream.
    std::FILE* stream = std::fopen(path("a.ppm").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int width = 0, height = 0;
    ReadHeader(stream, &width, &height);
    std::fclose(stream);
    EXPECT_EQ(width, plain.width);
    EXPECT_EQ(height, plain.height);
    // Comparing vectors compares their lengths too, so a missing or surplus sample fails.
    EXPECT_EQ(ReadPPM(path("a.ppm")), plain.samples);
  }
}

TEST_F(PeerTest, NetpbmDeepImagesRefused) {
  REQUIRE_TOOL("pnmdepth");
  // Maxval 15 still uses one byte per sample and 65535 uses two. Refusing both shows that the
  // check is on maxval itself, not on the sample width.
  for (const char* depth : {"15", "65535"}) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(run(std::string("ppmmake red 3 2 | pnmdepth ") + depth + " > " + q("d.ppm")), 0);
    // The call runs in a child process, so its exit does not end the test program. Eq compares the
    // child's whole stderr, so even an added newline would fail.
    EXPECT_EXIT(ReadPPM(path("d.ppm")), ExitedWithCode(1),
                ::testing::Eq("image is not true-color (24 bit); read failed"));
  }
}

TEST_F(PeerTest, ImageMagickImagesReadEqual) {
  REQUIRE_TOOL("convert");
  const std::string images[] = {
      "-size 7x5 gradient:red-blue",
      "-size 31x3 plasma:fractal -seed 4",
      // ImageMagick writes a comment as "#" lines straight after the magic.
      "-size 4x3 xc:orange -set comment 'two\nlines'",
  };
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    // The "ppm:" prefix sets the output format whatever the file name says, and "-depth 8" asks
    // for one byte per sample.
    ASSERT_EQ(run("convert " + image + " -depth 8 ppm:" + q("a.ppm")), 0);
    // The expected samples are decoded from the file just written, not generated anew, so the
    // comparison does not depend on the plasma image being repeatable. "rgb:" is the bare samples
    // without a header.
    ASSERT_EQ(run("convert " + q("a.ppm") + " -depth 8 rgb:" + q("a.rgb")), 0);
    EXPECT_EQ(ReadPPM(path("a.ppm")), bytesOf(readFile(path("a.rgb"))));
  }
}

TEST_F(PeerTest, PeersDecodeOurImagesEqual) {
  const bool netpbm = haveTool("pnmtoplainpnm"), magick = haveTool("convert");
  // Locally one of the two peers is enough, but under CI both must be there. The macro below would
  // accept a single one.
  if (inCi() && !(netpbm && magick)) GTEST_FAIL() << "a PPM peer is missing under CI";
  SKIP_WITHOUT(netpbm || magick, "netpbm and ImageMagick");
  // The standard fixes this generator's sequence for a given seed, so a failure can be repeated.
  std::mt19937 random(1);
  for (auto [rows, cols] : {std::pair{1, 1}, {5, 7}, {17, 33}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    std::vector<unsigned char> pixels(3 * rows * cols);
    for (unsigned char& p : pixels) p = static_cast<unsigned char>(random());
    // A reader that skips all white space after the header, instead of one character, would lose
    // this byte.
    pixels[0] = '\n';
    WritePPM(pixels.data(), rows, cols, path("ours.ppm"));
    if (netpbm) {
      ASSERT_EQ(run("pnmtoplainpnm " + q("ours.ppm") + " > " + q("ours.txt")), 0);
      PlainImage plain = parsePlain(readFile(path("ours.txt")));
      EXPECT_EQ(plain.width, cols);
      EXPECT_EQ(plain.height, rows);
      EXPECT_EQ(plain.maxval, 255);
      EXPECT_EQ(plain.samples, pixels);
    }
    if (magick) {
      ASSERT_EQ(run("convert " + q("ours.ppm") + " -depth 8 rgb:" + q("ours.rgb")), 0);
      EXPECT_EQ(bytesOf(readFile(path("ours.rgb"))), pixels);
    }
  }
}

// numpy.savetxt files in several formats; the expected values are what numpy
// itself reads back (and, for 18 digits, the original values exactly).
TEST_F(PeerTest, NumpyFilesReadEqual) {
  SKIP_WITHOUT(haveNumpy(), std::string(kPython) + "'s numpy (python3-numpy)");
  // "%.18e" prints 19 significant digits, more than the 17 that identify a double. 1e300 gives
  // "%.8f" a field of 301 digits before the point, and 5e-324, the smallest positive double,
  // becomes 0.00000000 there.
  const char* script = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(2)
a = rng.standard_normal((20, 30)) * 10.0 ** rng.integers(-12, 12, (20, 30))
a[0, 0] = -0.0; a[0, 1] = 1e300; a[0, 2] = 5e-324
a.tofile(d + '/orig.bin')
for name, fmt, delim in [('e', '%.18e', ' '), ('f', '%.8f', ' '), ('t', '%+.6e', '\t'), ('g', '%g', '  ')]:
    np.savetxt(d + '/' + name + '.txt', a, fmt=fmt, delimiter=delim)
    np.loadtxt(d + '/' + name + '.txt').tofile(d + '/' + name + '.bin')
)";
  writeFile(path("make.py"), script);
  ASSERT_EQ(run(std::string(kPython) + " " + q("make.py") + " '" + dir_.string() + "'"), 0);
  // Rebuilds the doubles that tofile wrote in the machine's byte order. Copying avoids reading a
  // double through a char pointer that may not be aligned for it.
  auto doubles = [](const std::string& bytes) {
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
  };
  const std::vector<double> original = doubles(readFile(path("orig.bin")));
  ASSERT_EQ(original.size(), 600u);
  for (const char* name : {"e", "f", "t", "g"}) {
    SCOPED_TRACE(name);
    std::vector<double> ours = OpenDoubleFile(20, 30, path(std::string(name) + ".txt"));
    std::vector<double> numpy = doubles(readFile(path(std::string(name) + ".bin")));
    // Bytes are compared because == would accept 0.0 for the -0.0 in the first place.
    EXPECT_EQ(std::memcmp(ours.data(), numpy.data(), 600 * sizeof(double)), 0);
    // The other formats drop digits, so numpy's own reading is the reference for them, not the
    // original values.
    if (std::string(name) == "e") {
      EXPECT_EQ(std::memcmp(ours.data(), original.data(), 600 * sizeof(double)), 0);
    }
  }
}

TEST_F(PeerTest, NumpyReadsOurFilesEqual) {
  SKIP_WITHOUT(haveNumpy(), std::string(kPython) + "'s numpy (python3-numpy)");
  const int rows = 40, cols = 25;
  std::mt19937_64 random(8);
  std::vector<double> values(rows * cols);
  std::vector<unsigned char> bytes(rows * cols);
  // Shifting by 11 leaves 53 random bits, which a double holds exactly. The exponent runs from -80
  // to 19, so the values range from tiny fractions to nearly 2 to the 72nd.
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] =
        std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 100) - 80) *
        ((random() & 1) ? 1 : -1);
    bytes[i] = static_cast<unsigned char>(random());
  }
  values[0] = -0.0;
  values[1] = 1e300;
  // This is 2 to the power -9, exact in binary, so it lies truly halfway between 0.00195312 and
  // 0.00195313. Python's "%.8f" picks the even digit, 0.00195312.
  values[2] = 0.001953125;  // a tie at the eighth decimal
  StoreDoubleFile(rows, cols, path("ours.txt"), values.data());
  StoreUCFile(rows, cols, path("ours_uc.txt"), bytes.data());
  // The originals go over as raw bytes, so Python starts from the same doubles and not from
  // another decimal rendering.
  writeFile(path("orig.bin"), std::string(reinterpret_cast<const char*>(values.data()),
                                          values.size() * sizeof(double)));
  writeFile(path("orig_uc.bin"), std::string(bytes.begin(), bytes.end()));
  // Python's "%.8f" rounds exactly as printf does: the values to eight decimals.
  const char* script = R"(
import sys, numpy as np
d = sys.argv[1]
orig = np.fromfile(d + '/orig.bin')
got = np.loadtxt(d + '/ours.txt').ravel()
want = np.array([float('%.8f' % v) for v in orig])
uc = np.loadtxt(d + '/ours_uc.txt', dtype=np.int64).ravel()
ok = got.shape == want.shape and np.array_equal(got, want) and \
     np.array_equal(uc, np.fromfile(d + '/orig_uc.bin', dtype=np.uint8))
sys.exit(0 if ok else 1)
)";
  writeFile(path("check.py"), script);
  // A mismatch and an uncaught Python exception both end with status 1. array_equal treats -0.0
  // and 0.0 as equal, so the sign of zero is not compared here.
  EXPECT_EQ(run(std::string(kPython) + " " + q("check.py") + " '" + dir_.string() + "'"), 0);
}

// The driver passes io_stuff's messages and status through.
TEST_F(PeerTest, DriverRunsTheFunctions) {
  const std::string driver = IO_DRIVER;
  // The doubled backslash leaves \n for the shell's printf to turn into a line end. The input has
  // no final line end, so the last number stops at end of file.
  ASSERT_EQ(run("printf '1 2\\n3 -4.5' | '" + driver + "' matrix-store 2 2 " + q("m.txt")), 0);
  EXPECT_EQ(readFile(path("m.txt")), "1.00000000 2.00000000 \n3.00000000 -4.50000000 \n");
  ASSERT_EQ(run("'" + driver + "' matrix-read 2 2 " + q("m.txt") + " > " + q("out.txt")), 0);
  // Reading prints the shortest form, without the padding zeros and the space before each line end
  // that the stored file has.
  EXPECT_EQ(readFile(path("out.txt")), "1 2\n3 -4.5\n");
  ASSERT_EQ(run("printf '0 255 7 8' | '" + driver + "' uc-store 2 2 " + q("u.txt")), 0);
  EXPECT_EQ(readFile(path("u.txt")), "0 255 \n7 8 \n");
  // One row of two columns takes 3 * 1 * 2 = 6 bytes, "abcdef". The header checked below gives the
  // columns first, hence "2 1".
  ASSERT_EQ(run("printf 'abcdef' | '" + driver + "' ppm-write 1 2 " + q("a.ppm")), 0);
  ASSERT_EQ(run("'" + driver + "' ppm-copy " + q("a.ppm") + " " + q("b.ppm")), 0);
  EXPECT_EQ(readFile(path("b.ppm")), "P6\n2 1\n255\nabcdef");

  // The file holds four numbers and a 3 by 3 matrix needs nine, so the read runs out of data.
  EXPECT_EQ(run("'" + driver + "' matrix-read 3 3 " + q("m.txt") + " 2> " + q("err.txt")), 1);
  EXPECT_EQ(readFile(path("err.txt")), "cannot read matrix data from file");
  EXPECT_EQ(run("'" + driver + "' ppm-read " + q("m.txt") + " 2> " + q("err.txt")), 1);
  EXPECT_EQ(readFile(path("err.txt")), "file is not in ppm raw format; cannot read");
  // An argument that is not a number gives status 2, which keeps misuse apart from the status 1 of
  // a failed read.
  EXPECT_EQ(run("'" + driver + "' matrix-read x 3 " + q("m.txt") + " 2>/dev/null"), 2);
}

}  // namespace

// Saved pictures read back by other decoders: the PNG by libpng and by
// netpbm's pngtopam, the PGM / PPM by netpbm's own tools, the 8-bit PPM by
// io_stuff; each must give exactly the samples saved. Failures give their
// status and the system's reason and leave no file behind.
#include "picture_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <io_stuff/io_stuff.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames::PictureWriteStatus;

// Returns what the shell command prints to standard output, or an empty string if it can't be
// started. The exit status isn't looked at: a tool that fails shows through text that doesn't
// match.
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

// Asks the shell, whose command -v exits with 0 only if it finds the name. The name goes into the
// command line unquoted, so it has to be a plain word.
bool hasCommand(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads in binary so that no byte is changed. A file that can't be opened gives an empty string,
// the same as an empty file.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain (text) PNM as netpbm prints it: the size, maxval and every sample.
struct PlainPnm {
  std::string magic;
  int width = 0;
  int height = 0;
  int maxval = 0;
  std::vector<int> samples;
};

// Reading with >> skips spaces and line ends alike, so it doesn't matter how the tool breaks its
// lines. The loop stops at the first thing that is no number; empty text leaves the sizes 0 and no
// samples.
PlainPnm parsePlain(const std::string& text) {
  PlainPnm pnm;
  std::istringstream in(text);
  in >> pnm.magic >> pnm.width >> pnm.height >> pnm.maxval;
  int v;
  while (in >> v) pnm.samples.push_back(v);
  return pnm;
}

// Gives each test a new folder of its own, so that entries() sees just what the test and the
// writers made there.
class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/picture_file_test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array; dir_
    // is set only once the folder exists.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // dir_ is still empty if SetUp failed, and then there is nothing to remove.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The names in the folder, to see that no temporary is left.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    // The names come in whatever order the folder gives them, so a test that expects more than one
    // has to sort them first.
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(d);
    return names;
  }
  std::string dir_;
};

// An 8-bit picture with padding after each line that must not be saved.
struct Picture8Case {
  const char* name;
  int width;
  int height;
  int channels;
  std::ptrdiff_t padding;  // bytes after each line
};

// The strides follow from width * channels + padding. For the 33-pixel RGB picture that is 99 + 1
// = 100 bytes, not a multiple of 3, so a writer that counts its stride in pixels goes wrong from
// the second line on.
const Picture8Case kPictures8[] = {
    {"one gray pixel", 1, 1, 1, 0},
    {"gray, padded lines", 33, 17, 1, 5},
    {"rgb, a stride of no whole pixel", 33, 17, 3, 1},
    {"rgb, packed", 176, 144, 3, 0},
    {"rgb, padded", 7, 300, 3, 9},
};

std::vector<unsigned char> patternBytes(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  std::uint32_t state = seed;
  for (unsigned char& b : bytes) {
    // A linear congruential step modulo 2^32. The byte is taken from the top because the low bits
    // of such a generator repeat after a short period.
    state = state * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

// The picture's own samples, line after line, without the padding.
std::vector<int> samplesOf(const frames::Picture8& p) {
  std::vector<int> samples;
  for (int y = 0; y < p.height; ++y) {
    // Lines start p.stride apart but only width * channels bytes of each are taken, which is how
    // the padding drops out.
    for (int i = 0; i < p.width * p.channels; ++i) samples.push_back(p.pixels[y * p.stride + i]);
  }
  return samples;
}

// Saves each picture and decodes it with libpng, then with netpbm too where it is installed. The
// libpng check doesn't depend on the tools, so the test is never skipped whole.
TEST_F(PictureFileTest, PngDecodesToExactlyThePixelsGiven) {
  const bool netpbm = hasCommand("pngtopam") && hasCommand("pnmtoplainpnm");
  for (const Picture8Case& row : kPictures8) {
    SCOPED_TRACE(row.name);
    const std::ptrdiff_t stride = row.width * row.channels + row.padding;
    const std::vector<unsigned char> bytes =
        patternBytes(static_cast<std::size_t>(stride * row.height), row.width);
    const frames::Picture8 picture{bytes.data(), row.width, row.height, stride, row.channels};
    const std::string file = path("picture.png");
    const frames::PictureWriteResult result = frames::writePng(file, picture);
    ASSERT_TRUE(result) << result.reason;
    // Nothing but the picture may be in the folder, so a temporary file left by the writer fails
    // here. The name is the same for each case, so the later ones also replace an earlier picture.
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.png"});

    png_image image;
    // libpng's simplified reader wants the structure zeroed and the version set before its first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, static_cast<png_uint_32>(row.width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(row.height));
    EXPECT_EQ(PNG_IMAGE_SAMPLE_CHANNELS(image.format), static_cast<unsigned>(row.channels));
    // image.format is left as libpng found it in the file, so the samples come out with the file's
    // own channels and aren't converted. The 0 for the row stride in the call below asks for lines
    // without padding, to match samplesOf.
    std::vector<unsigned char> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0)
        << image.message;
    EXPECT_EQ(std::vector<int>(decoded.begin(), decoded.end()), samplesOf(picture));

    if (netpbm) {
      const PlainPnm pnm = parsePlain(output("pngtopam '" + file + "' | pnmtoplainpnm"));
      // P2 is the plain form of a graymap and P3 that of a pixmap, so this shows whether a gray
      // picture was saved as gray.
      EXPECT_EQ(pnm.magic, row.channels == 1 ? "P2" : "P3");
      EXPECT_EQ(pnm.width, row.width);
      EXPECT_EQ(pnm.height, row.height);
      EXPECT_EQ(pnm.maxval, 255);
      EXPECT_EQ(pnm.samples, samplesOf(picture));
    }
  }
}

TEST_F(PictureFileTest, Netpbm8ReadsBackExactly) {
  for (const Picture8Case& row : kPictures8) {
    SCOPED_TRACE(row.name);
    const std::ptrdiff_t stride = row.width * row.channels + row.padding;
    const std::vector<unsigned char> bytes =
        patternBytes(static_cast<std::size_t>(stride * row.height), row.height);
    const frames::Picture8 picture{bytes.data(), row.width, row.height, stride, row.channels};
    const std::string file = path(row.channels == 1 ? "picture.pgm" : "picture.ppm");
    const frames::PictureWriteResult result = frames::writeNetpbm8(file, picture);
    ASSERT_TRUE(result) << result.reason;
    // The exact header expected: the 1x1 gray picture starts with "P5", "1 1" and "255", each on
    // its own line, and the raster follows at once.
    const std::string header = (row.channels == 1 ? "P5\n" : "P6\n") + std::to_string(row.width) +
                               " " + std::to_string(row.height) + "\n255\n";
    const std::string written = readAll(file);
    ASSERT_EQ(written.substr(0, header.size()), header);
    const std::vector<int> raster(written.begin() + static_cast<std::ptrdiff_t>(header.size()),
                                  written.end());
    std::vector<int> asBytes;
    // Where char is signed, a byte of 200 was read as -56; the cast brings it back to 200 before
    // the comparison.
    for (const int v : raster) asBytes.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(asBytes, samplesOf(picture));
    if (row.channels == 3) {
      // io_stuff writes it, and reads it back.
      const io_stuff::Image image = io_stuff::readImage(file);
      ASSERT_FALSE(image.error) << image.error.message;
      EXPECT_EQ(std::vector<int>(image.pixels.begin(), image.pixels.end()), samplesOf(picture));
    }
    // The next case with as many channels uses the same name; without the old file it can't pass
    // by reading it.
    std::remove(file.c_str());
  }
}

TEST_F(PictureFileTest, DeepPgmAndPpmAreWhatNetpbmReads) {
  if (!hasCommand("pamfile") || !hasCommand("pnmtoplainpnm")) {
    GTEST_SKIP() << "netpbm is not installed (scripts/install-deps)";
  }
  struct Row {
    const char* name;
    int width;
    int height;
    int channels;
    int depth;
    std::ptrdiff_t padding;  // samples after each line
    const char* pamfile;     // what pamfile says of it
  };
  // The maxval is 2^depth - 1, so 10 bits give 1023 and 12 bits 4095. Up to 255 a sample takes one
  // byte in the file and above that two, and the 6-bit and 9-bit rows lie on either side of that
  // limit.
  const Row rows[] = {
      {"10-bit gray", 33, 17, 1, 10, 3, "PGM raw, 33 by 17  maxval 1023"},
      {"16-bit rgb", 7, 5, 3, 16, 0, "PPM raw, 7 by 5  maxval 65535"},
      {"12-bit rgb, padded", 20, 3, 3, 12, 2, "PPM raw, 20 by 3  maxval 4095"},
      {"9-bit gray, one pixel", 1, 1, 1, 9, 0, "PGM raw, 1 by 1  maxval 511"},
      {"6-bit gray, a byte a sample", 5, 4, 1, 6, 0, "PGM raw, 5 by 4  maxval 63"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted in 16-bit samples here, not in bytes as for the 8-bit pictures.
    const std::ptrdiff_t stride = row.width * row.channels + row.padding;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(stride * row.height));
    std::uint32_t state = static_cast<std::uint32_t>(row.depth);
    for (std::uint16_t& s : samples) {
      state = state * 1664525u + 1013904223u;
      s = static_cast<std::uint16_t>((state >> 8) & ((1u << row.depth) - 1));
    }
    // The largest value the depth allows must be accepted. It also fixes the first sample for the
    // byte order check below.
    samples[0] = static_cast<std::uint16_t>((1u << row.depth) - 1);  // maxval itself
    const frames::Picture16 picture{samples.data(), row.width,    row.height,
                                    stride,         row.channels, row.depth};
    const std::string file = path(row.channels == 1 ? "deep.pgm" : "deep.ppm");
    const frames::PictureWriteResult result = frames::writeNetpbm16(file, picture);
    ASSERT_TRUE(result) << result.reason;
    EXPECT_NE(output("pamfile '" + file + "'").find(row.pamfile), std::string::npos)
        << output("pamfile '" + file + "'");
    const PlainPnm pnm = parsePlain(output("pnmtoplainpnm '" + file + "'"));
    EXPECT_EQ(pnm.maxval, (1 << row.depth) - 1);
    std::vector<int> expected;
    for (int y = 0; y < row.height; ++y) {
      for (int i = 0; i < row.width * row.channels; ++i)
        expected.push_back(samples[y * stride + i]);
    }
    EXPECT_EQ(pnm.samples, expected);
    // Big-endian words, as netpbm stores samples above 255.
    if (row.depth > 8) {
      const std::string written = readAll(file);
      // The raster is found from the end, two bytes for each sample, so this doesn't rely on how
      // long the header is.
      const std::size_t raster = written.size() - expected.size() * 2;
      // The first sample is the maxval: at 10 bits 1023 is stored as 0x03 and then 0xff, and
      // swapped bytes would fail.
      EXPECT_EQ(static_cast<unsigned char>(written[raster]), expected[0] >> 8);
      EXPECT_EQ(static_cast<unsigned char>(written[raster + 1]), expected[0] & 0xff);
    }
    std::remove(file.c_str());
  }
}

TEST_F(PictureFileTest, AFileInPlaceIsReplacedWhole) {
  const std::string file = path("frame.png");
  { std::ofstream(file) << std::string(100000, 'x'); }
  const std::vector<unsigned char> gray(4, 9);
  ASSERT_TRUE(frames::writePng(file, {gray.data(), 2, 2, 2, 1}));
  EXPECT_EQ(readAll(file).substr(1, 3), "PNG");
  // The old file had 100000 bytes; a writer that only wrote over its start would leave the rest
  // behind the new picture.
  EXPECT_LT(readAll(file).size(), 1000u);
  EXPECT_EQ(entries(), std::vector<std::string>{"frame.png"});
}

TEST_F(PictureFileTest, ARawFrameIsItsBytes) {
  const std::string file = path("frame.yuv");
  { std::ofstream(file) << std::string(100000, 'x'); }
  std::vector<unsigned char> bytes(1000);
  // The values wrap at 256, and as 7 is odd, 1000 bytes run through every byte value, zeros and
  // line ends included.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  ASSERT_TRUE(frames::writeRawBytes(file, bytes.data(), bytes.size()));
  EXPECT_EQ(readAll(file), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(entries(), std::vector<std::string>{"frame.yuv"});
  // A null pointer with a size that isn't zero is a bad picture, not a failure to write.
  EXPECT_EQ(frames::writeRawBytes(file, nullptr, 4).status, PictureWriteStatus::kBadPicture);
}

TEST_F(PictureFileTest, FailuresGiveTheStatusAndTheSystemsReason) {
  const std::vector<unsigned char> rgb(3 * 4 * 4, 100);
  const std::vector<std::uint16_t> deep(4 * 4, 100);
  const frames::Picture8 good{rgb.data(), 4, 4, 12, 3};
  const frames::Picture16 goodDeep{deep.data(), 4, 4, 4, 1, 10};
  { std::ofstream(path("plain-file")) << "x"; }
  ASSERT_EQ(mkdir(path("a-folder").c_str(), 0755), 0);
  struct Row {
    const char* name;
    std::string file;
    const char* reason;  // the system's words, in the reason
  };
  const Row rows[] = {
      {"no such folder", path("missing/frame.out"), "No such file or directory"},
      {"a file where the folder should be", path("plain-file/frame.out"), "Not a directory"},
      {"a folder where the file should be", path("a-folder"), "Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every writer meets every bad target with a picture that is good in itself, so the status can
    // only come from the file system. The gray picture is made of the first 16 bytes of the RGB
    // data.
    const frames::PictureWriteResult results[] = {
        frames::writePng(row.file, good),
        frames::writeNetpbm8(row.file, good),
        frames::writeNetpbm8(row.file, {rgb.data(), 4, 4, 4, 1}),
        frames::writeNetpbm16(row.file, goodDeep),
        frames::writeRawBytes(row.file, rgb.data(), rgb.size()),
    };
    for (const frames::PictureWriteResult& result : results) {
      EXPECT_EQ(result.status, PictureWriteStatus::kCannotWrite);
      EXPECT_NE(result.reason.find(row.file), std::string::npos) << result.reason;
      EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
    }
  }
  // Only the two entries the test made itself may be there, so each failed write has cleared up
  // after itself. They are sorted because a folder has no fixed order.
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a-folder", "plain-file"}));
}

TEST_F(PictureFileTest, BadPicturesAreRefusedBeforeAnyFile) {
  const std::vector<unsigned char> rgb(3 * 4 * 4, 100);
  std::vector<std::uint16_t> deep(4 * 4, 100);
  const std::string file = path("never.out");
  struct Row {
    const char* name;
    frames::Picture8 picture;
  };
  // Each row breaks one rule. The last has a stride of 11 where a line of 4 RGB pixels needs 12
  // bytes.
  const Row rows[] = {
      {"no pixels", {nullptr, 4, 4, 12, 3}},
      {"no width", {rgb.data(), 0, 4, 12, 3}},
      {"no height", {rgb.data(), 4, -1, 12, 3}},
      {"two channels", {rgb.data(), 4, 4, 12, 2}},
      {"a stride below a line", {rgb.data(), 4, 4, 11, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(frames::writePng(file, row.picture).status, PictureWriteStatus::kBadPicture);
    EXPECT_EQ(frames::writeNetpbm8(file, row.picture).status, PictureWriteStatus::kBadPicture);
  }
  // Depths of 0 and 17 are refused although the samples and sizes are good.
  EXPECT_EQ(frames::writeNetpbm16(file, {deep.data(), 4, 4, 4, 1, 0}).status,
            PictureWriteStatus::kBadPicture);
  EXPECT_EQ(frames::writeNetpbm16(file, {deep.data(), 4, 4, 4, 1, 17}).status,
            PictureWriteStatus::kBadPicture);
  // 1024 is one more than 10 bits can hold. It is put in the last sample, so the writer has to
  // look at all of them before it makes a file.
  deep[15] = 1024;
  EXPECT_EQ(frames::writeNetpbm16(file, {deep.data(), 4, 4, 4, 1, 10}).status,
            PictureWriteStatus::kBadPicture);
  EXPECT_TRUE(entries().empty());
}

TEST(FramePictureName, SitsBesideTheVideoNamedAfterItAndTheFrame) {
  struct Row {
    const char* video;
    std::int64_t frame;
    const char* extension;
    const char* name;
  };
  // The extension is cut at the last dot of the file name, not of the path, and a dot that begins
  // the name doesn't count, so ".hidden" stays whole. The frame number is padded to six digits,
  // and longer ones are kept in full. A path without a file name or a negative frame gives an
  // empty string.
  const Row rows[] = {
      {"clip_1920x1080.yuv", 123, "png", "clip_1920x1080-000123.png"},
      {"/data/clips/clip_1920x1080.yuv", 0, "png", "/data/clips/clip_1920x1080-000000.png"},
      {"a.b/clip", 7, "pgm", "a.b/clip-000007.pgm"},
      {"two.dots.yuv", 1234567, "ppm", "two.dots-1234567.ppm"},
      {".hidden", 5, "png", ".hidden-000005.png"},
      {"dir/.yuv", 5, "png", "dir/.yuv-000005.png"},
      {"x", 999999, "png", "x-999999.png"},
      {"", 1, "png", ""},
      {"folder/", 1, "png", ""},
      {"clip.yuv", -1, "png", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.video) + " " + std::to_string(row.frame));
    EXPECT_EQ(frames::framePictureName(row.video, row.frame, row.extension), row.name);
  }
}

}  // namespace

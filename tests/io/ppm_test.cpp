#include "ppm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io_stuff.h"
#include "test_files.h"

namespace {

using namespace io_stuff::internal;
using ::testing::ExitedWithCode;

struct HeaderCase {
  const char* name;
  std::string header;  // for kOk and kShortRaster, exactly the header bytes
  std::string rest;
  PpmStatus status;
  int width;
  int height;
};

const std::string kRaster6 = "\x0a\x20\x01\x02\x03\x04";  // starts with line end and space

const HeaderCase kHeaderCases[] = {
    {"plain", "P6\n2 1\n255\n", kRaster6, PpmStatus::kOk, 2, 1},
    {"spaces and tabs", "P6 \t2\t 1 255 ", kRaster6, PpmStatus::kOk, 2, 1},
    {"two comment lines", "P6\n# one\n# two\n2 1\n255\n", kRaster6, PpmStatus::kOk, 2, 1},
    {"comment glued to magic", "P6#c\n2 1\n255\n", kRaster6, PpmStatus::kOk, 2, 1},
    {"comment after blank line", "P6\n\n#c\n2 1\n255\n", kRaster6, PpmStatus::kOk, 2, 1},
    {"plus sign", "P6\n+2 1\n255\n", kRaster6, PpmStatus::kOk, 2, 1},
    {"one separator only", "P6\n2 1\n255\n", "\n" + kRaster6, PpmStatus::kOk, 2, 1},
    {"P3", "P3\n2 1\n255\n1 2 3 4 5 6\n", "", PpmStatus::kNotRaw, 0, 0},
    {"P5", "P5\n2 1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"no magic", "2 1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"space before magic", " P6\n2 1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"empty", "", "", PpmStatus::kNotRaw, 0, 0},
    {"magic only", "P6", "", PpmStatus::kNotRaw, 0, 0},
    {"P alone", "P", "", PpmStatus::kNotRaw, 0, 0},
    {"maxval 65535", "P6\n2 1\n65535\n", kRaster6 + kRaster6, PpmStatus::kNotTrueColor, 0, 0},
    {"maxval 15", "P6\n2 1\n15\n", kRaster6, PpmStatus::kNotTrueColor, 0, 0},
    {"maxval 0", "P6\n2 1\n0\n", kRaster6, PpmStatus::kNotTrueColor, 0, 0},
    {"comment between numbers", "P6\n2 # c\n1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"comment after size", "P6\n2 1\n# c\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"comment after blank after comment", "P6\n# a\n\n# b\n2 1\n255\n", kRaster6,
     PpmStatus::kNotRaw, 0, 0},
    {"comment to end of file", "P6\n# no line end", "", PpmStatus::kNotRaw, 0, 0},
    {"end after comment", "P6\n# c\n", "", PpmStatus::kNotRaw, 0, 0},
    {"two numbers", "P6\n2 1\n", "", PpmStatus::kNotRaw, 0, 0},
    {"letter for number", "P6\n2 x\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"sign without digits", "P6\n- 1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"no separator", "P6\n2 1\n255", "", PpmStatus::kNotRaw, 0, 0},
    {"glued byte", "P6\n2 1\n255x", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"width 0", "P6\n0 1\n255\n", "", PpmStatus::kNotRaw, 0, 0},
    {"height 0", "P6\n1 0\n255\n", "", PpmStatus::kNotRaw, 0, 0},
    {"negative width", "P6\n-2 1\n255\n", kRaster6, PpmStatus::kNotRaw, 0, 0},
    {"width over int", "P6\n2147483648 1\n255\n", "", PpmStatus::kNotRaw, 0, 0},
    {"width far over int", "P6\n99999999999999999999 1\n255\n", "", PpmStatus::kNotRaw, 0, 0},
    {"maxval over int", "P6\n1 1\n4294967551\n...", "", PpmStatus::kNotRaw, 0, 0},
    {"size over any buffer", "P6\n2147483647 2147483647\n255\n", "", PpmStatus::kNotRaw, 0, 0},
    {"largest int width", "P6\n2147483647 1\n255\n", "", PpmStatus::kShortRaster, 2147483647, 1},
    {"raster one byte short", "P6\n2 1\n255\n", kRaster6.substr(1), PpmStatus::kShortRaster, 2, 1},
    {"huge claim, tiny file", "P6\n100000 100000\n255\n", "", PpmStatus::kShortRaster, 100000,
     100000},
};

TEST(PpmHeaderTest, MemoryAndStreamAgree) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.header + c.rest;
    const std::size_t offset = c.header.size();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    PpmHeader header;
    ASSERT_EQ(parsePpm(data, bytes.size(), &header), c.status);
    if (c.status == PpmStatus::kOk || c.status == PpmStatus::kShortRaster) {
      EXPECT_EQ(header.width, c.width);
      EXPECT_EQ(header.height, c.height);
      EXPECT_EQ(header.rasterOffset, offset);
      EXPECT_EQ(header.rasterBytes, std::size_t(3) * c.width * c.height);
    }

    // The stream reader: same verdict, and left at the first raster byte.
    std::string copy = bytes;
    std::FILE* stream = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    if (copy.empty()) stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    PpmHeader from_stream;
    PpmStatus status = readPpmHeader(stream, &from_stream);
    EXPECT_EQ(status == PpmStatus::kOk,
              c.status == PpmStatus::kOk || c.status == PpmStatus::kShortRaster);
    if (status == PpmStatus::kOk) {
      EXPECT_EQ(from_stream.width, c.width);
      EXPECT_EQ(from_stream.height, c.height);
      EXPECT_EQ(from_stream.rasterOffset, offset);
      EXPECT_EQ(std::ftell(stream), static_cast<long>(offset));
    } else {
      EXPECT_EQ(status, c.status);
    }
    std::fclose(stream);
  }
}

class PpmFileTest : public TempDirTest {};

TEST_F(PpmFileTest, ReadsRasterStartingWithWhiteSpace) {
  for (const char* raster : {"\x0a\x0b\x0c", "\x20\x20\x20", "\x09\x00\xff"}) {
    SCOPED_TRACE(static_cast<int>(raster[0]));
    std::string bytes = std::string("P6\n1 1\n255\n") + std::string(raster, 3) + "trailing";
    writeFile(path("a.ppm"), bytes);
    EXPECT_EQ(ReadPPM(path("a.ppm")), std::vector<unsigned char>(raster, raster + 3));

    std::FILE* stream = std::fopen(path("a.ppm").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int width = 0, height = 0;
    ReadHeader(stream, &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(std::getc(stream), static_cast<unsigned char>(raster[0]));
    std::fclose(stream);
  }
}

TEST_F(PpmFileTest, WritesExactBytesAndReadsThemBack) {
  // The larger image passes the writer's chunk size.
  for (auto [rows, cols] : {std::pair{5, 7}, {1, 1}, {601, 700}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    std::vector<unsigned char> pixels(std::size_t(3) * rows * cols);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<unsigned char>(i * 37 + i / 251);
    WritePPM(pixels.data(), rows, cols, path("w.ppm"));
    EXPECT_TRUE(readFile(path("w.ppm")) == "P6\n" + std::to_string(cols) + " " +
                                               std::to_string(rows) + "\n255\n" +
                                               std::string(pixels.begin(), pixels.end()));
    EXPECT_TRUE(ReadPPM(path("w.ppm")) == pixels);
    // The recoverable pair: the same bytes, and the size comes back too.
    ASSERT_FALSE(io_stuff::writeImage(path("r.ppm"), pixels.data(), rows, cols));
    EXPECT_TRUE(readFile(path("r.ppm")) == readFile(path("w.ppm")));
    const io_stuff::Image image = io_stuff::readImage(path("r.ppm"));
    EXPECT_FALSE(image.error);
    EXPECT_EQ(image.width, cols);
    EXPECT_EQ(image.height, rows);
    EXPECT_TRUE(image.pixels == pixels);
  }
  // Writing again replaces the contents.
  const unsigned char six[] = {1, 2, 3, 4, 5, 6};
  WritePPM(six, 1, 2, path("w.ppm"));
  EXPECT_EQ(readFile(path("w.ppm")), "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06");
}

TEST_F(PpmFileTest, ReadsFromPipe) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoWriter writer(fifo, "P6\n3 2\n255\n" + std::string(18, '\x7f'));
  ASSERT_TRUE(writer.started());
  const io_stuff::Image image = io_stuff::readImage(fifo);
  EXPECT_FALSE(image.error) << image.error.message;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels, std::vector<unsigned char>(18, 0x7f));
}

// What every reader call must give: its failure's message.
struct ReadFailure {
  const char* name;
  std::string bytes;  // file contents; the path is missing when null
  const char* message;
};

const ReadFailure kReadFailures[] = {
    {"P3", "P3\n1 1\n255\n1 2 3\n", "file is not in ppm raw format; cannot read"},
    {"maxval 65535", "P6\n1 1\n65535\n123456", "image is not true-color (24 bit); read failed"},
    {"maxval 15", "P6\n1 1\n15\n123", "image is not true-color (24 bit); read failed"},
    {"comment between numbers", "P6\n1 #\n1\n255\n123",
     "file is not in ppm raw format; cannot read"},
    {"comment to end of file", "P6\n#", "file is not in ppm raw format; cannot read"},
    {"width 0", "P6\n0 1\n255\n", "file is not in ppm raw format; cannot read"},
    {"short raster", "P6\n2 1\n255\n12345", "cannot read image data from file"},
    {"huge claim", "P6\n100000 100000\n255\n", "cannot read image data from file"},
};

TEST_F(PpmFileTest, ReadFailures) {
  for (const ReadFailure& c : kReadFailures) {
    SCOPED_TRACE(c.name);
    writeFile(path("bad.ppm"), c.bytes);
    ::testing::internal::CaptureStderr();
    const io_stuff::Image image = io_stuff::readImage(path("bad.ppm"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image.error.message, c.message);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EXIT(ReadPPM(path("bad.ppm")), ExitedWithCode(1), ::testing::Eq(c.message));
  }
  EXPECT_EQ(io_stuff::readImage(path("missing.ppm")).error.message, "cannot open file for reading");
  EXPECT_EXIT(ReadPPM(path("missing.ppm")), ExitedWithCode(1),
              ::testing::Eq("cannot open file for reading"));

  std::string bytes = "P7\n";
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  EXPECT_EQ(io_stuff::readHeader(stream).error.message,
            "file is not in ppm raw format; cannot read");
  std::rewind(stream);
  int width, height;
  EXPECT_EXIT(ReadHeader(stream, &width, &height), ExitedWithCode(1),
              ::testing::Eq("file is not in ppm raw format; cannot read"));
  std::fclose(stream);
}

// What every writer call must leave: its failure's message, and no file.
struct WriteFailure {
  const char* name;
  int rows, cols;
  bool pixels;       // a real raster, else null
  const char* path;  // in the test's folder, or absolute
  const char* message;
};

const WriteFailure kWriteFailures[] = {
    {"missing folder", 1, 2, true, "no/such/dir.ppm", "cannot open file for writing"},
    {"a folder", 1, 2, true, ".", "cannot open file for writing"},
    // A full disk: the small write fails only when the buffer is flushed.
    {"full disk", 1, 2, true, "/dev/full", "cannot write image data to file"},
    {"0 rows", 0, 2, true, "bad.ppm", "cannot write image data to file"},
    {"0 columns", 1, 0, true, "bad.ppm", "cannot write image data to file"},
    {"-1 rows", -1, 2, true, "bad.ppm", "cannot write image data to file"},
    {"-5 columns", 2, -5, true, "bad.ppm", "cannot write image data to file"},
    {"null pixels", 1, 2, false, "bad.ppm", "cannot write image data to file"},
};

TEST_F(PpmFileTest, WriteFailures) {
  const unsigned char six[6] = {1, 2, 3, 4, 5, 6};
  for (const WriteFailure& c : kWriteFailures) {
    SCOPED_TRACE(c.name);
    const std::string out = c.path[0] == '/' ? c.path : path(c.path);
    const unsigned char* pixels = c.pixels ? six : nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(io_stuff::writeImage(out, pixels, c.rows, c.cols).message, c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EXIT(WritePPM(pixels, c.rows, c.cols, out), ExitedWithCode(1), ::testing::Eq(c.message));
  }
  EXPECT_FALSE(std::filesystem::exists(path("bad.ppm")));
  // Nothing but the test's own folder entries is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            0);
}

}  // namespace

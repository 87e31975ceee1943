/*
 * Checks that PPM headers and images are handled alike by the memory parser, the stream reader,
 * and the public functions in their process-ending and recoverable forms. A text table is loaded
 * once and drives both the parser comparison and the whole-file reads, so a line added to it
 * reaches both. The file tests work in a temporary folder and compare exact bytes and sizes.
 * Process-ending failures run in a child process, and their stderr must equal the message that the
 * recoverable form returns silently.
 */
#include "ppm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io_stuff.h"
#include "test_files.h"

namespace {

using namespace io_stuff::internal;
using ::testing::ExitedWithCode;

// One case of tests/io/ppm_header_cases.txt, the table these tests share
// with the hostile-input table.
struct HeaderCase {
  std::string name;
  std::string header;  // for kOk and kShortRaster, exactly the header bytes
  // The bytes after the header: the raster, possibly cut short or followed by more data. It must
  // be empty for a refused header.
  std::string rest;
  PpmStatus status;
  // The size stays 0 for refused headers, whose verdict carries no numbers.
  int width = 0;
  int height = 0;
};

// The bytes of the file's escaped text; "|" ends the header.
void unescape(const std::string& text, HeaderCase* c) {
  // Bytes go to the header until "|" turns this pointer to the rest. The bar itself is dropped, so
  // a real one in the data has to be written \x7c.
  std::string* out = &c->header;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      out = &c->rest;
      continue;
    }
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    // at() throws when a backslash ends the text, where operator[] would hand back the terminating
    // null as an escape.
    const char e = text.at(++i);
    switch (e) {
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'v':
        *out += '\v';
        break;
      case 'f':
        *out += '\f';
        break;
      case '\\':
        *out += '\\';
        break;
      // Takes two hex digits and no more, unlike a C++ literal: \x0a20 is a line end followed by
      // the characters 2 and 0. Here i stands on the x, so adding 2 puts it on the last digit and
      // the loop steps past it.
      case 'x':
        *out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default:
        ADD_FAILURE() << "unknown escape \\" << e << " in " << c->name;
    }
  }
}

std::vector<HeaderCase> loadHeaderCases() {
  std::ifstream in(PPM_HEADER_CASES);
  // EXPECT, because a function that returns a value cannot use ASSERT. A file that did not open
  // gives no lines and also fails the count check at the end.
  EXPECT_TRUE(in.good()) << PPM_HEADER_CASES;
  std::vector<HeaderCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // A "#" starts a comment only as the first character of a line, so headers containing "#" can
    // still be written in the second field.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0, tab;
    // Splitting by hand keeps empty fields, so two tabs in a row after the name describe an empty
    // file. A tab within the data must be escaped, or it would start a new field.
    while ((tab = line.find('\t', start)) != std::string::npos) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.size() < 3) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    HeaderCase c;
    c.name = fields[0];
    unescape(fields[1], &c);
    // For example, "ok 3 2" gives kOk with width 3 and height 2, while "not-raw" stands alone.
    std::istringstream verdict(fields[2]);
    std::string kind;
    verdict >> kind;
    if (kind == "ok" || kind == "short") {
      // "short" means a valid header whose raster has too few bytes, so it carries a size as well.
      c.status = kind == "ok" ? PpmStatus::kOk : PpmStatus::kShortRaster;
      verdict >> c.width >> c.height;
    } else if (kind == "not-raw") {
      c.status = PpmStatus::kNotRaw;
    } else if (kind == "not-true-color") {
      c.status = PpmStatus::kNotTrueColor;
    } else {
      ADD_FAILURE() << "bad verdict: " << line;
    }
    cases.push_back(c);
  }
  // With no cases the loops over the table would pass without testing anything.
  EXPECT_GT(cases.size(), 0u);
  return cases;
}

const std::vector<HeaderCase>& headerCases() {
  // Loading happens at the first call, inside a running test, so a bad line is reported as that
  // test's failure. Later callers share the same vector.
  static const std::vector<HeaderCase> cases = loadHeaderCases();
  return cases;
}

TEST(PpmHeaderTest, MemoryAndStreamAgree) {
  for (const HeaderCase& c : headerCases()) {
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
      // Starting from size_t keeps the product out of int: 40000 by 40000 pixels need
      // 4,800,000,000 bytes, more than a 32-bit int can hold.
      EXPECT_EQ(header.rasterBytes, std::size_t(3) * c.width * c.height);
    } else {
      EXPECT_TRUE(c.rest.empty()) << "a \"|\" in a case that is refused";
    }

    // The stream reader: same verdict, and left at the first raster byte.
    std::string copy = bytes;
    std::FILE* stream = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    // fmemopen may refuse a buffer of size 0, so an empty case is read from an empty temporary
    // file.
    if (copy.empty()) stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    PpmHeader from_stream;
    PpmStatus status = readPpmHeader(stream, &from_stream);
    // The stream reader stops before the raster and cannot know that it is short, so kShortRaster
    // from the memory parser corresponds to kOk here.
    EXPECT_EQ(status == PpmStatus::kOk,
              c.status == PpmStatus::kOk || c.status == PpmStatus::kShortRaster);
    if (status == PpmStatus::kOk) {
      EXPECT_EQ(from_stream.width, c.width);
      EXPECT_EQ(from_stream.height, c.height);
      EXPECT_EQ(from_stream.rasterOffset, offset);
      // One byte too many or too few consumed after maxval would shift every sample that the
      // caller reads next.
      EXPECT_EQ(std::ftell(stream), static_cast<long>(offset));
    } else {
      EXPECT_EQ(status, c.status);
    }
    std::fclose(stream);
  }
}

class PpmFileTest : public TempDirTest {};

TEST_F(PpmFileTest, ReadsRasterStartingWithWhiteSpace) {
  // The third raster contains a zero byte, so the length 3 is passed along wherever these are
  // used. Building a string from the pointer alone would stop after \x09.
  for (const char* raster : {"\x0a\x0b\x0c", "\x20\x20\x20", "\x09\x00\xff"}) {
    SCOPED_TRACE(static_cast<int>(raster[0]));
    // The bytes after the raster must be ignored: one pixel takes three, whatever follows.
    std::string bytes = std::string("P6\n1 1\n255\n") + std::string(raster, 3) + "trailing";
    writeFile(path("a.ppm"), bytes);
    EXPECT_EQ(ReadPPM(path("a.ppm")), std::vector<unsigned char>(raster, raster + 3));

    std::FILE* stream = std::fopen(path("a.ppm").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int width = 0, height = 0;
    EXPECT_EQ(ReadHeader(stream, &width, &height), 0);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(std::getc(stream), static_cast<unsigned char>(raster[0]));

    // The recoverable reader leaves the stream at the same place.
    std::rewind(stream);
    const io_stuff::Header header = io_stuff::readHeader(stream);
    EXPECT_FALSE(header.error);
    EXPECT_EQ(header.width, 1);
    EXPECT_EQ(header.height, 1);
    EXPECT_EQ(std::getc(stream), static_cast<unsigned char>(raster[0]));
    std::fclose(stream);
  }
}

TEST_F(PpmFileTest, WritesExactBytesAndReadsThemBack) {
  // The larger image passes the writer's chunk size.
  for (auto [rows, cols] : {std::pair{5, 7}, {1, 1}, {601, 700}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    std::vector<unsigned char> pixels(std::size_t(3) * rows * cols);
    // i * 37 alone repeats every 256 bytes. Adding i / 251 breaks that: byte 0 is 0 and byte 256
    // is 1, so a chunk that is repeated or out of place shows up.
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<unsigned char>(i * 37 + i / 251);
    WritePPM(pixels.data(), rows, cols, path("w.ppm"));
    // EXPECT_TRUE on the comparison keeps a failure from printing both strings, which for 601 by
    // 700 hold over 1.2 million bytes each.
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
  // The file still holds the large image, so a writer that did not cut it off would leave old
  // bytes behind these six.
  WritePPM(six, 1, 2, path("w.ppm"));
  EXPECT_EQ(readFile(path("w.ppm")), "P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06");
}

TEST_F(PpmFileTest, ReadsFromPipe) {
  // A pipe can be neither sought in nor measured, so the image has to be read strictly forwards.
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoWriter writer(fifo, "P6\n3 2\n255\n" + std::string(18, '\x7f'));
  // Opening a FIFO for reading blocks until someone opens it for writing, so without a started
  // writer the read below could wait forever.
  ASSERT_TRUE(writer.started());
  const io_stuff::Image image = io_stuff::readImage(fifo);
  EXPECT_FALSE(image.error) << image.error.message;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels, std::vector<unsigned char>(18, 0x7f));
}

// The messages of the verdicts.
const char* messageOf(PpmStatus status) {
  switch (status) {
    case PpmStatus::kNotRaw:
      return "file is not in ppm raw format; cannot read";
    case PpmStatus::kNotTrueColor:
      return "image is not true-color (24 bit); read failed";
    case PpmStatus::kShortRaster:
      return "cannot read image data from file";
    // kOk maps to the empty text, which lets one comparison of messages cover successes and
    // failures alike.
    default:
      return "";
  }
}

// Every header case as a file, through both interfaces.
TEST_F(PpmFileTest, ReadsEveryHeaderCase) {
  for (const HeaderCase& c : headerCases()) {
    SCOPED_TRACE(c.name);
    writeFile(path("in.ppm"), c.header + c.rest);
    ::testing::internal::CaptureStderr();
    const io_stuff::Image image = io_stuff::readImage(path("in.ppm"));
    // The recoverable form reports through its return value and must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(image.error.message, messageOf(c.status));
    if (c.status == PpmStatus::kOk) {
      // Cuts off whatever follows the raster, since readImage must not return it.
      const std::string raster = c.rest.substr(0, std::size_t(3) * c.width * c.height);
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
      EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), raster);
      EXPECT_EQ(ReadPPM(path("in.ppm")), image.pixels);
    } else {
      // A failed read yields no partial result, even for a short raster whose header gave a valid
      // size.
      EXPECT_TRUE(image.pixels.empty());
      EXPECT_EQ(image.width, 0);
      EXPECT_EQ(image.height, 0);
      EXPECT_EXIT(ReadPPM(path("in.ppm")), ExitedWithCode(1), ::testing::Eq(messageOf(c.status)));
    }
  }
}

TEST_F(PpmFileTest, MissingFileAndBadStreamHeader) {
  EXPECT_EQ(io_stuff::readImage(path("missing.ppm")).error.message, "cannot open file for reading");
  EXPECT_EXIT(ReadPPM(path("missing.ppm")), ExitedWithCode(1),
              ::testing::Eq("cannot open file for reading"));

  std::string bytes = "P7\n";
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  EXPECT_EQ(io_stuff::readHeader(stream).error.message,
            "file is not in ppm raw format; cannot read");
  // The call above consumed the magic, so the stream goes back to its start. The child process
  // inherits this position.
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

// The numbers are rows, then columns. /dev/full opens without trouble and fails when written, so
// its message differs from that of the paths that cannot be opened.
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
    // Absolute paths are used as they stand, and the others are put into the test's folder.
    const std::string out = c.path[0] == '/' ? c.path : path(c.path);
    const unsigned char* pixels = c.pixels ? six : nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(io_stuff::writeImage(out, pixels, c.rows, c.cols).message, c.message);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The same arguments go to the process-ending writer, which must exit with 1 and print exactly
    // the message returned above.
    EXPECT_EXIT(WritePPM(pixels, c.rows, c.cols, out), ExitedWithCode(1), ::testing::Eq(c.message));
  }
  // The rows that name bad.ppm have an impossible size or null pixels, and such a call must not
  // leave even an empty file.
  EXPECT_FALSE(std::filesystem::exists(path("bad.ppm")));
  // Nothing but the test's own folder entries is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            0);
}

}  // namespace

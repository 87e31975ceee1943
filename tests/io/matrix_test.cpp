/*
 * Tests reading and writing matrices of numbers as text, from single tokens up to whole files.
 * Parsing is held against strtod in the C locale and formatting against printf, with the reference
 * variants of both checked alongside. Above that, parseMatrix and scanNumbers are tried on layouts
 * and chunk cuts, and the matrix writers on a memory stream. The file tests run shared case tables
 * through two interfaces: the io_stuff calls, which return an error, and StoreDoubleFile,
 * StoreUCFile and OpenDoubleFile, which print the same message and exit with code 1.
 */
#include "matrix.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io_stuff.h"
#include "test_files.h"

namespace {

using namespace io_stuff::internal;
using ::testing::ExitedWithCode;

// The oracle: strtod in the C locale on the whole token.
bool strtodWhole(const std::string& token, double* value) {
  // An explicit C locale keeps the oracle independent of the process locale, which one test below
  // changes.
  locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end;
  *value = strtod_l(token.c_str(), &end, c);
  freelocale(c);
  // For an empty token strtod_l stops at the start, which is also the end, so emptiness needs its
  // own check. A NUL inside the token stops the conversion early and makes the comparison fail.
  return !token.empty() && end == token.c_str() + token.size();
}

// Compares bits because == holds 0.0 and -0.0 equal, and the sign of a zero has to survive.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The same value, a NaN's sign included.
bool sameValue(double a, double b) {
  // Any two NaNs of the same sign count as equal; their payload bits are ignored.
  return std::isnan(a) ? std::isnan(b) && std::signbit(a) == std::signbit(b) : sameBits(a, b);
}

// parseDouble and its reference both take the whole token, as strtod does,
// and make the same value of it, into *value.
void parseLikeStrtod(const char* token, double* value) {
  // Returns void because the ASSERT macros need it. A failure therefore ends only this helper, and
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  const char* end = token + std::strlen(token);
  double expected, reference;
  ASSERT_TRUE(strtodWhole(token, &expected));
  ASSERT_TRUE(parseDouble(token, end, value));
  ASSERT_TRUE(parseDoubleReference(token, end, &reference));
  ASSERT_TRUE(sameValue(*value, expected)) << *value << " vs " << expected;
  ASSERT_TRUE(sameValue(reference, expected)) << reference << " vs " << expected;
}

// The oracle for the written form, trailing space included. The width of 8 matters only for
// infinities and NaNs: 1.5 already takes ten characters, while inf is padded with five spaces on
// the left. The longest finite value, -DBL_MAX, takes 319 characters and the space, well within
// the buffer.
std::string printfDouble(double v) {
  char text[400];
  std::snprintf(text, sizeof text, "%8.8lf ", v);
  return text;
}

std::string formatted(double v) {
  char text[kMaxDoubleChars];
  // The result of formatDouble bounds the string, so the text needs no terminating NUL.
  return std::string(text, formatDouble(v, text));
}

std::string formattedByReference(double v) {
  char text[kMaxDoubleChars];
  return std::string(text, formatDoubleReference(v, text));
}

TEST(ParseNumberTest, TakesWhatStrtodTakes) {
  const char* tokens[] = {
      "0",
      "-0",
      "+0",
      "1",
      "-1",
      "+1.5",
      ".5",
      "5.",
      "-.5e-3",
      "1e5",
      "1E+05",
      "0x1p3",
      "-0X1.8P1",
      "0x.8",
      "inf",
      "-inf",
      "+INF",
      "Infinity",
      "nan",
      "-nan",
      "NAN",
      "nan(12)",
      "1e400",
      "-1e400",
      "1e-400",
      "4.9e-324",
      "2.2250738585072014e-308",
      "1.7976931348623157e308",
      "0.1",
      "123456789012345678901234567890",
      "3.14159265358979323846264338327950288",
      "00000000000000000000000000001",
  };
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    double got;
    ASSERT_NO_FATAL_FAILURE(parseLikeStrtod(token, &got));
  }
}

TEST(ParseNumberTest, RefusesPartialNumbers) {
  // These are std::string and not char pointers so that one token can hold a NUL. Its literal is
  // split because "\02" would be read as a single octal escape. The last token is all digits and
  // is refused for its length alone.
  const std::string tokens[] = {
      "",
      "-",
      "+",
      ".",
      "e5",
      "1e",
      "1e+",
      "1.5abc",
      "1,5",
      "--1",
      "+-1",
      "0x",
      "0xg",
      "in",
      "nanx",
      "1..2",
      "abc",
      "1-2",
      "\x01",
      std::string("1\0"
                  "2",
                  3),
      std::string(kMaxNumberChars + 1, '1'),
  };
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    double value;
    // Both parsers get explicit bounds, so the NUL inside a token is an ordinary bad character and
    // not the end of the text.
    EXPECT_FALSE(parseDouble(token.data(), token.data() + token.size(), &value));
    EXPECT_FALSE(parseDoubleReference(token.data(), token.data() + token.size(), &value));
  }
}

TEST(ParseNumberTest, AgreesWithStrtodOnRandomTexts) {
  std::mt19937_64 random(7);
  // One format per iteration in turn: exact and shortened decimals, hexadecimal, exponents, and
  // long fixed forms.
  const char* formats[] = {"%.17g", "%a", "%+.3e", "%.0f", "%.25f", "%g", "%.8f", "%.3f"};
  char text[512];
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // A NaN has no single text to compare by bits, as the check below does; the token tests cover
    // NaNs.
    if (std::isnan(v)) continue;
    // Alternates in blocks of eight, so each format meets both raw bit patterns, which are mostly
    // extreme magnitudes, and 53-bit integers scaled by 2^-60 to 2^19.
    if ((i / 8) % 2)
      v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60);
    std::snprintf(text, sizeof text, formats[i % 8], v);
    SCOPED_TRACE(text);
    double expected;
    // Despite its name, expected is filled by parseDouble, but only after the helper has compared
    // it with strtod.
    ASSERT_NO_FATAL_FAILURE(parseLikeStrtod(text, &expected));
    double got;
    // Inside a longer buffer, where the reader takes eight bytes at a time.
    std::string padded = std::string(text) + "        1";
    // With a count of 1, the trailing 1 in the buffer must be left unread.
    ASSERT_EQ(parseMatrix(padded.data(), padded.size(), 1, &got), MatrixStatus::kOk);
    ASSERT_TRUE(sameBits(got, expected));
  }
}

// One parseMatrix call and its outcome. On a failure, values holds the numbers that must already
// be stored before the bad or missing one.
struct MatrixCase {
  const char* name;
  std::string text;
  std::size_t count;
  MatrixStatus status;
  std::vector<double> values;  // the first values read, for kOk all
};

TEST(ParseMatrixTest, Layouts) {
  const MatrixCase cases[] = {
      {"one line", "1 2 3 4 5 6", 6, MatrixStatus::kOk, {1, 2, 3, 4, 5, 6}},
      {"one per line", "1\n2\n3\n4\n5\n6\n", 6, MatrixStatus::kOk, {1, 2, 3, 4, 5, 6}},
      {"any white space", "\t 1\r\n2\v3\f\f4   5\n\n6", 6, MatrixStatus::kOk, {1, 2, 3, 4, 5, 6}},
      {"written form", "1.50000000 -2.00000000 \n", 2, MatrixStatus::kOk, {1.5, -2}},
      {"rest ignored", "1 2 3 junk", 3, MatrixStatus::kOk, {1, 2, 3}},
      {"nothing asked", "junk", 0, MatrixStatus::kOk, {}},
      {"too few", "1 2 3\n4 5\n", 6, MatrixStatus::kTooFew, {1, 2, 3, 4, 5}},
      {"empty", "", 1, MatrixStatus::kTooFew, {}},
      {"only spaces", " \n\t ", 1, MatrixStatus::kTooFew, {}},
      {"comma", "1,5 2", 2, MatrixStatus::kNotANumber, {}},
      {"garbage after number", "1 2x 3", 3, MatrixStatus::kNotANumber, {1}},
      {"word", "1 two 3", 3, MatrixStatus::kNotANumber, {1}},
      {"nul byte", std::string("1 \0 3", 5), 3, MatrixStatus::kNotANumber, {1}},
      {"strtod forms", "+1 0x10 -inf 1e-400", 4, MatrixStatus::kOk, {1, 16, -HUGE_VAL, 0}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra element and the -7 filling reveal a write past count, also when count is 0.
    std::vector<double> out(c.count + 1, -7.0);
    ASSERT_EQ(parseMatrix(c.text.data(), c.text.size(), c.count, out.data()), c.status);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(out[i], c.values[i]) << i;
    EXPECT_EQ(out[c.count], -7.0);  // nothing past count
  }
}

// Every cut of the input into two chunks gives the same numbers as the whole.
TEST(ParseMatrixTest, ChunkCutsAnywhere) {
  const std::string text = " 12.5e1 -0x1p-2\n+7 inf 3.25 \t1e300 42";
  const std::size_t count = 7;
  std::vector<double> whole(count);
  ASSERT_EQ(parseMatrix(text.data(), text.size(), count, whole.data()), MatrixStatus::kOk);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<double> out(count);
    // The false flag says that more input may follow, so a token touching the end of the chunk may
    // be incomplete. With a cut at 3 the chunk is " 12": taking 12 there would leave ".5e1" to be
    // read as 5 instead of 125 for the whole token.
    NumberScan first = scanNumbers(text.data(), cut, false, out.data(), count);
    ASSERT_FALSE(first.badToken);
    // Resumes at first.consumed and not at the cut, so an unfinished token is scanned again from
    // its start.
    std::string rest = text.substr(first.consumed);
    // The true flag marks the end of the input, which lets the final 42 count as complete with
    // nothing after it.
    NumberScan second = scanNumbers(rest.data(), rest.size(), true, out.data() + first.numbers,
                                    count - first.numbers);
    ASSERT_FALSE(second.badToken);
    EXPECT_EQ(first.numbers + second.numbers, count);
    EXPECT_EQ(out, whole);
  }
}

TEST(FormatDoubleTest, MatchesPrintfOnSpecialValues) {
  // Besides signs, infinities, NaNs and extremes, these include exact ties at the eighth decimal,
  // which go to the even digit: 0.001953125 becomes 0.00195312 and 0.005859375 becomes 0.00585938.
  // Others sit next to powers of two: 184467440737 x 10^8 is just below 2^64 and 184467440738 x
  // 10^8 just above.
  const double values[] = {
      0.0,
      -0.0,
      1.5,
      -2.0,
      1e300,
      -1e300,
      DBL_MAX,
      -DBL_MAX,
      DBL_MIN,
      -DBL_MIN,
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      HUGE_VAL,
      -HUGE_VAL,
      std::nan(""),
      -std::nan(""),
      0.5e-8,
      -0.5e-8,
      1e-9,
      -1e-9,
      0.000000015,
      0.999999995,
      9.999999995,
      1.0 / 3,
      -2.0 / 3,
      0.1,
      0.125,
      0.00390625,
      0.001953125,
      0.005859375,
      -0.001953125,
      184467440737.09551615,
      184467440737.0,
      184467440738.0,
      9007199254740993.0,
      1e15,
      1e16,
      1e17,
      1e22,
      1e23,
      9.2233720368547758e18,
      1844674407370955161.0,
      4503599627370495.5,
      4503599627370496.0,
      2047.0,
      4096.0,
  };
  for (double v : values) {
    SCOPED_TRACE(printfDouble(v));
    EXPECT_EQ(formatted(v), printfDouble(v));
    EXPECT_EQ(formattedByReference(v), printfDouble(v));
  }
}

TEST(FormatDoubleTest, MatchesPrintfOnRandomAndHalfwayValues) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200000; ++i) {
    double v;
    switch (i % 4) {
      case 0: {  // any bit pattern
        // Copying random bits also yields subnormals, infinities and NaNs.
        std::uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      case 1:  // every magnitude the fast path and its edges see
        // A 53-bit integer converts to double exactly; the scale runs from 2^-150 to 2^49.
        v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150);
        break;
      case 2:  // exact ties at the eighth decimal: odd multiples of 2^-9
        // An odd k times 2^-9 equals k x 1953125 / 10^9, which has nine decimals and ends in 5.
        // Setting the low bit keeps k odd, and its at most 53 bits keep the tie exact.
        v = std::ldexp(static_cast<double>((random() >> (11 + random() % 50)) | 1), -9);
        break;
      default:  // next to a tie, either side
        v = std::ldexp(static_cast<double>((random() >> (11 + random() % 50)) | 1), -9);
        // One step up or down breaks the tie, so the rounding must follow the side and no longer
        // the even digit.
        v = std::nextafter(v, (random() & 1) ? HUGE_VAL : -HUGE_VAL);
        break;
    }
    if (random() & 1) v = -v;
    std::string expected = printfDouble(v);
    ASSERT_EQ(formatted(v), expected) << "bits of " << expected;
    if (i % 16 == 0) {
      ASSERT_EQ(formattedByReference(v), expected) << "bits of " << expected;
    }
  }
}

TEST(FormatByteTest, MatchesPrintfForEveryByte) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    char text[kMaxByteChars];
    char expected[8];
    std::snprintf(expected, sizeof expected, "%d ", b);
    EXPECT_EQ(std::string(text, formatByte(static_cast<unsigned char>(b), text)), expected);
  }
}

// A matrix larger than one output chunk, so the flushes are exercised.
TEST(WriteMatrixTest, LargeMatrixMatchesPrintf) {
  const int rows = 300, cols = 401;
  std::vector<double> values(rows * cols);
  std::vector<unsigned char> bytes(rows * cols);
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> uniform(-1e6, 1e6);
  std::string expected_doubles, expected_bytes;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double& v = values[r * cols + c];
      v = uniform(random);
      bytes[r * cols + c] = static_cast<unsigned char>(random());
      // The expected text is built in row-major order, with a space after each number, the last of
      // a row included, and then the newline.
      expected_doubles += printfDouble(v);
      expected_bytes += std::to_string(bytes[r * cols + c]) + " ";
    }
    expected_doubles += "\n";
    expected_bytes += "\n";
  }
  for (bool doubles : {true, false}) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    MatrixStatus status = doubles ? writeDoubleMatrix(stream, rows, cols, values.data())
                                  : writeByteMatrix(stream, rows, cols, bytes.data());
    EXPECT_EQ(status, MatrixStatus::kOk);
    // open_memstream brings text and size up to date on a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the test, which frees it.
    std::fclose(stream);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts in full, over a
    // megabyte each for the doubles.
    EXPECT_TRUE(std::string(text, size) == (doubles ? expected_doubles : expected_bytes));
    std::free(text);
  }
}

// What every writer call must leave: its bytes, or its failure's message.
struct StoreCase {
  const char* name;
  bool doubles;  // StoreDoubleFile, else StoreUCFile
  int rows, cols;
  bool array;           // a real array, else null
  const char* path;     // in the test's folder, or absolute
  const char* bytes;    // the file written, when message is null
  const char* message;  // the failure
};

// The expected texts rely on the first array elements that StoreTable sets, 1.5 and -2 for doubles
// and 0, 255, 7 and 8 for bytes, so the two have to change together.
const StoreCase kStoreCases[] = {
    {"doubles", true, 1, 2, true, "d", "1.50000000 -2.00000000 \n", nullptr},
    {"bytes", false, 2, 2, true, "u", "0 255 \n7 8 \n", nullptr},
    // No columns: one empty line per row, no array needed; no rows: nothing.
    {"doubles, 0 columns", true, 3, 0, false, "d", "\n\n\n", nullptr},
    {"bytes, 0 columns", false, 2, 0, false, "u", "\n\n", nullptr},
    {"doubles, 0 rows", true, 0, 5, true, "d", "", nullptr},
    {"bytes, 0 rows", false, 0, 5, true, "u", "", nullptr},
    {"doubles, 0 x 0", true, 0, 0, false, "d", "", nullptr},
    // Refused before the file is touched.
    {"doubles, -3 columns", true, 3, -3, false, "d", nullptr, "cannot write matrix data to file"},
    {"bytes, -1 rows", false, -1, 5, true, "u", nullptr, "cannot write matrix data to file"},
    {"doubles, -1 x -1", true, -1, -1, true, "d", nullptr, "cannot write matrix data to file"},
    {"doubles, null array", true, 1, 2, false, "d", nullptr, "cannot write matrix data to file"},
    {"bytes, null array", false, 1, 2, false, "u", nullptr, "cannot write matrix data to file"},
    {"doubles, missing folder", true, 1, 2, true, "no/dir", nullptr,
     "cannot open file for writing"},
    {"bytes, missing folder", false, 1, 2, true, "no/dir", nullptr, "cannot open file for writing"},
    // A full disk; the small matrix fails only at the final flush.
    {"doubles, full disk", true, 1, 2, true, "/dev/full", nullptr,
     "cannot write matrix data to file"},
    {"bytes, full disk", false, 1, 2, true, "/dev/full", nullptr,
     "cannot write matrix data to file"},
    // Larger than the writer's buffer, so it fails before the end.
    {"doubles, full disk, 1000 x 1000", true, 1000, 1000, true, "/dev/full", nullptr,
     "cannot write matrix data to file"},
};

class MatrixFileTest : public TempDirTest {
 protected:
  // Lets the table name /dev/full directly while plain names stay in the test's own folder.
  std::string where(const StoreCase& c) const { return c.path[0] == '/' ? c.path : path(c.path); }
};

TEST_F(MatrixFileTest, StoreTable) {
  // Sized for the largest case in the table, 1000 x 1000; smaller cases use the front of the same
  // arrays.
  std::vector<double> doubles(1000 * 1000, 1.25);
  std::vector<unsigned char> bytes(1000 * 1000, 9);
  doubles[0] = 1.5, doubles[1] = -2;
  bytes[0] = 0, bytes[1] = 255, bytes[2] = 7, bytes[3] = 8;
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(c.name);
    const std::string out = where(c);
    const double* d = c.array ? doubles.data() : nullptr;
    const unsigned char* u = c.array ? bytes.data() : nullptr;
    // The interface that exits on failure. It is wrapped in a lambda so that it can run directly
    // in a success case and inside EXPECT_EXIT in a failure case.
    const auto store = [&] {
      c.doubles ? StoreDoubleFile(c.rows, c.cols, out, d) : StoreUCFile(c.rows, c.cols, out, u);
    };
    // The recoverable call: the same outcome, in the result, with nothing
    // on standard error.
    ::testing::internal::CaptureStderr();
    const io_stuff::Error error = c.doubles ? io_stuff::storeDoubleMatrix(out, c.rows, c.cols, d)
                                            : io_stuff::storeByteMatrix(out, c.rows, c.cols, u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (c.message == nullptr) {
      EXPECT_FALSE(error) << error.message;
      EXPECT_EQ(readFile(out), c.bytes);
      // Without this removal, the file left by the first interface could satisfy the check on the
      // second.
      std::filesystem::remove(out);
      store();
      EXPECT_EQ(readFile(out), c.bytes);
      // Later cases reuse the same names, and the refused ones check that no file exists.
      std::filesystem::remove(out);
    } else {
      EXPECT_EQ(error.message, c.message);
      // EXPECT_EXIT runs the call in a child process, so the exit does not end the tests. Eq
      // demands that standard error hold the message and nothing else.
      EXPECT_EXIT(store(), ExitedWithCode(1), ::testing::Eq(c.message));
      // Both interfaces have run by now, so this shows that neither left a file behind. /dev/full
      // exists anyway and is left out.
      if (c.path[0] != '/') {
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
}

// What every reader call must give: the values, or the failure's message.
struct ReadCase {
  const char* name;
  const char* text;  // the file; a folder when null
  int rows, cols;
  std::vector<double> values;
  const char* message;
};

// The two large shapes fail differently. 100000 x 100000 doubles would take 80 GB, yet the
// expected complaint is about the short file, not about memory. 2147483647 squared, at 8 bytes
// each, is more than 64 bits can count, so there the allocation error is expected.
const ReadCase kReadCases[] = {
    {"one line", "1 2 3 4 5 6\n", 2, 3, {1, 2, 3, 4, 5, 6}, nullptr},
    {"one per line", "1\n2\n3\n4\n5\n6\n", 2, 3, {1, 2, 3, 4, 5, 6}, nullptr},
    // Nothing asked: nothing read, whatever the file holds.
    {"0 columns", " \n\n", 3, 0, {}, nullptr},
    {"0 rows", "junk", 0, 4, {}, nullptr},
    {"too few", "1 2 3\n4 5\n", 2, 3, {}, "cannot read matrix data from file"},
    {"empty file", "", 1, 1, {}, "cannot read matrix data from file"},
    {"not a number", "1 2 3\n4 x 6\n", 2, 3, {}, "cannot read matrix data from file"},
    {"decimal comma", "1,5 2\n", 1, 2, {}, "cannot read matrix data from file"},
    {"huge claim, tiny file", "1 2 3", 100000, 100000, {}, "cannot read matrix data from file"},
    {"no memory for it", "1", 2147483647, 2147483647, {}, "cannot allocate memory for new matrix"},
    {"-2 columns", " \n\n", 3, -2, {}, "cannot read matrix data from file"},
    {"-1 rows", "1 2", -1, 2, {}, "cannot read matrix data from file"},
    // A folder opens but cannot be read.
    {"folder", nullptr, 1, 1, {}, "cannot read matrix data from file"},
};

TEST_F(MatrixFileTest, ReadTable) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    const std::string in = c.text == nullptr ? dir_.string() : path("m");
    if (c.text != nullptr) writeFile(in, c.text);
    ::testing::internal::CaptureStderr();
    const io_stuff::Matrix matrix = io_stuff::readDoubleMatrix(in, c.rows, c.cols);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Checked for failures too, where the vector has to be empty.
    EXPECT_EQ(matrix.values, c.values);
    if (c.message == nullptr) {
      EXPECT_FALSE(matrix.error) << matrix.error.message;
      EXPECT_EQ(matrix.rows, c.rows);
      EXPECT_EQ(matrix.cols, c.cols);
      EXPECT_EQ(OpenDoubleFile(c.rows, c.cols, in), c.values);
    } else {
      EXPECT_EQ(matrix.error.message, c.message);
      // The exiting interface must print exactly the message that the recoverable one returned.
      EXPECT_EXIT(OpenDoubleFile(c.rows, c.cols, in), ExitedWithCode(1), ::testing::Eq(c.message));
    }
  }
  const std::string missing = path("missing.txt");
  // Unlike the fixed messages in the table, this one contains the path, so it is built here.
  const std::string message = "\n\nProblem !! Can't find the file named '" + missing + "'\n\n";
  EXPECT_EQ(io_stuff::readDoubleMatrix(missing, 2, 2).error.message, message);
  EXPECT_EXIT(OpenDoubleFile(2, 2, missing), ExitedWithCode(1), ::testing::Eq(message));
  // A shape with no numbers still needs its file.
  EXPECT_EQ(io_stuff::readDoubleMatrix(missing, 0, 2).error.message, message);
}

TEST_F(MatrixFileTest, RoundTripKeepsEightDecimals) {
  const int rows = 37, cols = 53;
  std::vector<double> values(rows * cols);
  std::mt19937_64 random(5);
  // Magnitudes run from far below 10^-8, which are written as zero, up to almost 2^62, where the
  // eight decimals are all zeros.
  for (double& v : values)
    v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 90) - 80) *
        ((random() & 1) ? 1 : -1);
  StoreDoubleFile(rows, cols, path("m"), values.data());
  std::vector<double> back = OpenDoubleFile(rows, cols, path("m"));
  ASSERT_EQ(back.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    double expected;
    std::string text = printfDouble(values[i]);
    // Drops the trailing space, since strtodWhole accepts a token only if nothing follows it.
    text.pop_back();
    ASSERT_TRUE(strtodWhole(text, &expected));
    ASSERT_EQ(back[i], expected) << i;
    // Rounding to eight decimals may move a value by half of 10^-8. The second term allows for the
    // parsed decimal being rounded to the nearest double, which dominates for large values.
    ASSERT_LE(std::fabs(back[i] - values[i]), 0.5e-8 + 2 * DBL_EPSILON * std::fabs(values[i]));
  }
}

// Larger than one read chunk: numbers straddle chunk ends, from a regular
// file and from a pipe alike.
TEST_F(MatrixFileTest, ReadsAcrossChunksFromFileAndPipe) {
  std::string text;
  std::mt19937_64 random(9);
  const std::size_t count = 200000;
  for (std::size_t i = 0; i < count; ++i) {
    // Integers from -1000000 to 1000000 with varying endings give tokens of different lengths, so
    // chunk ends fall at different places within them.
    text += std::to_string(static_cast<std::int64_t>(random() % 2000001) - 1000000);
    text += (i % 7 == 0) ? "e-3\n" : ".25  ";
  }
  // Guards the premise of the test: a shorter text might fit in one chunk and then prove nothing.
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  std::vector<double> expected(count);
  // The whole text parsed in memory, without chunks, serves as the expectation for both reads.
  ASSERT_EQ(parseMatrix(text.data(), text.size(), count, expected.data()), MatrixStatus::kOk);
  writeFile(path("big"), text);
  EXPECT_TRUE(OpenDoubleFile(1000, 200, path("big")) == expected);

  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until the other end is opened for writing, so the writer has
  // to be started before fopen.
  FifoWriter writer(fifo, text);
  ASSERT_TRUE(writer.started());
  std::FILE* stream = std::fopen(fifo.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  std::vector<double> from_pipe;
  EXPECT_EQ(readMatrix(stream, count, &from_pipe), MatrixStatus::kOk);
  std::fclose(stream);
  EXPECT_TRUE(from_pipe == expected);
}

// A locale with a decimal comma changes neither reading nor writing.
TEST_F(MatrixFileTest, IgnoresProcessLocale) {
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + path("de_DE.UTF-8") + "' >/dev/null 2>&1";
  // localedef can return a nonzero status for mere warnings, so the test gives up only if the
  // locale was not created either.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(path("de_DE.UTF-8")))
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
  // LOCPATH makes setlocale look in the test's folder. It is needed only during that call and is
  // unset at once.
  setenv("LOCPATH", dir_.c_str(), 1);
  const bool switched = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  if (!switched) GTEST_SKIP() << "de_DE.UTF-8 does not load";
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  EXPECT_STREQ(check, "1,5");  // the locale really is in force

  // Short and long decimals, the strtod forms, and a value out of range.
  writeFile(path("m"), "1.5 -0.25\n+2e1 0x1.8p1\n0.1000000000000000055511151231257827 1e400\n");
  // Reading and writing both happen while the comma locale is in force; only the first two of the
  // six values are written back.
  std::vector<double> values = OpenDoubleFile(3, 2, path("m"));
  StoreDoubleFile(1, 2, path("out"), values.data());
  // The locale belongs to the whole process, so it is put back before the checks and before other
  // tests run.
  setlocale(LC_ALL, "C");
  // 0x1.8p1 is 1.5 x 2 = 3, the long decimal rounds to the double 0.1, and 1e400 overflows to
  // infinity.
  EXPECT_EQ(values, (std::vector<double>{1.5, -0.25, 20, 3, 0.1, HUGE_VAL}));
  EXPECT_EQ(readFile(path("out")), "1.50000000 -0.25000000 \n");
}

}  // namespace

// io-driver: runs one io_stuff function from the command line, for peer
// cross-checks, benchmarks and hostile-input runs. The io_stuff failures keep
// their own messages and status 1; a bad command line gets status 2.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decimal_scan.h"
#include "io_stuff.h"
#include "matrix.h"

namespace {

// Printed by usage() after the reason. Each command that main accepts has its line here, so a new
// branch in main needs one too.
constexpr char kUsage[] =
    "usage: io-driver COMMAND ARGS\n"
    "  ppm-header PATH               print width, height and raster offset\n"
    "  ppm-read PATH                 print the samples, one pixel per line\n"
    "  ppm-copy IN OUT               read IN, write it to OUT\n"
    "  ppm-bench IN OUT              ppm-copy, printing the seconds of each step\n"
    "  ppm-write ROWS COLS OUT       write the raw raster on standard input\n"
    "  matrix-read ROWS COLS PATH    print the values, one matrix row per line\n"
    "  matrix-store ROWS COLS OUT    store the numbers on standard input\n"
    "  uc-store ROWS COLS OUT        store the bytes (0 to 255) on standard input\n"
    "  matrix-copy ROWS COLS IN OUT  read IN, store it to OUT\n"
    "  matrix-bench ROWS COLS IN OUT matrix-copy, printing the seconds of each step\n";

// Ends the program with status 2 and does not return, so callers need no error path after it.
// Input that does not fit the command, such as too few numbers on standard input, ends here as
// well.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "io-driver: %s\n%s", why, kUsage);
  std::exit(2);
}

// A whole argument as an int: an optional sign and digits, nothing around.
int parseInt(const char* text) {
  // The bounds are those of a 32-bit int, and a value beyond them fails instead of being clamped:
  // 2147483648 is refused.
  constexpr common::ScanRules kWholeInt{false, true, INT32_MIN, INT32_MAX,
                                        common::ScanOverflow::kFail};
  int value = 0;
  // Only the form and the range are checked here, so 0 and -3 come back as ordinary values.
  if (!common::parseWholeDecimal(text, kWholeInt, &value)) usage("not an integer");
  return value;
}

// The io_stuff failure as the six functions report it.
[[noreturn]] void fail(const io_stuff::Error& error) {
  // The message goes out as it is, with no program name and no line end added.
  std::fputs(error.message.c_str(), stderr);
  std::exit(1);
}

// Collects standard input in pieces of up to 64 KiB. Each piece is appended with its length, so
// zero bytes in a binary raster are kept.
std::string readStdin() {
  std::string all;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) all.append(chunk, got);
  // fread returns 0 at the end of the input and on an error alike; ferror tells them apart.
  if (std::ferror(stdin)) usage("cannot read standard input");
  return all;
}

// Sizes the vector for rows x cols first, then has parseMatrix fill exactly that many values. The
// vector is returned only when the status is kOk.
std::vector<double> numbersFromStdin(int rows, int cols) {
  std::string text = readStdin();
  std::vector<double> values(io_stuff::elementCount(rows, cols));
  if (io_stuff::internal::parseMatrix(text.data(), text.size(), values.size(), values.data()) !=
      io_stuff::internal::MatrixStatus::kOk)
    usage("standard input does not hold ROWS x COLS numbers");
  return values;
}

// The clock is the steady one, so a change of the system time during a run does not distort the
// result.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ReadPPM with the size, from one open.
io_stuff::Image readImageOrFail(const char* path) {
  io_stuff::Image image = io_stuff::readImage(path);
  if (image.error) fail(image.error);
  return image;
}

}  // namespace

// Picks the branch by the command's name and its argument count together, so a known command with
// the wrong count falls through to the last else.
int main(int argc, char** argv) {
  if (argc < 2) usage("no command");
  const std::string command = argv[1];
  const int args = argc - 2;
  char** arg = argv + 2;

  if (command == "ppm-header" && args == 1) {
    std::FILE* stream = std::fopen(arg[0], "rb");
    if (stream == nullptr) usage("cannot open the file");
    int width = 0, height = 0;
    ReadHeader(stream, &width, &height);
    // ReadHeader leaves the stream just past the header, so the position told by ftell is the
    // raster offset.
    std::printf("%d %d %ld\n", width, height, std::ftell(stream));
    std::fclose(stream);
  } else if (command == "ppm-read" && args == 1) {
    std::vector<unsigned char> pixels = ReadPPM(arg[0]);
    // Written as i + 2 < size because size - 2 would wrap around for an empty vector. Six samples
    // give i = 0 and 3, two pixels.
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
      std::printf("%d %d %d\n", pixels[i], pixels[i + 1], pixels[i + 2]);
  } else if (command == "ppm-copy" && args == 2) {
    io_stuff::Image image = readImageOrFail(arg[0]);
    WritePPM(image.pixels.data(), image.height, image.width, arg[1]);
  } else if (command == "ppm-bench" && args == 2) {
    auto start = std::chrono::steady_clock::now();
    io_stuff::Image image = readImageOrFail(arg[0]);
    const double read_seconds = seconds(start);
    // Restarted here, so that the write time holds nothing of the read; both are printed only
    // after the two steps are done.
    start = std::chrono::steady_clock::now();
    WritePPM(image.pixels.data(), image.height, image.width, arg[1]);
    const double write_seconds = seconds(start);
    std::printf("read_seconds %.6f\nwrite_seconds %.6f\n", read_seconds, write_seconds);
  } else if (command == "ppm-write" && args == 3) {
    const int rows = parseInt(arg[0]), cols = parseInt(arg[1]);
    std::string raster = readStdin();
    // Checked before the write because WritePPM gets only a pointer and cannot tell how long the
    // raster is. 2 rows of 4 columns need exactly 24 bytes.
    if (raster.size() != 3 * io_stuff::elementCount(rows, cols))
      usage("standard input does not hold ROWS x COLS x 3 bytes");
    WritePPM(reinterpret_cast<const unsigned char*>(raster.data()), rows, cols, arg[2]);
  } else if (command == "matrix-read" && args == 3) {
    const int rows = parseInt(arg[0]), cols = parseInt(arg[1]);
    std::vector<double> values = OpenDoubleFile(rows, cols, arg[2]);
    // 17 significant digits are enough to read the same double back. With 3 columns the line ends
    // come after i = 2, 5 and so on; an empty matrix does not enter the loop, so the division by
    // cols is not reached.
    for (std::size_t i = 0; i < values.size(); ++i)
      std::printf("%.17g%c", values[i], (i + 1) % static_cast<std::size_t>(cols) == 0 ? '\n' : ' ');
  } else if (command == "matrix-store" && args == 3) {
    const int rows = parseInt(arg[0]), cols = parseInt(arg[1]);
    std::vector<double> values = numbersFromStdin(rows, cols);
    StoreDoubleFile(rows, cols, arg[2], values.data());
  } else if (command == "uc-store" && args == 3) {
    const int rows = parseInt(arg[0]), cols = parseInt(arg[1]);
    std::vector<double> values = numbersFromStdin(rows, cols);
    std::vector<unsigned char> bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Phrased as a negation so that NaN, for which each comparison is false, is refused. The
      // range is tested before the cast, since casting a double outside int's range is undefined.
      // 255 passes; 3.5 fails because 3 differs from it.
      if (!(values[i] >= 0 && values[i] <= 255 && values[i] == static_cast<int>(values[i])))
        usage("a value on standard input is not a byte");
      bytes[i] = static_cast<unsigned char>(values[i]);
    }
    StoreUCFile(rows, cols, arg[2], bytes.data());
  } else if ((command == "matrix-copy" || command == "matrix-bench") && args == 4) {
    const int rows = parseInt(arg[0]), cols = parseInt(arg[1]);
    auto start = std::chrono::steady_clock::now();
    std::vector<double> values = OpenDoubleFile(rows, cols, arg[2]);
    const double read_seconds = seconds(start);
    start = std::chrono::steady_clock::now();
    StoreDoubleFile(rows, cols, arg[3], values.data());
    const double write_seconds = seconds(start);
    // Both commands take the same timed path; only the bench prints the times.
    if (command == "matrix-bench")
      std::printf("read_seconds %.6f\nwrite_seconds %.6f\n", read_seconds, write_seconds);
  } else {
    usage("unknown command or wrong number of arguments");
  }
  return 0;
}

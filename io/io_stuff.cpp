/*
 * Joins the PPM and matrix code and FileReplacement into calls that take a path, and turns their
 * status codes into fixed messages. The io_stuff functions hand a message back in an Error; the
 * global functions at the end call them and pass a non-empty Error to fail, which does not return.
 * Readers set the size fields only once everything has been read, so a failed result is 0 x 0 with
 * no elements. Writers check their arguments, then open, write and commit, in that order.
 */
#include "io_stuff.h"

#include <cstdlib>
#include <limits>

#include "matrix.h"
#include "ppm.h"
#include "replace_file.h"

namespace io_stuff {
namespace {

using internal::FileReplacement;
using internal::MatrixStatus;
using internal::PpmHeader;
using internal::PpmStatus;

constexpr char kNotRaw[] = "file is not in ppm raw format; cannot read";
constexpr char kNotTrueColor[] = "image is not true-color (24 bit); read failed";
constexpr char kCannotOpenForReading[] = "cannot open file for reading";
constexpr char kCannotOpenForWriting[] = "cannot open file for writing";
constexpr char kNoImageMemory[] = "cannot allocate memory for new image";
constexpr char kCannotReadImage[] = "cannot read image data from file";
constexpr char kCannotWriteImage[] = "cannot write image data to file";
constexpr char kNoMatrixMemory[] = "cannot allocate memory for new matrix";
constexpr char kCannotReadMatrix[] = "cannot read matrix data from file";
constexpr char kCannotWriteMatrix[] = "cannot write matrix data to file";

Error failure(const char* message) { return Error{message}; }

// The header's failure, or an empty error.
Error headerError(PpmStatus status) {
  switch (status) {
    case PpmStatus::kOk:
      return Error{};
    case PpmStatus::kNotTrueColor:
      return failure(kNotTrueColor);
    // Takes every status but the two above, so a value added to PpmStatus is reported as "not raw"
    // until it gets a case here.
    default:
      return failure(kNotRaw);
  }
}

// Closes a stream being read when the result is ready, whichever way.
struct ClosingStream {
  // Owned, and null when fopen failed. A copy of the struct would close the same stream twice.
  std::FILE* stream;
  ~ClosingStream() {
    // fclose must not be given a null stream.
    if (stream != nullptr) std::fclose(stream);
  }
};

// Element is deduced from both array and write, so the two must agree on the type. A null array
// passes when there is nothing to read from it: 3 x 0 has elementCount 0, and write still runs for
// the three rows.
template <class Element>
Error storeMatrix(const std::string& path, int rows, int cols, const Element* array,
                  MatrixStatus (*write)(std::FILE*, int, int, const Element*)) {
  // Refused before the file is touched.
  if (rows < 0 || cols < 0 || (array == nullptr && elementCount(rows, cols) != 0))
    return failure(kCannotWriteMatrix);
  FileReplacement out;
  if (!out.open(path)) return failure(kCannotOpenForWriting);
  // commit runs only after a complete write; on a failed one, out is destroyed uncommitted.
  if (write(out.stream(), rows, cols, array) != MatrixStatus::kOk || !out.commit())
    return failure(kCannotWriteMatrix);
  return Error{};
}

// Every failure of the global functions: the message alone, no line end.
[[noreturn]] void fail(const Error& error) {
  // exit does not destroy the callers' locals, but the files opened by the io_stuff functions are
  // already closed, since those functions have returned by now.
  std::fputs(error.message.c_str(), stderr);
  std::exit(1);
}

}  // namespace

std::size_t elementCount(int rows, int cols) {
  // The largest int is 2^31 - 1, and its square is below 2^62.
  static_assert(std::numeric_limits<std::size_t>::digits >= 62, "int x int must fit a size");
  // Each side is widened before multiplying: 50000 x 50000 is 2500000000, which overflows a 32-bit
  // int. Testing the signs first keeps a negative side from turning into a huge size.
  return rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
}

Header readHeader(std::FILE* stream) {
  PpmHeader parsed;
  Header header;
  // The stream stays open on failure too, as it belongs to the caller.
  header.error = headerError(internal::readPpmHeader(stream, &parsed));
  if (!header.error) {
    header.width = parsed.width;
    header.height = parsed.height;
  }
  return header;
}

Image readImage(const std::string& path) {
  Image image;
  ClosingStream in{std::fopen(path.c_str(), "rb")};
  if (in.stream == nullptr) {
    image.error = failure(kCannotOpenForReading);
    return image;
  }
  PpmHeader header;
  image.error = headerError(internal::readPpmHeader(in.stream, &header));
  // Nothing has been read into pixels yet, so there is nothing to drop.
  if (image.error) return image;
  switch (internal::readPpmRaster(in.stream, header, &image.pixels)) {
    case PpmStatus::kOk:
      image.width = header.width;
      image.height = header.height;
      return image;
    case PpmStatus::kNoMemory:
      image.error = failure(kNoImageMemory);
      break;
    default:
      image.error = failure(kCannotReadImage);
      break;
  }
  // Drops whatever part of the raster was read; assigning a new vector also gives up the memory,
  // which clear() would keep.
  image.pixels = std::vector<unsigned char>();
  return image;
}

Error writeImage(const std::string& path, const unsigned char* pixels, int rows, int cols) {
  char header[32];
  // Left unset because they are used only past the check below, which returns unless
  // formatPpmHeader succeeded.
  std::size_t headerLength, rasterBytes;
  // Refused before the file is touched: no valid image has these sizes.
  if (!internal::formatPpmHeader(rows, cols, header, &headerLength, &rasterBytes) ||
      pixels == nullptr)
    return failure(kCannotWriteImage);
  FileReplacement out;
  if (!out.open(path)) return failure(kCannotOpenForWriting);
  if (!internal::writePpm(out.stream(), header, headerLength, pixels, rasterBytes) || !out.commit())
    return failure(kCannotWriteImage);
  return Error{};
}

Matrix readDoubleMatrix(const std::string& path, int rows, int cols) {
  Matrix matrix;
  if (rows < 0 || cols < 0) {
    matrix.error = failure(kCannotReadMatrix);
    return matrix;
  }
  const std::size_t count = elementCount(rows, cols);
  // Comes before fopen, so an impossible shape is reported as lack of memory even if the file is
  // missing. 2000000000 x 2000000000 doubles, for one, would take 3.2 x 10^19 bytes, more than 64
  // bits can count.
  if (count > matrix.values.max_size()) {
    matrix.error = failure(kNoMatrixMemory);
    return matrix;
  }
  ClosingStream in{std::fopen(path.c_str(), "rb")};
  if (in.stream == nullptr) {
    // The only message that names the path, and it brings its own line breaks, as fail adds none.
    matrix.error.message = "\n\nProblem !! Can't find the file named '" + path + "'\n\n";
    return matrix;
  }
  switch (internal::readMatrix(in.stream, count, &matrix.values)) {
    case MatrixStatus::kOk:
      matrix.rows = rows;
      matrix.cols = cols;
      return matrix;
    case MatrixStatus::kNoMemory:
      matrix.error = failure(kNoMatrixMemory);
      break;
    default:
      matrix.error = failure(kCannotReadMatrix);
      break;
  }
  // As in readImage, numbers read before the failure are not handed out.
  matrix.values = std::vector<double>();
  return matrix;
}

Error storeDoubleMatrix(const std::string& path, int rows, int cols, const double* array) {
  return storeMatrix(path, rows, cols, array, internal::writeDoubleMatrix);
}

Error storeByteMatrix(const std::string& path, int rows, int cols, const unsigned char* array) {
  return storeMatrix(path, rows, cols, array, internal::writeByteMatrix);
}

}  // namespace io_stuff

int ReadHeader(std::FILE* stream, int* width, int* height) {
  io_stuff::Header header = io_stuff::readHeader(stream);
  // fail does not return, so width and height are written only for a good header.
  if (header.error) io_stuff::fail(header.error);
  *width = header.width;
  *height = header.height;
  return 0;
}

std::vector<unsigned char> ReadPPM(const std::string& path) {
  io_stuff::Image image = io_stuff::readImage(path);
  if (image.error) io_stuff::fail(image.error);
  // A member of a local is not moved implicitly on return; without std::move the whole raster
  // would be copied.
  return std::move(image.pixels);
}

void WritePPM(const unsigned char* pixels, int rows, int cols, const std::string& path) {
  // An Error converts to true when it holds a message, so the branch is taken on failure. Note
  // that path comes first in the io_stuff function and last here.
  if (io_stuff::Error error = io_stuff::writeImage(path, pixels, rows, cols)) io_stuff::fail(error);
}

std::vector<double> OpenDoubleFile(int rows, int cols, const std::string& path) {
  io_stuff::Matrix matrix = io_stuff::readDoubleMatrix(path, rows, cols);
  if (matrix.error) io_stuff::fail(matrix.error);
  return std::move(matrix.values);
}

void StoreDoubleFile(int rows, int cols, const std::string& path, const double* array) {
  if (io_stuff::Error error = io_stuff::storeDoubleMatrix(path, rows, cols, array))
    io_stuff::fail(error);
}

void StoreUCFile(int rows, int cols, const std::string& path, const unsigned char* array) {
  if (io_stuff::Error error = io_stuff::storeByteMatrix(path, rows, cols, array))
    io_stuff::fail(error);
}

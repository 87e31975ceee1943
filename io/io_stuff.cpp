#include "io_stuff.h"

#include <cstdlib>

#include "matrix.h"
#include "ppm.h"

namespace {

// Every failure of the file utilities: the message alone, no line end.
[[noreturn]] void fail(const char* message) {
  std::fputs(message, stderr);
  std::exit(1);
}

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

PpmHeader readHeaderOrFail(std::FILE* stream) {
  PpmHeader header;
  switch (readPpmHeader(stream, &header)) {
    case PpmStatus::kOk:
      return header;
    case PpmStatus::kNotTrueColor:
      fail(kNotTrueColor);
    default:
      fail(kNotRaw);
  }
}

// rows x cols elements, or 0 when either is not positive (empty lines).
std::size_t elementCount(int rows, int cols) {
  return rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
}

template <class Element>
void storeMatrix(int rows, int cols, const std::string& path, const Element* array,
                 MatrixStatus (*write)(std::FILE*, int, int, const Element*)) {
  if (array == nullptr && elementCount(rows, cols) != 0) fail(kCannotWriteMatrix);
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) fail(kCannotOpenForWriting);
  const bool written = write(stream, rows, cols, array) == MatrixStatus::kOk;
  // fclose flushes: a full disk often shows only here.
  if (std::fclose(stream) != 0 || !written) fail(kCannotWriteMatrix);
}

}  // namespace

int ReadHeader(std::FILE* stream, int* width, int* height) {
  PpmHeader header = readHeaderOrFail(stream);
  *width = header.width;
  *height = header.height;
  return 0;
}

std::vector<unsigned char> ReadPPM(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) fail(kCannotOpenForReading);
  PpmHeader header = readHeaderOrFail(stream);
  std::vector<unsigned char> pixels;
  switch (readPpmRaster(stream, header, &pixels)) {
    case PpmStatus::kOk:
      break;
    case PpmStatus::kNoMemory:
      fail(kNoImageMemory);
    default:
      fail(kCannotReadImage);
  }
  std::fclose(stream);
  return pixels;
}

void WritePPM(const unsigned char* pixels, int rows, int cols, const std::string& path) {
  char header[32];
  std::size_t header_length, raster_bytes;
  // Refused before the file is touched: no valid image has these sizes.
  if (!formatPpmHeader(rows, cols, header, &header_length, &raster_bytes) || pixels == nullptr)
    fail(kCannotWriteImage);
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) fail(kCannotOpenForWriting);
  const bool written = writePpm(stream, header, header_length, pixels, raster_bytes);
  if (std::fclose(stream) != 0 || !written) fail(kCannotWriteImage);
}

std::vector<double> OpenDoubleFile(int rows, int cols, const std::string& path) {
  const std::size_t count = elementCount(rows, cols);
  if (count > std::vector<double>().max_size()) fail(kNoMatrixMemory);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    std::fprintf(stderr, "\n\nProblem !! Can't find the file named '%s'\n\n", path.c_str());
    std::exit(1);
  }
  std::vector<double> matrix;
  switch (readMatrix(stream, count, &matrix)) {
    case MatrixStatus::kOk:
      break;
    case MatrixStatus::kNoMemory:
      fail(kNoMatrixMemory);
    default:
      fail(kCannotReadMatrix);
  }
  std::fclose(stream);
  return matrix;
}

void StoreDoubleFile(int rows, int cols, const std::string& path, const double* array) {
  storeMatrix(rows, cols, path, array, writeDoubleMatrix);
}

void StoreUCFile(int rows, int cols, const std::string& path, const unsigned char* array) {
  storeMatrix(rows, cols, path, array, writeByteMatrix);
}

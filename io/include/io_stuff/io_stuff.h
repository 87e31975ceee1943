// io_stuff: raw PPM (P6, maxval 255) images and matrices stored as
// white-space-separated numbers in text files.
//
// Two interfaces over the same code. The six functions in the global
// namespace print their failure's message on standard error and end the
// process with status 1. The functions in namespace io_stuff return the
// same message in their result instead and never print or exit.
//
// Sizes: a matrix of 0 rows or 0 columns holds no numbers (its file still
// has to open, and a writer writes one line end per row); an image needs at
// least 1 x 1 pixels. Rows or columns below 0 are refused by every reader
// and writer before the file is touched.
//
// Writers replace a regular file (or create a new one) through a temporary
// file in the same folder, flushed to disk and renamed over the old name, so
// a failed write leaves the old file as it was.
#ifndef IO_STUFF_IO_STUFF_H_
#define IO_STUFF_IO_STUFF_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The library is built with hidden visibility; only these names are exported.
#ifdef IO_STUFF_BUILDING
#define IO_STUFF_API __attribute__((visibility("default")))
#else
#define IO_STUFF_API
#endif

// Reads a P6 header, leaving stream at the first raster byte. Always
// returns 0: a header it cannot take ends the process instead.
IO_STUFF_API int ReadHeader(std::FILE* stream, int* width, int* height);
// The raster (width x height x 3 bytes) of a P6 file.
IO_STUFF_API std::vector<unsigned char> ReadPPM(const std::string& path);
// Writes a P6 file of cols x rows pixels.
IO_STUFF_API void WritePPM(const unsigned char* pixels, int rows, int cols,
                           const std::string& path);

// Reads rows x cols doubles in row-major order.
IO_STUFF_API std::vector<double> OpenDoubleFile(int rows, int cols, const std::string& path);
// Writes a double matrix, "%8.8lf " per element and a line end per row.
IO_STUFF_API void StoreDoubleFile(int rows, int cols, const std::string& path, const double* array);
// Writes a byte matrix, "%d " per element and a line end per row.
IO_STUFF_API void StoreUCFile(int rows, int cols, const std::string& path,
                              const unsigned char* array);

namespace io_stuff {

// Why a call failed: exactly the text the matching global function prints
// (no line end); empty on success.
struct Error {
  std::string message;
  explicit operator bool() const { return !message.empty(); }
};

struct Header {
  int width = 0;
  int height = 0;
  Error error;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // width x height x 3 bytes, rows top to bottom
  Error error;
};

struct Matrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;  // rows x cols, row-major
  Error error;
};

// rows x cols, or 0 when either is 0 or below: the elements a matrix of that
// shape holds.
IO_STUFF_API std::size_t elementCount(int rows, int cols);

// ReadHeader: on success stream is at the first raster byte.
IO_STUFF_API Header readHeader(std::FILE* stream);
// ReadPPM, with the image's size.
IO_STUFF_API Image readImage(const std::string& path);
// WritePPM.
IO_STUFF_API Error writeImage(const std::string& path, const unsigned char* pixels, int rows,
                              int cols);
// OpenDoubleFile.
IO_STUFF_API Matrix readDoubleMatrix(const std::string& path, int rows, int cols);
// StoreDoubleFile.
IO_STUFF_API Error storeDoubleMatrix(const std::string& path, int rows, int cols,
                                     const double* array);
// StoreUCFile.
IO_STUFF_API Error storeByteMatrix(const std::string& path, int rows, int cols,
                                   const unsigned char* array);

}  // namespace io_stuff

#endif  // IO_STUFF_IO_STUFF_H_

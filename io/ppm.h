// Memory-level parsing of raw PPM (P6, maxval 255) files, and the header
// grammar shared with the stream reader. Nothing here prints or exits.
#ifndef IO_PPM_H_
#define IO_PPM_H_

#include <cstddef>
#include <cstdio>
#include <vector>

namespace io_stuff::internal {

enum class PpmStatus {
  kOk,
  kNotRaw,        // no "P6", a bad or unreadable number, a comment to end of file
  kNotTrueColor,  // maximum value other than 255
  kShortRaster,   // fewer than width x height x 3 bytes after the header
  kNoMemory,      // the pixel buffer cannot be allocated
};

struct PpmHeader {
  int width = 0;
  int height = 0;
  std::size_t rasterOffset = 0;  // bytes of header, the raster starts here
  std::size_t rasterBytes = 0;   // width x height x 3
};

// Parses the header at the start of data[0, size): "P6", white space, comment
// lines only directly after that, width, height and maximum value as decimal
// integers each after optional white space, then exactly one white-space
// character. Width and height must be at least 1 and width x height x 3 must
// fit in a byte count (at most PTRDIFF_MAX). Does not look at the raster.
PpmStatus parsePpmHeader(const unsigned char* data, std::size_t size, PpmHeader* header);

// parsePpmHeader, then checks that the whole raster follows within size:
// on kOk the raster is data[header->rasterOffset, + header->rasterBytes).
// Bytes after the raster are ignored. The fuzzing entry point.
PpmStatus parsePpm(const unsigned char* data, std::size_t size, PpmHeader* header);

// The same header grammar read from a stream with getc and one ungetc; on
// kOk the stream is at the first raster byte and header->rasterOffset is
// the number of bytes consumed.
PpmStatus readPpmHeader(std::FILE* stream, PpmHeader* header);

// Reads the header->rasterBytes raster bytes that follow a header read by
// readPpmHeader into *pixels. From a regular file too short for them it
// fails with kShortRaster before allocating; from other files the buffer
// grows with the input.
PpmStatus readPpmRaster(std::FILE* stream, const PpmHeader& header,
                        std::vector<unsigned char>* pixels);

// The text "P6\n<cols> <rows>\n255\n" written before a raster; false when
// rows or cols is below 1 or the raster size overflows.
bool formatPpmHeader(int rows, int cols, char (&out)[32], std::size_t* length,
                     std::size_t* rasterBytes);

// Writes the header text and then the raster to stream. False on a write
// error; the stream is not flushed or closed.
bool writePpm(std::FILE* stream, const char* header, std::size_t headerLength,
              const unsigned char* pixels, std::size_t rasterBytes);

}  // namespace io_stuff::internal

#endif  // IO_PPM_H_

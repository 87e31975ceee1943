// Memory-level parsing and formatting of text matrix files, and the chunked
// stream loops built on them. Nothing here prints or exits.
#ifndef IO_MATRIX_H_
#define IO_MATRIX_H_

#include <cstddef>
#include <cstdio>
#include <vector>

namespace io_stuff::internal {

enum class MatrixStatus {
  kOk,
  kTooFew,      // the input ends before the requested count of numbers
  kNotANumber,  // a token that strtod would not take whole
  kReadError,   // the stream reported an error
  kNoMemory,    // the matrix cannot be allocated
  kWriteError,  // the stream refused some bytes
};

// Longest number token accepted, in bytes; a longer one is refused as not a
// number, so a stream of endless non-blank bytes cannot grow a buffer.
constexpr std::size_t kMaxNumberChars = 4096;

// Parses one token (no white space inside) as strtod does in the C locale,
// whatever the process locale: sign, decimals, exponent, inf, nan, hex.
// False unless the whole token is one number. Out-of-range values take
// strtod's result (+-HUGE_VAL, or a tiny or zero value). The fast parsers
// first, parseDoubleReference for what they do not take.
bool parseDouble(const char* first, const char* last, double* value);
// The same by strtod_l alone, on a copy of the token: the reference the
// fast parsers are tested against, and their fallback.
bool parseDoubleReference(const char* first, const char* last, double* value);

struct NumberScan {
  std::size_t numbers = 0;   // values stored into out
  std::size_t consumed = 0;  // bytes of data dealt with; the rest must be kept
  bool badToken = false;     // stopped at a token that is not a number
};

// Scans white-space-separated numbers from data[0, size) into out[0, capacity).
// Stops after capacity numbers, at a bad token, or, when more input may
// follow (!last), before a token that touches the end of data.
NumberScan scanNumbers(const char* data, std::size_t size, bool last, double* out,
                       std::size_t capacity);

// Parses count numbers from a complete buffer into out[0, count); bytes after
// them are ignored. kOk, kTooFew or kNotANumber. The fuzzing entry point.
MatrixStatus parseMatrix(const char* data, std::size_t size, std::size_t count, double* out);

// Reads count numbers from stream into *out (resized to count on kOk), in
// chunks. A regular file too short to hold count numbers fails with kTooFew
// before the matrix is allocated; from other files the matrix grows with
// the input.
MatrixStatus readMatrix(std::FILE* stream, std::size_t count, std::vector<double>* out);

// Most bytes formatDouble writes: sign, 309 digits, point, 8 digits, space.
constexpr std::size_t kMaxDoubleChars = 320;
// Most bytes formatByte writes: "255 ".
constexpr std::size_t kMaxByteChars = 4;

// Writes the bytes of printf("%8.8lf ", value) as glibc prints them, "inf"
// and "-nan" included; returns the end. Integer arithmetic where the value
// scaled by 10^8 fits 64 bits, formatDoubleReference for the rest.
char* formatDouble(double value, char* out);
// The same through std::to_chars alone: the reference and the fallback.
char* formatDoubleReference(double value, char* out);
// Writes the bytes of printf("%d ", value); returns the end.
char* formatByte(unsigned char value, char* out);

// Writes rows lines of cols formatted elements each, every line ending in a
// line end; with cols 0 the lines are empty, with rows 0 nothing is written.
// Sizes below 0 are the caller's to refuse. kOk or kWriteError; the stream is not flushed or
// closed.
MatrixStatus writeDoubleMatrix(std::FILE* stream, int rows, int cols, const double* array);
MatrixStatus writeByteMatrix(std::FILE* stream, int rows, int cols, const unsigned char* array);

}  // namespace io_stuff::internal

#endif  // IO_MATRIX_H_

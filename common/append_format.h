// printf into a growing string, for the metrics' text lines, which must be
// formatted exactly as FFmpeg's C printf formats them.
#ifndef COMMON_APPEND_FORMAT_H_
#define COMMON_APPEND_FORMAT_H_

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace common {

// Appends printf(format, ...) to *out; one field of up to 63 characters (the
// callers print single numbers and names).
__attribute__((format(printf, 2, 3))) inline void appendFormat(std::string* out, const char* format,
                                                               ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) {
    out->append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
  }
}

}  // namespace common

#endif  // COMMON_APPEND_FORMAT_H_

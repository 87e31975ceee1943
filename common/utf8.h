// Counting the characters of UTF-8 text.
#ifndef COMMON_UTF8_H_
#define COMMON_UTF8_H_

#include <cstddef>
#include <string_view>

namespace common {

// The code points of text: the bytes that are not continuation bytes
// (10xxxxxx). Ill-formed text is counted the same way, so a stray
// continuation byte counts for nothing and a stray lead byte for one.
std::size_t utf8CodePoints(std::string_view text);

}  // namespace common

#endif  // COMMON_UTF8_H_

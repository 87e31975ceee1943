// The messages the server sends the page: the plot's size and title, and each
// frame as one binary message (a 32-bit little-endian length, that many bytes
// of JSON describing the items in drawing order, then the images' pixels as
// they are stored: one byte a pixel for gray, three for RGB).
#ifndef TERMINAL_WEB_FRAME_MESSAGE_H_
#define TERMINAL_WEB_FRAME_MESSAGE_H_

#include <cstdint>
#include <string>

#include "core/display_list.h"

namespace aqt {
namespace web {

// text as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string jsonString(const std::string& text);

std::string plotMessage(double plotWidth, double plotHeight);
std::string titleMessage(const std::string& title);
// Text messages of one word: "closed", "taken", "end".
std::string noticeMessage(const char* what);

// The binary frame's head: the length and the JSON; the images' pixels, in
// the order of the list, follow it.
std::string frameHead(const DisplayList& frame, std::uint64_t sequence);

// Bytes of an image item's pixels.
std::size_t imageBytes(const Item& image);

}  // namespace web
}  // namespace aqt

#endif  // TERMINAL_WEB_FRAME_MESSAGE_H_

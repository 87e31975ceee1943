// A caller's text as it goes into one of the viewer's messages: one line of
// printable ASCII, every other byte shown as '?', whatever the locale.
#ifndef VIEWER_MESSAGE_TEXT_H_
#define VIEWER_MESSAGE_TEXT_H_

#include <string>
#include <string_view>

namespace viewer {

inline std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

// printable(text) between double quotes.
inline std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

}  // namespace viewer

#endif  // VIEWER_MESSAGE_TEXT_H_

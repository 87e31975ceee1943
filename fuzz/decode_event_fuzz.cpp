// decodeEvent on any event text and any width.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Aqua_Quillet_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  // The terminal's event buffer holds 128 characters; longer texts still
  // must not break the decoder.
  constexpr std::size_t kMaxInput = 4096;
  if (size < sizeof(std::int32_t) || size > kMaxInput) return 0;
  std::int32_t width;
  std::memcpy(&width, data, sizeof width);
  std::vector<char> text(data + sizeof width, data + size);
  text.push_back('\0');
  const int action = viewer::decodeEvent(text.data(), width);
  if (action != viewer::kActionIgnored && action != viewer::kActionNone &&
      action != viewer::kActionPlay && action != viewer::kActionQuit) {
    __builtin_trap();
  }
  return 0;
}

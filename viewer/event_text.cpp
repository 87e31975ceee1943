#include "event_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "decimal_scan.h"

namespace viewer {
namespace {

// The button strip: its top row is this far above its bottom edge; Play is
// for x up to kButtonReach, Quit from width - kButtonReach on.
constexpr int kStripTop = 19;
constexpr int kButtonReach = 45;

const char* skipSpace(const char* p) {
  while (common::isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace

EventFields splitEventFields(char* text) {
  EventFields fields;
  char* rest = text;
  while (rest != nullptr && fields.count < kMaxEventFields) {
    char* field = strsep(&rest, ":");
    if (*field != '\0') fields.field[fields.count++] = field;
  }
  return fields;
}

bool readClickPosition(const char* field, int* x, int* y) {
  if (*field != '{') return false;
  const char* p = common::scanInt(field + 1, x);
  if (p == nullptr) return false;
  p = skipSpace(p);
  if (*p != ',') return false;
  return common::scanInt(p + 1, y) != nullptr;
}

int stripAction(const EventFields& fields, const StripPlace& strip) {
  if (fields.count == 0) return kActionNone;
  if (std::strcmp(fields.field[0], "42") >= 0) return kActionIgnored;
  if (fields.field[0][0] != '1') return kActionNone;

  int x = 0;
  int y = 0;
  if (fields.count < 2 || !readClickPosition(fields.field[1], &x, &y)) return kActionNone;
  // 64-bit, so that no width or offset near the limits can overflow.
  const std::int64_t row = std::int64_t{y} - strip.bottom;
  if (row > kStripTop || (strip.bottom != 0 && row < 0)) return kActionNone;
  if (x <= kButtonReach) return kActionPlay;
  if (x >= std::int64_t{strip.width} - kButtonReach) return kActionQuit;
  return kActionNone;
}

EventReading readEvent(const char* text, const StripPlace& strip) {
  std::vector<char> copy(text, text + std::strlen(text) + 1);
  const EventFields fields = splitEventFields(copy.data());
  EventReading reading;
  reading.action = stripAction(fields, strip);
  if (fields.count == 0) return reading;
  reading.kind = fields.field[0];
  if (fields.count < 2 || !readClickPosition(fields.field[1], &reading.x, &reading.y)) {
    return reading;
  }
  reading.hasPosition = true;
  // The rest of the original text after the separator that ended the
  // position's field: a key that is itself ':' stays whole.
  const std::size_t end =
      static_cast<std::size_t>(fields.field[1] - copy.data()) + std::strlen(fields.field[1]);
  if (end + 1 < copy.size()) reading.rest = text + end + 1;
  return reading;
}

}  // namespace viewer

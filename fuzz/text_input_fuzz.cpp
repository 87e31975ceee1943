// The text terminal's parser of replies, keys and mouse reports on any
// bytes: the same tokens however the bytes are split between reads, every
// token within its bounds, and every mouse report read as one kind with a
// button that kind can have.
#include <cstdint>
#include <vector>

#include "text/detect.h"
#include "text/input_parser.h"

namespace {

bool same(const aqt::InputToken& a, const aqt::InputToken& b) {
  return a.kind == b.kind && a.text == b.text && a.button == b.button && a.x == b.x && a.y == b.y &&
         a.press == b.press && a.sixel == b.sixel && a.mode == b.mode && a.value == b.value;
}

bool readable(const aqt::InputToken& t) {
  using Kind = aqt::MouseReport::Kind;
  const aqt::MouseReport r = aqt::readMouseReport(t);
  if (t.kind != aqt::InputToken::Kind::kMouse) return r.kind == Kind::kOther;
  switch (r.kind) {
    case Kind::kPress:
    case Kind::kRelease:
    case Kind::kDrag:
      return r.button >= 1 && r.button <= 3;
    case Kind::kWheel:
      return r.button == aqt::kWheelAwayButton || r.button == aqt::kWheelTowardButton;
    default:
      return r.button == 0;
  }
}

bool bounded(const aqt::InputToken& t) {
  if (t.text.size() > aqt::kMaxStringBytes) return false;
  if (t.kind == aqt::InputToken::Kind::kKey && (t.text.empty() || t.text.size() > 4)) return false;
  for (int v : {t.button, t.x, t.y, t.mode, t.value}) {
    if (v < 0 || v > aqt::kMaxParameterValue) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the second read starts.
  const std::size_t split = 1 + data[0] % size;
  const std::uint8_t* bytes = data + 1;
  const std::size_t n = size - 1;

  aqt::InputParser whole;
  std::vector<aqt::InputToken> a;
  whole.feed(bytes, n, &a);

  aqt::InputParser pieces;
  std::vector<aqt::InputToken> b;
  const std::size_t first = split - 1 < n ? split - 1 : n;
  pieces.feed(bytes, first, &b);
  pieces.feed(bytes + first, n - first, &b);

  if (a.size() != b.size() || whole.pending() != pieces.pending()) __builtin_trap();
  aqt::TerminalReplies replies;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i]) || !bounded(a[i]) || !readable(a[i])) __builtin_trap();
    aqt::noteReply(a[i], &replies);
  }
  return 0;
}

#include "text/input_parser.h"

#include <algorithm>

namespace aqt {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
// Cancel and substitute abort a sequence in every state.
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;

// Bytes still to come after a UTF-8 lead byte; -1 for one that cannot lead
// (continuations, overlong two-byte leads, beyond U+10FFFF).
int utf8Continuations(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The key of a cursor or keypad final byte (CSI or SS3 A, B, C, D, H, F).
bool cursorKey(std::uint8_t final, SpecialKey* key) {
  switch (final) {
    case 'A':
      *key = SpecialKey::kUp;
      return true;
    case 'B':
      *key = SpecialKey::kDown;
      return true;
    case 'C':
      *key = SpecialKey::kRight;
      return true;
    case 'D':
      *key = SpecialKey::kLeft;
      return true;
    case 'H':
      *key = SpecialKey::kHome;
      return true;
    case 'F':
      *key = SpecialKey::kEnd;
      return true;
    default:
      return false;
  }
}

// The key of CSI N ~ (the VT220 editing keys, rxvt's Home and End).
bool tildeKey(int number, SpecialKey* key) {
  switch (number) {
    case 1:
    case 7:
      *key = SpecialKey::kHome;
      return true;
    case 4:
    case 8:
      *key = SpecialKey::kEnd;
      return true;
    case 5:
      *key = SpecialKey::kPageUp;
      return true;
    case 6:
      *key = SpecialKey::kPageDown;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool InputParser::special(SpecialKey key, InputToken* token) {
  if (!specialKeys_) return false;
  *token = InputToken();
  token->kind = InputToken::Kind::kSpecialKey;
  token->specialKey = key;
  return true;
}

bool InputParser::finishEscape(InputToken* token) {
  if (!awaitingEscape()) return false;
  state_ = State::kGround;
  return special(SpecialKey::kEscape, token);
}

void InputParser::startCsi() {
  state_ = State::kCsi;
  prefix_ = 0;
  intermediate_ = 0;
  parameterCount_ = 0;
  parameterStarted_ = false;
  for (int& p : parameters_) p = 0;
}

bool InputParser::feed(std::uint8_t byte, InputToken* token) {
  if (byte == kCan || byte == kSub) {
    state_ = State::kGround;
    return false;
  }
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        return false;
      }
      if (byte >= 0x20 && byte < 0x7F) {
        *token = InputToken();
        token->kind = InputToken::Kind::kKey;
        token->text.assign(1, static_cast<char>(byte));
        return true;
      }
      if (byte == '\r' || byte == '\n') return special(SpecialKey::kReturn, token);
      if (byte >= 0x80) {
        utf8Missing_ = utf8Continuations(byte);
        if (utf8Missing_ > 0) {
          utf8_.assign(1, static_cast<char>(byte));
          state_ = State::kUtf8;
        }
      }
      // Other control bytes carry no text.
      return false;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        // A broken character is dropped; the byte starts afresh.
        state_ = State::kGround;
        return feed(byte, token);
      }
      utf8_.push_back(static_cast<char>(byte));
      if (--utf8Missing_ > 0) return false;
      state_ = State::kGround;
      *token = InputToken();
      token->kind = InputToken::Kind::kKey;
      token->text = utf8_;
      return true;

    case State::kEscape:
      switch (byte) {
        case '[':
          startCsi();
          return false;
        case 'P':
        case '_':
        case ']':
          state_ = State::kString;
          stringKind_ = static_cast<char>(byte);
          string_.clear();
          return false;
        case 'O':
          state_ = State::kSs3;
          return false;
        case kEsc:
          // The first ESC had nothing after it: the Escape key.
          return special(SpecialKey::kEscape, token);
        default:
          // ESC then a key (Alt held, or ESC typed before it): the key counts;
          // a stray string terminator carries no text.
          state_ = State::kGround;
          if (byte == '\\') return false;
          return feed(byte, token);
      }

    case State::kSs3: {
      // A function or keypad key (ESC O P is F1): one byte, no text.
      state_ = byte == kEsc ? State::kEscape : State::kGround;
      SpecialKey key;
      return cursorKey(byte, &key) && special(key, token);
    }

    case State::kCsi:
      if (byte >= '0' && byte <= '9') {
        if (parameterCount_ == 0) parameterCount_ = 1;
        if (parameterCount_ <= kMaxCsiParameters) {
          int& p = parameters_[parameterCount_ - 1];
          p = p >= kMaxParameterValue / 10 ? kMaxParameterValue : p * 10 + (byte - '0');
        }
        parameterStarted_ = true;
        return false;
      }
      if (byte == ';' || byte == ':') {
        if (parameterCount_ == 0) parameterCount_ = 1;
        ++parameterCount_;
        parameterStarted_ = false;
        return false;
      }
      if (byte >= '<' && byte <= '?') {
        if (parameterCount_ == 0 && !parameterStarted_ && prefix_ == 0) {
          prefix_ = static_cast<char>(byte);
        } else {
          prefix_ = 1;  // a private marker in the middle: no sequence we know
        }
        return false;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        intermediate_ = static_cast<char>(byte);
        return false;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        return finishCsi(byte, token);
      }
      // Anything else breaks the sequence; ESC starts a new one.
      state_ = byte == kEsc ? State::kEscape : State::kGround;
      return false;

    case State::kString:
      if (byte == kEsc) {
        state_ = State::kStringEscape;
        return false;
      }
      if (byte == kBel && stringKind_ == ']') {
        state_ = State::kGround;
        return finishString(token);
      }
      if (string_.size() < kMaxStringBytes) string_.push_back(static_cast<char>(byte));
      return false;

    case State::kStringEscape:
      if (byte == '\\') {
        state_ = State::kGround;
        return finishString(token);
      }
      // ESC and something else: the string was cut short; the ESC starts a
      // new sequence.
      state_ = State::kEscape;
      return feed(byte, token);
  }
  return false;
}

bool InputParser::finishCsi(std::uint8_t final, InputToken* token) {
  const std::size_t n = parameterCount_ < kMaxCsiParameters ? parameterCount_ : kMaxCsiParameters;
  const int* p = parameters_;
  *token = InputToken();
  if (prefix_ == '<' && (final == 'M' || final == 'm') && intermediate_ == 0 && n == 3) {
    token->kind = InputToken::Kind::kMouse;
    token->button = p[0];
    token->x = p[1];
    token->y = p[2];
    token->press = final == 'M';
    return true;
  }
  // Cursor keys carry modifiers as a second parameter (CSI 1 ; 5 C).
  SpecialKey key;
  // xterm's modifier parameter is 1 + a mask whose bit 0 is Shift; Shift
  // alone (2) names the arrows' Shift forms, others leave the key plain.
  if (prefix_ == 0 && intermediate_ == 0 && n <= 2 && cursorKey(final, &key)) {
    if (n == 2 && p[1] == 2) key = withShift(key);
    return special(key, token);
  }
  if (prefix_ == 0 && intermediate_ == 0 && final == '~' && n >= 1 && n <= 2 &&
      tildeKey(p[0], &key)) {
    return special(key, token);
  }
  if (prefix_ == '?' && final == 'c' && intermediate_ == 0) {
    token->kind = InputToken::Kind::kPrimaryAttributes;
    // The first parameter is the terminal's class, the rest its features.
    for (std::size_t i = 1; i < n; ++i) token->sixel = token->sixel || p[i] == 4;
    return true;
  }
  if (prefix_ == 0 && final == 't' && intermediate_ == 0 && n == 3 && (p[0] == 4 || p[0] == 6)) {
    token->kind = p[0] == 4 ? InputToken::Kind::kTextAreaPixels : InputToken::Kind::kCellPixels;
    token->y = p[1];
    token->x = p[2];
    return true;
  }
  if (prefix_ == '?' && final == 'S' && intermediate_ == 0 && n >= 2) {
    token->kind = InputToken::Kind::kGraphicsAttribute;
    token->mode = p[0];
    token->value = p[1];
    token->x = n >= 3 ? p[2] : 0;
    token->y = n >= 4 ? p[3] : 0;
    return true;
  }
  if (prefix_ == '?' && final == 'y' && intermediate_ == '$' && n == 2) {
    token->kind = InputToken::Kind::kModeReport;
    token->mode = p[0];
    token->value = p[1];
    return true;
  }
  return false;
}

bool InputParser::finishString(InputToken* token) {
  *token = InputToken();
  if (stringKind_ == 'P' && startsWith(string_, ">|")) {
    token->kind = InputToken::Kind::kVersion;
    token->text = string_.substr(2);
    return true;
  }
  if (stringKind_ == 'P' && string_.size() >= 3 && (string_[0] == '0' || string_[0] == '1') &&
      string_[1] == '+' && string_[2] == 'r') {
    token->kind = InputToken::Kind::kCapability;
    token->value = string_[0] - '0';
    token->text = string_.substr(3);
    return true;
  }
  if (stringKind_ == '_' && startsWith(string_, "G")) {
    token->kind = InputToken::Kind::kKittyGraphics;
    // The image id the reply is for: "Gi=31;OK".
    if (startsWith(string_, "Gi=")) {
      // Saturated at the bound every parameter keeps: an id past it is no
      // id of ours anyway.
      for (std::size_t i = 3; i < string_.size() && string_[i] >= '0' && string_[i] <= '9'; ++i) {
        token->mode = std::min(kMaxParameterValue, token->mode * 10 + (string_[i] - '0'));
      }
    }
    const std::size_t semicolon = string_.find(';');
    if (semicolon != std::string::npos) token->text = string_.substr(semicolon + 1);
    return true;
  }
  return false;
}

MouseReport readMouseReport(const InputToken& token) {
  MouseReport report;
  if (token.kind != InputToken::Kind::kMouse) return report;
  const int code = token.button & ~(4 | 8 | 16);
  const bool motion = (code & 32) != 0;
  const int button = code & ~32;
  using Kind = MouseReport::Kind;
  // A move is always reported as a press would be ('M'): one ending in 'm'
  // is no terminal's.
  if (motion && !token.press) return report;
  if (button <= 2) {
    report.kind = motion ? Kind::kDrag : token.press ? Kind::kPress : Kind::kRelease;
    report.button = button + 1;
  } else if (button == 3 && motion) {
    report.kind = Kind::kMove;
  } else if ((button == 64 || button == 65) && !motion && token.press) {
    report.kind = Kind::kWheel;
    report.button = button == 64 ? kWheelAwayButton : kWheelTowardButton;
  }
  return report;
}

void InputParser::feed(const std::uint8_t* data, std::size_t size,
                       std::vector<InputToken>* tokens) {
  InputToken token;
  for (std::size_t i = 0; i < size; ++i) {
    if (feed(data[i], &token)) tokens->push_back(std::move(token));
  }
}

}  // namespace aqt

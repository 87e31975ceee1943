// The bytes a text terminal sends: typed keys, mouse reports and the replies
// to our queries, parsed one byte at a time by a state machine (one state per
// sequence kind, a switch on the byte in each). Pure and over memory, so unit
// tables and the fuzzer drive it directly.
#ifndef TERMINAL_TEXT_INPUT_PARSER_H_
#define TERMINAL_TEXT_INPUT_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/event_text.h"

namespace aqt {

struct InputToken {
  enum class Kind {
    kKey,                // text: one UTF-8 character typed
    kMouse,              // SGR mouse report: button code, x, y (1-based), press
    kPrimaryAttributes,  // CSI ? ... c; sixel when attribute 4 is listed
    kTextAreaPixels,     // CSI 4 ; height ; width t
    kCellPixels,         // CSI 6 ; height ; width t
    kModeReport,         // CSI ? mode ; value $ y (DECRPM)
    kVersion,            // DCS > | name ST (XTVERSION); text: name
    kKittyGraphics,      // APC G ... ST; text: what follows the ';', "OK" on success;
                         // mode: the image id (i=), 0 when not said
    kCapability,         // DCS value + r text ST (XTGETTCAP, hex name=value); value 1 known
    kGraphicsAttribute,  // CSI ? mode ; value ; x ; y S (XTSMGRAPHICS); value 0 success
    kSpecialKey,         // a key without text (only when asked for): specialKey
  };
  Kind kind = Kind::kKey;
  std::string text;
  int button = 0;  // kMouse: the SGR button code (modifier bits included)
  int x = 0;       // kMouse: column or pixel; kTextAreaPixels, kCellPixels: width
  int y = 0;       // kMouse: row or pixel; kTextAreaPixels, kCellPixels: height
  bool press = false;
  bool sixel = false;  // kPrimaryAttributes
  int mode = 0;        // kModeReport
  int value = 0;       // kModeReport: 0 unknown, 1 set, 2 reset, 3/4 permanently so
  SpecialKey specialKey = SpecialKey::kReturn;  // kSpecialKey
};

// What an SGR mouse report (kMouse) says, its modifier bits (Shift 4, Meta 8,
// Control 16) set aside: a button pressed or released, the pointer moved with
// a button held (the reports of mode 1002, which mode 1003 sends too) or with
// none held (mode 1003 alone), a turn of the wheel, or anything else (the
// extra buttons, a horizontal wheel, a release without its button).
struct MouseReport {
  enum class Kind { kOther, kPress, kRelease, kDrag, kMove, kWheel };
  Kind kind = Kind::kOther;
  // kPress, kRelease, kDrag: 1 left, 2 middle, 3 right (as click events
  // count them); kWheel: kWheelAwayButton or kWheelTowardButton.
  int button = 0;
};
MouseReport readMouseReport(const InputToken& token);

// Parameters of one CSI sequence kept beyond this are dropped; strings (DCS,
// APC, OSC) are cut at kMaxStringBytes but still read to their end, so a
// flood of bytes cannot grow the parser.
constexpr std::size_t kMaxCsiParameters = 16;
constexpr std::size_t kMaxStringBytes = 256;
// A parameter is clamped here rather than overflowing.
constexpr int kMaxParameterValue = 1 << 24;

class InputParser {
 public:
  // Feeds one byte; true when it completes a token, which is then in *token.
  bool feed(std::uint8_t byte, InputToken* token);
  // Feeds a whole buffer, appending the tokens it completes. Sequences may
  // be split between calls.
  void feed(const std::uint8_t* data, std::size_t size, std::vector<InputToken>* tokens);
  // Whether a sequence has started and not yet ended (a lone ESC included).
  bool pending() const { return state_ != State::kGround; }

  // On: the arrows, Home, End, Page Up and Down (CSI and SS3 forms), CR and
  // LF (Return) and ESC (Escape) give kSpecialKey tokens. Off (the start):
  // they give none.
  void reportSpecialKeys(bool on) { specialKeys_ = on; }
  // Whether the input stopped right after an ESC, which is the Escape key
  // once no more bytes follow it soon.
  bool awaitingEscape() const { return specialKeys_ && state_ == State::kEscape; }
  // Takes that ESC as the Escape key: true with the token when awaitingEscape().
  bool finishEscape(InputToken* token);

 private:
  enum class State { kGround, kEscape, kSs3, kCsi, kString, kStringEscape, kUtf8 };
  bool finishCsi(std::uint8_t final, InputToken* token);
  bool finishString(InputToken* token);
  void startCsi();
  bool special(SpecialKey key, InputToken* token);

  State state_ = State::kGround;
  bool specialKeys_ = false;
  // CSI
  char prefix_ = 0;        // '<', '=', '>' or '?' right after the introducer
  char intermediate_ = 0;  // the last 0x20..0x2F byte
  int parameters_[kMaxCsiParameters] = {};
  std::size_t parameterCount_ = 0;  // including the one being read
  bool parameterStarted_ = false;
  // Strings: the introducer ('P' DCS, '_' APC, ']' OSC) and the text so far.
  char stringKind_ = 0;
  std::string string_;
  // UTF-8
  std::string utf8_;
  int utf8Missing_ = 0;
};

}  // namespace aqt

#endif  // TERMINAL_TEXT_INPUT_PARSER_H_

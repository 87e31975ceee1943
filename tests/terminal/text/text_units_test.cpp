// The text terminal's pure parts: the parser of replies and mouse reports,
// the three encoders (checked by decoding their output here: nothing else
// decodes sixel), the layout arithmetic and the choice of backend and
// protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aquaterm.h"
#include "core/utf8_text.h"
#include "text/detect.h"
#include "text/escapes.h"
#include "text/input_parser.h"
#include "text/layout.h"
#include "text/protocols/encoders.h"
#include "text/protocols/sixel_colour.h"
#include "text/tty_restore.h"

namespace aqt {
namespace {

using Kind = InputToken::Kind;

std::vector<InputToken> parse(const std::string& bytes) {
  InputParser parser;
  std::vector<InputToken> tokens;
  parser.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &tokens);
  return tokens;
}

// One line per token, every field that matters for its kind.
std::string describe(const std::vector<InputToken>& tokens) {
  std::string out;
  for (const InputToken& t : tokens) {
    switch (t.kind) {
      case Kind::kKey:
        out += "key " + t.text;
        break;
      case Kind::kMouse:
        out += "mouse " + std::to_string(t.button) + " " + std::to_string(t.x) + " " +
               std::to_string(t.y) + (t.press ? " press" : " release");
        break;
      case Kind::kPrimaryAttributes:
        out += t.sixel ? "attributes sixel" : "attributes";
        break;
      case Kind::kTextAreaPixels:
        out += "area " + std::to_string(t.x) + "x" + std::to_string(t.y);
        break;
      case Kind::kCellPixels:
        out += "cell " + std::to_string(t.x) + "x" + std::to_string(t.y);
        break;
      case Kind::kModeReport:
        out += "mode " + std::to_string(t.mode) + "=" + std::to_string(t.value);
        break;
      case Kind::kVersion:
        out += "version " + t.text;
        break;
      case Kind::kKittyGraphics:
        out += "kitty " + t.text;
        break;
      case Kind::kCapability:
        out += "capability " + std::to_string(t.value) + " " + t.text;
        break;
      case Kind::kGraphicsAttribute:
        out += "graphics " + std::to_string(t.mode) + " " + std::to_string(t.value) + " " +
               std::to_string(t.x) + "x" + std::to_string(t.y);
        break;
      case Kind::kSpecialKey:
        out += std::string("special ") + specialKeyName(t.specialKey);
        break;
    }
    out += "|";
  }
  return out;
}

TEST(InputParser, TurnsKeysMouseReportsAndRepliesIntoTokens) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"plain keys", "ab", "key a|key b|"},
      {"UTF-8 key", "\xc3\xa9", "key \xc3\xa9|"},
      {"four-byte UTF-8 key", "\xf0\x9f\x98\x80", "key \xf0\x9f\x98\x80|"},
      {"broken UTF-8 dropped, next byte kept", "\xc3x", "key x|"},
      {"lone continuation dropped", "\x80y", "key y|"},
      {"control bytes carry no text", "\r\n\t\x7f\x04", ""},
      {"left press and release", "\x1b[<0;12;5M\x1b[<0;12;5m",
       "mouse 0 12 5 press|mouse 0 12 5 release|"},
      {"right press with shift", "\x1b[<6;1;1M", "mouse 6 1 1 press|"},
      {"motion", "\x1b[<35;400;300M", "mouse 35 400 300 press|"},
      {"mouse with too few fields ignored", "\x1b[<0;12M", ""},
      {"mouse with too many fields ignored", "\x1b[<0;1;2;3M", ""},
      {"arrow key ignored", "\x1b[A", ""},
      {"F1 (SS3) ignored whole", "\x1bOPq", "key q|"},
      {"Alt+key keeps the key", "\x1bx", "key x|"},
      {"xterm vt340 attributes: sixel", "\x1b[?63;1;2;3;4;6;8;9;15;22;29c", "attributes sixel|"},
      {"attributes without sixel", "\x1b[?62;22c", "attributes|"},
      {"class 4 alone is not sixel", "\x1b[?4;22c", "attributes|"},
      {"text area pixels", "\x1b[4;520;600t", "area 600x520|"},
      {"cell pixels", "\x1b[6;13;6t", "cell 6x13|"},
      {"other window report ignored", "\x1b[8;40;100t", ""},
      {"SGR-pixels mode reported", "\x1b[?1016;2$y", "mode 1016=2|"},
      {"XTVERSION", "\x1bP>|XTerm(379)\x1b\\", "version XTerm(379)|"},
      {"kitty OK", "\x1b_Gi=31;OK\x1b\\", "kitty OK|"},
      {"kitty error", "\x1b_Gi=31;ENOENT:bad\x1b\\", "kitty ENOENT:bad|"},
      {"OSC ends with BEL, ignored", "\x1b]11;rgb:0/0/0\x07z", "key z|"},
      {"unknown DCS ignored", "\x1bP1$r0m\x1b\\k", "key k|"},
      {"XTGETTCAP RGB known", "\x1bP1+r524742=382F382F38\x1b\\", "capability 1 524742=382F382F38|"},
      {"XTGETTCAP Tc unknown", "\x1bP0+r5463\x1b\\", "capability 0 5463|"},
      {"XTSMGRAPHICS largest sixel", "\x1b[?2;0;1000;1000S", "graphics 2 0 1000x1000|"},
      {"XTSMGRAPHICS refused", "\x1b[?2;3S", "graphics 2 3 0x0|"},
      {"CAN aborts a sequence",
       "\x1b[<0;1\x18"
       "5",
       "key 5|"},
      {"ESC inside CSI starts anew", "\x1b[<0\x1b[<0;3;4M", "mouse 0 3 4 press|"},
      {"string cut by ESC and a key", "\x1b_Gabc\x1bq", "key q|"},
      {"huge parameter clamped", "\x1b[<0;99999999999999;1M",
       "mouse 0 " + std::to_string(kMaxParameterValue) + " 1 press|"},
      {"private marker in the middle", "\x1b[0;<1;2M", ""},
      {"a whole start-up exchange",
       "\x1b_Gi=31;OK\x1b\\\x1b[4;520;600t\x1b[6;13;6t\x1b[?1016;2$y\x1bP>|kitty(0.26.5)\x1b\\"
       "\x1b[?62;c",
       "kitty OK|area 600x520|cell 6x13|mode 1016=2|version kitty(0.26.5)|attributes|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe(parse(row.bytes)), row.expected);
    // Byte by byte, as reads may split anything anywhere.
    InputParser parser;
    std::vector<InputToken> tokens;
    for (char c : row.bytes) {
      const std::uint8_t b = static_cast<std::uint8_t>(c);
      parser.feed(&b, 1, &tokens);
    }
    EXPECT_EQ(describe(tokens), row.expected);
  }
}

// What the driver makes of each SGR report: mode 1002's moves with a button
// held (32 + the button), its releases ('m' with the button), and 1003's
// moves with none (35), modifiers set aside.
TEST(InputParser, MouseReportsSayPressReleaseDragOrMove) {
  using Report = MouseReport::Kind;
  struct Row {
    const char* name;
    std::string bytes;
    Report kind;
    int button;
  } rows[] = {
      {"left press", "[<0;12;5M", Report::kPress, 1},
      {"right press with shift", "[<6;12;5M", Report::kPress, 3},
      {"middle release", "[<1;12;5m", Report::kRelease, 2},
      {"right release", "[<2;400;300m", Report::kRelease, 3},
      {"right release with control", "[<18;4;3m", Report::kRelease, 3},
      {"left drag", "[<32;13;5M", Report::kDrag, 1},
      {"right drag", "[<34;13;5M", Report::kDrag, 3},
      {"right drag with shift and meta", "[<46;13;5M", Report::kDrag, 3},
      {"a move with no button held", "[<35;13;5M", Report::kMove, 0},
      {"a move ending as a release is none", "[<34;13;5m", Report::kOther, 0},
      {"wheel away", "[<64;3;4M", Report::kWheel, kWheelAwayButton},
      {"wheel toward", "[<65;3;4M", Report::kWheel, kWheelTowardButton},
      {"wheel released", "[<64;3;4m", Report::kOther, 0},
      {"wheel with the move bit", "[<96;3;4M", Report::kOther, 0},
      {"horizontal wheel", "[<66;3;4M", Report::kOther, 0},
      {"extra button", "[<128;3;4M", Report::kOther, 0},
      {"release without its button (no SGR terminal's)", "[<3;3;4m", Report::kOther, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<InputToken> tokens = parse(row.bytes);
    ASSERT_EQ(tokens.size(), 1u);
    const MouseReport report = readMouseReport(tokens[0]);
    EXPECT_EQ(report.kind, row.kind);
    EXPECT_EQ(report.button, row.button);
  }
  InputToken key;
  key.kind = Kind::kKey;
  key.button = 34;
  EXPECT_EQ(readMouseReport(key).kind, Report::kOther);
}

TEST(InputParser, ReportsKeysWithoutTextWhenAsked) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"arrows, CSI", "\x1b[A\x1b[B\x1b[C\x1b[D",
       "special Up|special Down|special Right|special Left|"},
      {"arrows, SS3 (application cursor keys)", "\x1bOC\x1bOD", "special Right|special Left|"},
      {"arrow with a modifier", "\x1b[1;5C", "special Right|"},
      {"arrows with Shift", "\x1b[1;2C\x1b[1;2D\x1b[1;2A\x1b[1;2B",
       "special Shift+Right|special Shift+Left|special Shift+Up|special Shift+Down|"},
      {"Shift with Control is the plain arrow; Shift+Home is Home", "\x1b[1;6C\x1b[1;2H",
       "special Right|special Home|"},
      {"Home and End, xterm", "\x1b[H\x1b[F\x1bOH\x1bOF",
       "special Home|special End|special Home|special End|"},
      {"Home and End, VT220 and rxvt", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       "special Home|special End|special Home|special End|"},
      {"Page Up and Down", "\x1b[5~\x1b[6~", "special PageUp|special PageDown|"},
      {"Return as CR or LF", "7\r8\n", "key 7|special Return|key 8|special Return|"},
      {"ESC ESC: the first is Escape", "\x1b\x1b[C", "special Escape|special Right|"},
      {"other tilde keys (Insert, F5) give none", "\x1b[2~\x1b[15~", ""},
      {"F1 (SS3 P) still gives none", "\x1bOPq", "key q|"},
      {"private CSI is no key", "\x1b[?1C", ""},
      {"mouse reports unchanged", "\x1b[<64;3;4M", "mouse 64 3 4 press|"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputParser whole;
    whole.reportSpecialKeys(true);
    std::vector<InputToken> tokens;
    whole.feed(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size(), &tokens);
    EXPECT_EQ(describe(tokens), row.expected);
    InputParser bytewise;
    bytewise.reportSpecialKeys(true);
    tokens.clear();
    for (char c : row.bytes) {
      const std::uint8_t b = static_cast<std::uint8_t>(c);
      bytewise.feed(&b, 1, &tokens);
    }
    EXPECT_EQ(describe(tokens), row.expected);
    // Off, none of them is a token.
    InputParser off;
    tokens.clear();
    off.feed(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size(), &tokens);
    EXPECT_EQ(describe(tokens).find("special"), std::string::npos);
  }
}

TEST(InputParser, ALoneEscapeIsTheEscapeKeyOnceTheInputPauses) {
  InputParser parser;
  parser.reportSpecialKeys(true);
  InputToken token;
  EXPECT_FALSE(parser.feed(0x1b, &token));
  ASSERT_TRUE(parser.awaitingEscape());
  ASSERT_TRUE(parser.finishEscape(&token));
  EXPECT_EQ(token.kind, InputToken::Kind::kSpecialKey);
  EXPECT_EQ(token.specialKey, SpecialKey::kEscape);
  EXPECT_FALSE(parser.pending());
  // After it, a key is a key again, not Alt with the key.
  ASSERT_TRUE(parser.feed('q', &token));
  EXPECT_EQ(token.text, "q");
  // Inside a sequence there is no Escape to take.
  parser.feed(0x1b, &token);
  parser.feed('[', &token);
  EXPECT_FALSE(parser.awaitingEscape());
  EXPECT_FALSE(parser.finishEscape(&token));
  InputParser off;
  off.feed(0x1b, &token);
  EXPECT_FALSE(off.awaitingEscape());
}

TEST(InputParser, AStringFloodStaysBounded) {
  std::string bytes = "\x1bP>|";
  bytes.append(100000, 'x');
  bytes += "\x1b\\a";
  const std::vector<InputToken> tokens = parse(bytes);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].text.size(), kMaxStringBytes - 2);
  EXPECT_EQ(tokens[1].text, "a");
}

TEST(Detection, RepliesDecideTheProtocolAndTheMouse) {
  struct Row {
    const char* name;
    std::string replies;
    const char* forced;
    Protocol expected;
    bool sgrPixels;
    int origin;
  } rows[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?1016;2$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c", nullptr,
       Protocol::kKitty, true, 0},
      {"xterm vt340", "\x1b[?1016;2$y\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;4c", nullptr,
       Protocol::kSixel, true, 1},
      {"kitty query refused", "\x1b_Gi=31;EINVAL\x1b\\\x1b[?62c", nullptr, Protocol::kBlocks, false,
       0},
      {"tmux: attributes only", "\x1b[?1;2c", nullptr, Protocol::kBlocks, false, 0},
      {"mode not recognised", "\x1b[?1016;0$y\x1b[?1;2c", nullptr, Protocol::kBlocks, false, 0},
      {"mode permanently reset", "\x1b[?1016;4$y\x1b[?1;2c", nullptr, Protocol::kBlocks, false, 0},
      {"no answer at all", "", nullptr, Protocol::kBlocks, false, 0},
      {"forced sixel", "\x1b_Gi=31;OK\x1b\\", "sixel", Protocol::kSixel, false, 0},
      {"forced blocks", "\x1b_Gi=31;OK\x1b\\", "blocks", Protocol::kBlocks, false, 0},
      {"forced kitty", "", "kitty", Protocol::kKitty, false, 0},
      {"empty means detect", "\x1b[?63;4c", "", Protocol::kSixel, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalReplies replies;
    for (const InputToken& t : parse(row.replies)) noteReply(t, &replies);
    Protocol protocol = Protocol::kKitty;
    std::string problem;
    ASSERT_TRUE(chooseProtocol(row.forced, replies, &protocol, &problem));
    EXPECT_EQ(protocolName(protocol), std::string(protocolName(row.expected)));
    EXPECT_EQ(replies.sgrPixels, row.sgrPixels);
    EXPECT_EQ(mousePixelOrigin(replies), row.origin);
  }
  Protocol protocol;
  std::string problem;
  EXPECT_FALSE(chooseProtocol("png", TerminalReplies(), &protocol, &problem));
  EXPECT_EQ(problem,
            "YUV_VIEWER_TEXT_PROTOCOL is \"png\"; it must be kitty, sixel or blocks (or unset to "
            "detect)");
}

TEST(Detection, TwentyFourBitColourOnlyWhenTheAnswersSaySo) {
  struct Row {
    const char* name;
    std::string replies;
    bool direct;
  } rows[] = {
      {"GNU screen: attributes only", "\x1b[?1;2c", false},
      {"XTGETTCAP RGB", "\x1bP1+r524742=382F382F38\x1b\\\x1b[?1;2c", true},
      {"XTGETTCAP Tc, RGB unknown", "\x1bP0+r524742\x1b\\\x1bP1+r5463\x1b\\\x1b[?1;2c", true},
      {"XTGETTCAP refuses both", "\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1b[?1;2c", false},
      {"tmux names itself", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", true},
      {"kitty graphics", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true},
      {"no answer at all: nothing against it", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalReplies replies;
    for (const InputToken& t : parse(row.replies)) noteReply(t, &replies);
    EXPECT_EQ(hasDirectColor(replies), row.direct);
  }
}

TEST(Detection, SharedMemoryOnlyWhenTheTerminalReadIt) {
  struct Row {
    const char* name;
    std::string replies;
    bool graphics;
    bool sharedMemory;
  } rows[] = {
      {"local kitty", "\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, true},
      {"remote kitty", "\x1b_Gi=32;EBADF:no such object\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true,
       false},
      {"shared memory alone is not graphics", "\x1b_Gi=32;OK\x1b\\\x1b[?62;c", false, true},
      {"no kitty", "\x1b[?62;c", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalReplies replies;
    for (const InputToken& t : parse(row.replies)) noteReply(t, &replies);
    EXPECT_EQ(replies.kittyGraphics, row.graphics);
    EXPECT_EQ(replies.kittySharedMemory, row.sharedMemory);
  }
}

TEST(Escapes, Base64AsKittyReadsIt) {
  struct Row {
    const char* bytes;
    const char* expected;
  } rows[] = {
      {"", ""},        {"a", "YQ=="},          {"ab", "YWI="},
      {"abc", "YWJj"}, {"/yuv-1", "L3l1di0x"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    std::string out;
    appendBase64(row.bytes, &out);
    EXPECT_EQ(out, row.expected);
  }
}

// ---------------------------------------------------------------- the caller's text

// Names that try to end the title's sequence and start one of their own,
// read by a UTF-8 terminal and by one that reads a byte at a time.
TEST(TerminalText, ATitleIsOneSequenceWhateverTheName) {
  struct Row {
    const char* name;
    std::string title;
    const char* asUtf8;
    const char* asBytes;
  } rows[] = {
      {"raw C1: ST, OSC, ST",
       "a\x9c\x9d"
       "2;INJECTED\x9c",
       "a??2;INJECTED?", "a??2;INJECTED?"},
      {"raw CSI",
       "a\x9b"
       "2J",
       "a?2J", "a?2J"},
      {"C1 encoded as UTF-8",
       "\xc2\x9c\xc2\x9d"
       "2;INJECTED\xc2\x9c",
       "??2;INJECTED?", "??2;INJECTED?"},
      {"C1 encoded: the first and the last", "\xc2\x80z\xc2\x9f", "?z?", "?z?"},
      {"a valid name", "clip \xc3\xa9t\xc3\xa9.yuv", "clip \xc3\xa9t\xc3\xa9.yuv",
       "clip \xc3\xa9t\xc3\xa9.yuv"},
      {"C0, ESC and DEL", std::string("a\x1b]2;X\x07z\x7f\n\0", 11), "a?]2;X?z???", "a?]2;X?z???"},
      {"ill-formed: a lead cut short, overlong, a surrogate", "\xc3(\xc0\xaf\xed\xa0\x80\xe2\x82",
       "?(??????", "?(??????"},
      // U+00DC and U+015D: C3 9C C5 9D, an ST and an OSC read a byte at a time.
      {"well-formed, with C1 bytes inside",
       "\xc3\x9c\xc5\x9d"
       "2;INJECTED",
       "\xc3\x9c\xc5\x9d"
       "2;INJECTED",
       "??2;INJECTED"},
      {"beyond U+00FF a byte at a time", "\xe2\x82\xac \xe4\xb8\xad \xf0\x9f\x98\x80 \xe2\x86\x92",
       "\xe2\x82\xac \xe4\xb8\xad \xf0\x9f\x98\x80 \xe2\x86\x92", "? \xe4\xb8\xad ? ?"},
  };
  for (const Row& row : rows) {
    for (const TerminalReading reading : {TerminalReading::kUtf8, TerminalReading::kBytes}) {
      SCOPED_TRACE(std::string(row.name) +
                   (reading == TerminalReading::kUtf8 ? ", as UTF-8" : ", a byte at a time"));
      std::string out;
      appendTitle(row.title, reading, &out);
      ASSERT_EQ(out.compare(0, std::strlen(kOscTitle), kOscTitle), 0);
      const std::string body = out.substr(std::strlen(kOscTitle));
      // One terminator, the last bytes; nothing else that a terminal reads
      // as a control, and well-formed UTF-8.
      EXPECT_EQ(body.find(kStringTerminator), body.size() - 2);
      const std::string title = body.substr(0, body.size() - 2);
      EXPECT_EQ(title, reading == TerminalReading::kUtf8 ? row.asUtf8 : row.asBytes);
      EXPECT_EQ(validUtf8(title), title);
      for (std::size_t i = 0; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        EXPECT_FALSE(c < 0x20 || c == 0x7F) << i;
        if (reading == TerminalReading::kBytes) {
          EXPECT_FALSE(c >= 0x80 && c < 0xA0) << i;
        }
        if (c == 0xC2 && i + 1 < title.size()) {
          EXPECT_GE(static_cast<unsigned char>(title[i + 1]), 0xA0) << i;
        }
      }
    }
  }
}

// The trace comes through a pipe in parts: a character cut between two
// parts reads whole, line breaks stay, and a sequence does not.
TEST(TerminalText, TheTraceKeepsItsLinesAndCharactersCutByThePipe) {
  struct Row {
    const char* name;
    const char* trace;
    const char* shown;
  } rows[] = {
      {"lines and a carriage return", "a\tb\r\nc\n", "a\tb\r\nc\n"},
      {"characters of two, three and four bytes", "\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80\n",
       "\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80\n"},
      {"a sequence that would move the cursor onto the plot",
       "\x1b[1;1Hx\x9b"
       "2J\n",
       "?[1;1Hx?2J\n"},
      {"a lead byte with no rest", "x\xe2\x86", "x?"},
  };
  TerminalTextRules rules;
  rules.reading = TerminalReading::kUtf8;
  rules.lineBreaks = true;
  for (const Row& row : rows) {
    const std::string trace = row.trace;
    for (std::size_t cut = 0; cut <= trace.size(); ++cut) {
      SCOPED_TRACE(std::string(row.name) + ", cut at " + std::to_string(cut));
      // As the driver does: the part a call leaves goes before the next part.
      std::string pending = trace.substr(0, cut), shown;
      rules.continued = true;
      pending.erase(0, appendTerminalText(pending, rules, &shown));
      pending += trace.substr(cut);
      pending.erase(0, appendTerminalText(pending, rules, &shown));
      rules.continued = false;
      EXPECT_EQ(appendTerminalText(pending, rules, &shown), pending.size());
      EXPECT_EQ(shown, row.shown);
    }
  }
}

TEST(Detection, TheLocaleSaysHowTheTerminalReadsBytes) {
  const TerminalReading utf8 = TerminalReading::kUtf8, bytes = TerminalReading::kBytes;
  struct Row {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    TerminalReading reading;
  } rows[] = {
      {nullptr, nullptr, "C.UTF-8", utf8},
      {nullptr, nullptr, "en_US.utf8", utf8},
      {nullptr, nullptr, "de_DE.UTF-8@euro", utf8},
      {nullptr, nullptr, "C", bytes},
      {nullptr, nullptr, "de_DE.ISO-8859-1", bytes},
      {nullptr, nullptr, "en_US", bytes},
      {nullptr, nullptr, nullptr, bytes},
      {"C", nullptr, "C.UTF-8", bytes},
      {"", "C.UTF-8", "C", utf8},
      {nullptr, "POSIX", "C.UTF-8", bytes},
      {"", "", "C.UTF-8", utf8},
      {nullptr, nullptr, "utf8", bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " +
                 (row.lcCtype ? row.lcCtype : "-") + " " + (row.lang ? row.lang : "-"));
    EXPECT_EQ(terminalReading(row.lcAll, row.lcCtype, row.lang), row.reading);
  }
}

TEST(Detection, TheLargestGraphicIsTakenFromItsReply) {
  TerminalReplies replies;
  for (const InputToken& t : parse("\x1b[?2;0;1000;800S\x1b[?1;0;256S\x1b[?63;4c")) {
    noteReply(t, &replies);
  }
  EXPECT_EQ(replies.largestGraphicWidth, 1000);
  EXPECT_EQ(replies.largestGraphicHeight, 800);
  TerminalReplies refused;
  for (const InputToken& t : parse("\x1b[?2;3;0;0S\x1b[?63;4c")) noteReply(t, &refused);
  EXPECT_EQ(refused.largestGraphicWidth, 0);
}

TEST(Palette, GraysGoToTheNearestOfTheRampAndTheCube) {
  struct Row {
    int gray;
    int index;
  } rows[] = {
      {0, 16},    {4, 16},    {5, 232},   {8, 232},   {12, 232},  {13, 233},
      {95, 59},   {97, 241},  {128, 244}, {135, 102}, {175, 145}, {215, 188},
      {238, 255}, {246, 255}, {247, 231}, {255, 231},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gray);
    EXPECT_EQ(paletteIndex(row.gray, row.gray, row.gray), row.index);
  }
  EXPECT_EQ(paletteIndex(255, 0, 0), 196);
  EXPECT_EQ(paletteIndex(0, 0, 254), 21);
}

// ---------------------------------------------------------------- encoders

Canvas randomCanvas(int w, int h, bool gray, unsigned seed) {
  std::mt19937 random(seed);
  Canvas c;
  c.width = w;
  c.height = h;
  c.pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::uint32_t& p : c.pixels) {
    const std::uint32_t v = random();
    p = 0xFF000000u | (gray ? (v & 255) * 0x010101u : v & 0xFFFFFF);
  }
  return c;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct KittyImage {
  std::string firstHeader;
  std::vector<std::uint8_t> rgb;
  int chunks = 0;
  bool lastSaidSo = false;
  bool deflated = false;      // o=z: rgb is the stream inflated
  std::size_t sentBytes = 0;  // of the stream
};

constexpr std::size_t kMaxInflated = 3 * 1920 * 1080;

// Splits APC G escapes into header and payload, checks each chunk's size
// and continuation flag, and decodes the payload.
KittyImage decodeKitty(const std::string& bytes) {
  KittyImage image;
  std::string payload;
  std::size_t at = 0;
  while (at < bytes.size()) {
    EXPECT_EQ(bytes.compare(at, 3, "\x1b_G"), 0) << at;
    const std::size_t end = bytes.find("\x1b\\", at);
    const std::size_t semicolon = bytes.find(';', at);
    EXPECT_LT(semicolon, end);
    const std::string header = bytes.substr(at + 3, semicolon - at - 3);
    const std::string data = bytes.substr(semicolon + 1, end - semicolon - 1);
    EXPECT_LE(data.size(), static_cast<std::size_t>(kKittyChunkChars));
    EXPECT_EQ(data.size() % 4, 0u);
    if (image.chunks == 0) image.firstHeader = header;
    const bool more = header.find("m=1") != std::string::npos;
    image.lastSaidSo = !more && header.find("m=0") != std::string::npos;
    if (more) {
      EXPECT_EQ(data.size(), static_cast<std::size_t>(kKittyChunkChars));
    }
    payload += data;
    ++image.chunks;
    at = end + 2;
  }
  // Padding may end only the last chunk, and drops the bytes it stands for.
  std::vector<std::uint8_t> bytesSent;
  const std::size_t padding = payload.size() - payload.find_last_not_of('=') - 1;
  EXPECT_LE(padding, 2u);
  for (std::size_t i = 0; i + 4 <= payload.size(); i += 4) {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = payload[i + k];
      EXPECT_TRUE(base64Value(c) >= 0 || (c == '=' && i + 4 == payload.size())) << i + k;
      v = v << 6 | std::max(0, base64Value(c));
    }
    bytesSent.push_back(static_cast<std::uint8_t>(v >> 16));
    bytesSent.push_back(static_cast<std::uint8_t>(v >> 8));
    bytesSent.push_back(static_cast<std::uint8_t>(v));
  }
  bytesSent.resize(bytesSent.size() - padding);
  if (image.firstHeader.find(",o=z") == std::string::npos) {
    image.rgb = std::move(bytesSent);
    return image;
  }
  // A zlib stream of exactly the picture's bytes.
  image.deflated = true;
  image.sentBytes = bytesSent.size();
  image.rgb.resize(kMaxInflated);
  uLongf length = image.rgb.size();
  EXPECT_EQ(uncompress(image.rgb.data(), &length, bytesSent.data(), bytesSent.size()), Z_OK);
  image.rgb.resize(length);
  return image;
}

void expectEveryPixel(const KittyImage& image, const Canvas& c) {
  ASSERT_EQ(image.rgb.size(), c.pixels.size() * 3);
  for (std::size_t i = 0; i < c.pixels.size(); ++i) {
    const std::uint32_t p = c.pixels[i];
    ASSERT_EQ(image.rgb[3 * i], (p >> 16) & 255) << i;
    ASSERT_EQ(image.rgb[3 * i + 1], (p >> 8) & 255) << i;
    ASSERT_EQ(image.rgb[3 * i + 2], p & 255) << i;
  }
}

TEST(KittyEncoder, CarriesEveryPixelExactlyInChunksUnderOneImageId) {
  struct Row {
    int w, h;
    bool gray;
  } rows[] = {{1, 1, true},    {5, 3, false},   {32, 32, true},  {1024, 1, false},
              {1025, 1, true}, {33, 70, false}, {352, 288, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    const Canvas c = randomCanvas(row.w, row.h, row.gray, row.w * 7 + row.h);
    std::string out;
    encodeKitty(c, 1, &out);
    const KittyImage image = decodeKitty(out);
    EXPECT_EQ(image.firstHeader, "a=T,f=24,q=2,C=1,p=1,i=1,s=" + std::to_string(row.w) + ",v=" +
                                     std::to_string(row.h) + (image.chunks > 1 ? ",m=1" : ",m=0"));
    EXPECT_TRUE(image.lastSaidSo);
    expectEveryPixel(image, c);
  }
}

// A picture of smooth areas and edges (as video has) goes as a zlib stream
// far shorter than its pixels; noise, which no stream shortens, goes raw.
// Either way every pixel arrives exactly, in chunks that decode on their own.
// The streams' lengths leave 0, 1 and 2 bytes over a whole base64 group.
TEST(KittyEncoder, DeflatesWhatShrinksAndCarriesEveryPixelExactly) {
  struct Row {
    int w, h;
    bool smooth;
  } rows[] = {{1, 1, false},     {5, 3, false},     {1024, 1, true}, {1025, 3, true},
              {100, 7, true},    {33, 17, true},    {8, 5, true},    {352, 288, true},
              {352, 288, false}, {1920, 1080, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) +
                 (row.smooth ? " smooth" : " noise"));
    Canvas c = randomCanvas(row.w, row.h, false, row.w + row.h);
    if (row.smooth) {
      for (int y = 0; y < row.h; ++y) {
        for (int x = 0; x < row.w; ++x) {
          const std::uint32_t level = (x / 16 + y / 9) & 255;
          std::uint32_t& p = c.pixels[static_cast<std::size_t>(y) * row.w + x];
          if (p % 50 != 0) p = 0xFF000000u | level * 0x010101u;
        }
      }
    }
    std::string out;
    encodeKittyDeflated(c, 2, &out);
    const KittyImage image = decodeKitty(out);
    const std::string size = ",s=" + std::to_string(row.w) + ",v=" + std::to_string(row.h);
    EXPECT_EQ(image.firstHeader,
              (row.smooth ? "a=T,f=24,o=z,q=2,C=1,p=1,i=2" : "a=T,f=24,q=2,C=1,p=1,i=2") + size +
                  (image.chunks > 1 ? ",m=1" : ",m=0"));
    EXPECT_TRUE(image.lastSaidSo);
    if (row.smooth) {
      EXPECT_LT(image.sentBytes * 4, c.pixels.size() * 3);
    }
    expectEveryPixel(image, c);
  }
}

struct SixelImage {
  int width = 0;
  int height = 0;
  std::vector<int> registers;  // per pixel, -1 where nothing was painted
  int palette[256][3];
  bool defined[256] = {};
  std::string problem;
};

// A sixel decoder for what our encoder may say: raster attributes, RGB
// colour definitions in percent, registers, repeats, carriage returns and
// line feeds. A pixel painted twice is a fault.
SixelImage decodeSixel(const std::string& bytes) {
  SixelImage image;
  const std::string start = "\x1bP0;1;0q\"1;1;";
  if (bytes.compare(0, start.size(), start) != 0 ||
      bytes.compare(bytes.size() - 2, 2, "\x1b\\") != 0) {
    image.problem = "not a DCS q ... ST";
    return image;
  }
  std::size_t i = start.size();
  auto number = [&]() {
    int v = 0;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') v = v * 10 + (bytes[i++] - '0');
    return v;
  };
  image.width = number();
  ++i;  // ';'
  image.height = number();
  image.registers.assign(static_cast<std::size_t>(image.width) * image.height, -1);
  int current = -1, x = 0, band = 0;
  const std::size_t end = bytes.size() - 2;
  while (i < end) {
    const char c = bytes[i];
    if (c == '#') {
      ++i;
      const int reg = number();
      if (i < end && bytes[i] == ';') {
        ++i;
        if (number() != 2) image.problem = "not RGB";
        for (int k = 0; k < 3; ++k) {
          ++i;
          image.palette[reg][k] = number();
        }
        image.defined[reg] = true;
      } else {
        current = reg;
      }
    } else if (c == '$') {
      x = 0;
      ++i;
    } else if (c == '-') {
      x = 0;
      ++band;
      ++i;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      int count = 1;
      if (c == '!') {
        ++i;
        count = number();
      }
      const int bits = bytes[i++] - '?';
      for (int k = 0; k < count; ++k, ++x) {
        for (int r = 0; r < 6; ++r) {
          if (!(bits & (1 << r))) continue;
          const int y = band * 6 + r;
          if (x >= image.width || y >= image.height) {
            image.problem = "paints outside the raster";
            continue;
          }
          int& cell = image.registers[static_cast<std::size_t>(y) * image.width + x];
          if (cell != -1) image.problem = "paints a pixel twice";
          if (current < 0 || !image.defined[current]) image.problem = "undefined register";
          cell = current;
        }
      }
    } else {
      image.problem = std::string("unexpected byte ") + c;
      ++i;
    }
  }
  return image;
}

// A gray picture is drawn with one register a gray percentage; a colour one
// on the colour cube; each register defined as its colour.
TEST(SixelEncoder, PaintsEveryPixelOnceWithItsGrayOrCubeRegister) {
  struct Row {
    int w, h;
    bool gray;
  } rows[] = {{1, 1, true},   {7, 5, true},     {6, 6, true},
              {64, 13, true}, {176, 144, true}, {9, 11, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    Canvas c = randomCanvas(row.w, row.h, row.gray, row.w + row.h);
    // Long runs too, so the repeat introducer is exercised.
    for (int x = 0; x < row.w / 2; ++x) c.pixels[x] = 0xFF808080u;
    std::string out;
    encodeSixel(c, &out);
    const SixelImage image = decodeSixel(out);
    ASSERT_EQ(image.problem, "");
    ASSERT_EQ(image.width, row.w);
    ASSERT_EQ(image.height, row.h);
    SixelColours colours;
    quantiseSixelColours(c.pixels.data(), c.pixels.size(), &colours);
    ASSERT_EQ(colours.gray, row.gray);
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      const int expected = row.gray ? sixelPercent(static_cast<int>(c.pixels[i] & 255))
                                    : sixelCubeRegister(c.pixels[i] & 0xFFFFFF);
      ASSERT_EQ(image.registers[i], expected) << i;
    }
    for (int reg = 0; reg < 256; ++reg) {
      if (!image.defined[reg]) continue;
      const std::uint32_t rgb = colours.palette[static_cast<std::size_t>(reg)];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(image.palette[reg][k],
                  sixelPercent(static_cast<int>((rgb >> (16 - 8 * k)) & 255)))
            << reg;
      }
    }
  }
}

TEST(SixelEncoder, PercentIsTheNearestAndOnly101GraysDiffer) {
  int distinct = 0, previous = -1;
  for (int p = 0; p < 256; ++p) {
    const int q = sixelPercent(p);
    // Nearest: |q - p * 100 / 255| <= 1/2.
    EXPECT_LE(std::abs(q * 255 - p * 100) * 2, 255) << p;
    distinct += q != previous;
    previous = q;
  }
  EXPECT_EQ(distinct, 101);
  EXPECT_EQ(sixelPercent(0), 0);
  EXPECT_EQ(sixelPercent(255), 100);
}

// Cells of half blocks back to pixels: each U+2580 is its foreground over
// its background.
std::vector<std::uint32_t> decodeBlocks(const std::string& bytes, int w, int rows, int firstRow) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * rows * 2, 0);
  std::uint32_t fg = 0, bg = 0;
  int row = -1, col = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.compare(i, 2, "\x1b[") == 0) {
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      const std::string params = bytes.substr(i + 2, j - i - 2);
      std::vector<int> v;
      std::size_t k = 0;
      while (k <= params.size()) {
        const std::size_t semi = params.find(';', k);
        v.push_back(std::atoi(params.substr(k, semi - k).c_str()));
        if (semi == std::string::npos) break;
        k = semi + 1;
      }
      if (bytes[j] == 'H') {
        row = v[0] - 1 - firstRow;
        col = v[1] - 1;
      } else if (bytes[j] == 'm') {
        for (std::size_t n = 0; n < v.size();) {
          if ((v[n] == 38 || v[n] == 48) && n + 4 < v.size() && v[n + 1] == 2) {
            const std::uint32_t c = v[n + 2] << 16 | v[n + 3] << 8 | v[n + 4];
            (v[n] == 38 ? fg : bg) = c;
            n += 5;
          } else {
            ++n;
          }
        }
      }
      i = j + 1;
    } else if (bytes.compare(i, 3, "\xe2\x96\x80") == 0) {
      EXPECT_TRUE(row >= 0 && row < rows && col < w) << row << " " << col;
      if (row >= 0 && row < rows && col < w) {
        pixels[static_cast<std::size_t>(2 * row) * w + col] = fg;
        pixels[static_cast<std::size_t>(2 * row + 1) * w + col] = bg;
      }
      ++col;
      i += 3;
    } else {
      ADD_FAILURE() << "unexpected byte " << static_cast<int>(bytes[i]);
      ++i;
    }
  }
  return pixels;
}

TEST(BlocksEncoder, TwoPixelRowsPerTextRowInTrueColour) {
  struct Row {
    int w, h, firstRow;
  } rows[] = {{1, 2, 0}, {8, 6, 3}, {5, 7, 0}, {40, 30, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    Canvas c = randomCanvas(row.w, row.h, false, row.w * row.h);
    // Runs of one colour, whose codes are not repeated.
    for (int x = 0; x < row.w; ++x) c.pixels[x] = 0xFF102030u;
    std::string out;
    encodeBlocks(c, row.firstRow, &out);
    const int textRows = (row.h + 1) / 2;
    const std::vector<std::uint32_t> pixels = decodeBlocks(out, row.w, textRows, row.firstRow);
    for (int y = 0; y < textRows * 2; ++y) {
      for (int x = 0; x < row.w; ++x) {
        const std::uint32_t expected =
            y < row.h ? c.pixels[static_cast<std::size_t>(y) * row.w + x] & 0xFFFFFF : 0xFFFFFF;
        ASSERT_EQ(pixels[static_cast<std::size_t>(y) * row.w + x], expected) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------- layout

TEST(TextLayout, FitsTheLargestWholeScaleWithTheStripAndTraceRows) {
  struct Row {
    const char* name;
    TextGeometry area;
    double w, h;
    int reserved;
    double scale;
    int cols, rows;
  } rows[] = {
      {"xterm 100x40 of 6x13: factor 2", {100, 40, 6, 13}, 176, 164, 4, 2, 59, 27},
      {"no trace rows: factor 3", {100, 40, 6, 13}, 176, 164, 0, 3, 88, 39},
      {"kitty 75x30 of 8x17: factor 2", {75, 30, 8, 17}, 176, 164, 4, 2, 44, 21},
      {"large area: factor 6", {200, 60, 10, 20}, 176, 164, 4, 6, 106, 51},
      {"too small: scaled down", {80, 24, 10, 20}, 900, 500, 4, 0.76, 69, 20},
      {"trace rows dropped when they do not fit", {20, 3, 10, 20}, 10, 10, 4, 4, 4, 3},
      {"half blocks: 1 x 2 pixels a cell", {120, 50, 1, 2}, 176, 164, 4, 90.0 / 164, 97, 46},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TextLayout L = fitPlot(row.area, row.w, row.h, row.reserved);
    EXPECT_DOUBLE_EQ(L.scale, row.scale);
    EXPECT_EQ(L.cols, row.cols);
    EXPECT_EQ(L.rows, row.rows);
    EXPECT_LE(L.rows, row.area.rows);
  }
  EXPECT_EQ(fitPlot({80, 24, 10, 20}, 0, 10, 0).scale, 0);
  EXPECT_EQ(fitPlot({80, 1, 10, 20}, 10, 10, 0).scale, 0);
}

TEST(TextLayout, LabelsGoToTheirCellsBeneathThePicture) {
  const TextLayout L = fitPlot({100, 40, 6, 13}, 176, 164, 4);  // scale 2
  const int pictureRows = pictureTextRows(L, picturePixelRows(L, 20));
  EXPECT_EQ(picturePixelRows(L, 20), 288);
  EXPECT_EQ(pictureRows, 23);  // 288 / 13 = 22.2
  const int centre = AQTAlignCenter | AQTAlignMiddle;
  static const std::string kLongText(70, 'w');
  const char* const kLong = kLongText.c_str();
  struct Row {
    const char* name;
    const char* text;
    double x, y;
    int align;
    int row, col;
    const char* shown;
  } rows[] = {
      {"Play centred at (15, 10)", "Play", 15, 10, centre, 23, 3, "Play"},
      {"Quit centred at (151, 10)", "Quit", 151, 10, centre, 23, 48, "Quit"},
      {"left-aligned", "ab", 30, 10, AQTAlignLeft | AQTAlignMiddle, 23, 10, "ab"},
      {"right-aligned", "ab", 30, 10, AQTAlignRight | AQTAlignMiddle, 23, 8, "ab"},
      {"pushed in from the right edge", "Quit", 176, 10, centre, 23, 55, "Quit"},
      {"pushed in from the left edge", "Play", 0, 10, centre, 23, 0, "Play"},
      {"in the picture's last partial row: beneath it", "x", 10, 19, centre, 23, 3, "x"},
      {"on the picture stays there", "x", 10, 100, centre, 9, 3, "x"},
      {"baseline: the row above the point", "x", 10, 100, AQTAlignLeft, 9, 3, "x"},
      {"too long: no cells rather than a part", kLong, 0, 10, AQTAlignLeft, 23, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LabelCells cells = placeLabel(L, row.text, row.x, row.y, row.align, 20, pictureRows);
    EXPECT_EQ(cells.row, row.row);
    EXPECT_EQ(cells.col, row.col);
    if (row.shown != nullptr) {
      EXPECT_EQ(cells.text, row.shown);
    }
    EXPECT_LE(codePoints(cells.text), L.cols);
  }
}

// The rows that hold labels as the terminal shows them, '|' between rows;
// a cell written twice shows '#'.
std::string showLabels(const TextLayout& L, const std::vector<LabelCells>& placed) {
  std::vector<std::string> rows(static_cast<std::size_t>(L.rows),
                                std::string(static_cast<std::size_t>(L.cols), ' '));
  for (const LabelCells& cells : placed) {
    for (std::size_t i = 0; i < cells.text.size(); ++i) {
      char& cell =
          rows[static_cast<std::size_t>(cells.row)].at(static_cast<std::size_t>(cells.col) + i);
      cell = cell == ' ' ? cells.text[i] : '#';
    }
  }
  std::string out;
  for (std::string& row : rows) {
    row.erase(row.find_last_not_of(' ') + 1);
    if (row.empty()) continue;
    out += (out.empty() ? "" : "|") + row;
  }
  return out;
}

// The viewer's strip in small terminals of half blocks (1 x 2 pixels a
// cell): Play, the counter of -i and Quit centred on its middle row.
TEST(TextLayout, LabelsThatDoNotFitGiveWayWhole) {
  const int centre = AQTAlignCenter | AQTAlignMiddle;
  const LabelRequest play = {"Play", 15, 10, centre}, counter = {"1 / 30", 88, 10, centre},
                     quit = {"Quit", 151, 10, centre};
  struct Row {
    const char* name;
    TextGeometry area;
    std::vector<LabelRequest> labels;
    const char* shown;
  } rows[] = {
      {"80 x 24: all whole",
       {80, 24, 1, 2},
       {play, counter, quit},
       " Play            1 / 30          Quit"},
      {"20 x 5: they fit", {20, 5, 1, 2}, {play, quit}, "Play Quit"},
      {"20 x 5 with the counter: it goes first", {20, 5, 1, 2}, {play, counter, quit}, "Play Quit"},
      {"12 x 3: the words shortened", {12, 3, 1, 2}, {play, quit}, "P  Q"},
      {"12 x 3 with the counter", {12, 3, 1, 2}, {play, counter, quit}, "P  Q"},
      {"7 cells wide: the later word shortened first", {7, 40, 1, 2}, {play, quit}, "Play  Q"},
      {"1 cell wide: one letter", {1, 40, 1, 2}, {play, quit}, "P"},
      {"a word too wide for the plot: shortened",
       {5, 40, 1, 2},
       {{"Quitting", 88, 10, centre}},
       "  Q"},
      {"a readout too wide for the plot: dropped", {5, 40, 1, 2}, {{"x 1234", 88, 10, centre}}, ""},
      {"the wider readout dropped first",
       {20, 5, 1, 2},
       {{"1 / 3", 40, 10, centre}, {"x 123 y 45", 130, 10, centre}},
       "1 / 3"},
      {"labels on other rows meet none",
       {20, 5, 1, 2},
       {play, {"Quit", 151, 150, centre}, {"Stop", 151, 10, centre}},
       "     Quit|Play Stop"},
      {"a row holds no more labels than cells",
       {2, 40, 1, 2},
       {{"a", 0, 10, centre}, {"b", 176, 10, centre}, {"c", 88, 10, centre}},
       "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TextLayout L = fitPlot(row.area, 176, 164, 4);
    const int pictureRows = pictureTextRows(L, picturePixelRows(L, 20));
    const std::vector<LabelCells> placed = placeLabels(L, row.labels, 20, pictureRows);
    ASSERT_EQ(placed.size(), row.labels.size());
    EXPECT_EQ(showLabels(L, placed), row.shown);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // Whole, the first letter, or nothing.
      const std::string& text = placed[i].text;
      EXPECT_TRUE(text.empty() || text == row.labels[i].text ||
                  text == row.labels[i].text.substr(0, 1))
          << text;
    }
  }
}

TEST(TextLayout, ClicksMapToPlotUnitsAtEveryEdge) {
  const TextLayout L = fitPlot({100, 40, 6, 13}, 176, 164, 4);  // scale 2, 352 x 328 pixels
  // near: the plot point a drag's move or release there names.
  struct Row {
    int px, py;
    bool inside;
    int x, y;
    int nearX, nearY;
  } rows[] = {
      {0, 0, true, 0, 163, 0, 163},
      {1, 1, true, 0, 163, 0, 163},
      {2, 2, true, 1, 162, 1, 162},
      {41, 100, true, 20, 113, 20, 113},
      {42, 100, true, 21, 113, 21, 113},
      {351, 327, true, 175, 0, 175, 0},
      {352, 10, false, 0, 0, 175, 158},
      {-1, 10, false, 0, 0, 0, 158},
      {-400, -70, false, 0, 0, 0, 163},
      // The spare row below the plot's last pixel row reads as the strip's bottom.
      {10, 330, true, 5, 0, 5, 0},
      {10, 27 * 13, false, 0, 0, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.px) + "," + std::to_string(row.py));
    int x = -9, y = -9;
    EXPECT_EQ(pixelToPlotPoint(L, row.px, row.py, &x, &y), row.inside);
    if (row.inside) {
      EXPECT_EQ(x, row.x);
      EXPECT_EQ(y, row.y);
    }
    ASSERT_TRUE(nearestPlotPoint(L, row.px, row.py, &x, &y));
    EXPECT_EQ(x, row.nearX);
    EXPECT_EQ(y, row.nearY);
  }
  int x = 0, y = 0;
  EXPECT_FALSE(nearestPlotPoint(TextLayout(), 3, 3, &x, &y));  // nothing fits
  int px = 0, py = 0;
  cellCentre(L, 2, 23, &px, &py);
  EXPECT_EQ(px, 15);
  EXPECT_EQ(py, 305);
}

// ---------------------------------------------------------------- restoration

// What the terminal side of a pseudo-terminal has been sent so far.
std::string drain(int master) {
  std::string out;
  char buffer[4096];
  pollfd p = {master, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

TEST(TtyRestore, UndoesEachModeOnceNewestFirstAndPutsTheSettingsBack) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  termios before;
  ASSERT_EQ(tcgetattr(tty, &before), 0);

  std::string problem;
  ASSERT_TRUE(ttyBegin(tty, &problem)) << problem;
  termios raw;
  ASSERT_EQ(tcgetattr(tty, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  // Ctrl-C still interrupts, and line ends still come out as CR LF.
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_NE(raw.c_oflag & OPOST, 0u);

  std::string on;
  ttySwitchOn(TtyMode::kAlternateScreen, &on);
  ttySwitchOn(TtyMode::kMouseButtons, &on);
  ttySwitchOn(TtyMode::kAlternateScreen, &on);  // already on: nothing
  ttySwitchOn(TtyMode::kScrollRegion, &on);     // its bytes are the caller's
  EXPECT_EQ(on, "\x1b[?1049h\x1b[?1000h");
  ASSERT_EQ(write(tty, on.data(), on.size()), static_cast<ssize_t>(on.size()));
  EXPECT_EQ(drain(master), on);
  EXPECT_FALSE(ttyReleased());

  ttyRestoreAll();
  // An unfinished string ended, colours reset, then the modes newest first.
  EXPECT_EQ(drain(master), "\x1b\\\x1b[0m\x1b[r\x1b[?1000l\x1b[?1049l");
  termios after;
  ASSERT_EQ(tcgetattr(tty, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_TRUE(ttyReleased());

  // A second run (the exit after a normal close) finds nothing to undo.
  ttyRestoreAll();
  EXPECT_EQ(drain(master), "");
  close(tty);
  close(master);
}

}  // namespace
}  // namespace aqt

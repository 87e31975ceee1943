// The Y4M layer: the stream headers of tests/frames/y4m_header_cases.txt,
// FRAME lines, the frame index (scanned, and on the pool under every
// chunking) on crafted files, and files FFmpeg writes in every colour space
// it can, whose indexed frames must be FFmpeg's own raw frames.
#include "y4m.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clip_runner.h"
#include "guarded_bytes.h"
#include "peer_programs.h"
#include "pixel_formats.h"
#include "worker_pool.h"

namespace {

using frames::Y4mFrameIndex;
using frames::Y4mFrameStatus;
using frames::Y4mHeader;
using frames::Y4mIndexStatus;
using frames::Y4mStatus;

// The verdict names of the case file.
constexpr std::pair<const char*, Y4mStatus> kStatusNames[] = {
    {"ok", Y4mStatus::kOk},
    {"not-y4m", Y4mStatus::kNotY4m},
    {"truncated", Y4mStatus::kTruncated},
    {"too-long", Y4mStatus::kTooLong},
    {"malformed", Y4mStatus::kMalformed},
    {"no-size", Y4mStatus::kNoSize},
    {"bad-size", Y4mStatus::kBadSize},
    {"too-large", Y4mStatus::kTooLarge},
    {"bad-rate", Y4mStatus::kBadRate},
    {"bad-aspect", Y4mStatus::kBadAspect},
    {"bad-interlace", Y4mStatus::kBadInterlace},
    {"unknown-color", Y4mStatus::kUnknownColor},
    {"unsupported-color", Y4mStatus::kUnsupportedColor},
};

// One line of the case file: a name, the escaped header bytes and a verdict, separated by tabs.
// The fields after the status are filled for an ok verdict alone.
struct HeaderCase {
  std::string name;
  std::string bytes;
  Y4mStatus status = Y4mStatus::kOk;
  // For ok: what the header says.
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string pixelFormat;
  std::string colorSpace;
  // Rate and aspect are kept as "num:den" text, the form ratio() gives, so they compare as
  // strings.
  std::string rate;
  std::string aspect;
  std::string fieldOrder;
  std::string range;
  std::string siting;
};

// One escape of the case file at text[*i] (just after the backslash).
char unescapeOne(const std::string& text, std::size_t* i) {
  // On return *i stands on the last character the escape used, and the caller's loop steps past
  // it. at() throws on a backslash that ends the text rather than reading beyond it.
  const char e = text.at(*i);
  switch (e) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case '\\':
      return '\\';
    case 'x': {
      // Two hex digits follow the x, so \x41 gives 'A'. The cast lets values above 127 through as
      // single bytes.
      const char value = static_cast<char>(std::stoi(text.substr(*i + 1, 2), nullptr, 16));
      *i += 2;
      return value;
    }
    default:
      // The failure is recorded and a placeholder returned, so the remaining cases still load and
      // one run shows the bad escapes together.
      ADD_FAILURE() << "unknown escape \\" << e;
      return '?';
  }
}

// Besides single escapes this knows a repeat: a backslash, a count in braces and then one
// character, so \{3}a gives "aaa". That keeps headers of thousands of bytes readable in the case
// file.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    ++i;
    if (text.at(i) != '{') {
      out += unescapeOne(text, &i);
      continue;
    }
    const std::size_t close = text.find('}', i);
    const std::size_t copies = std::stoul(text.substr(i + 1, close - i - 1));
    i = close + 1;
    char c = text.at(i);
    // The repeated character may be an escape itself: \{2}\x41 gives "AA".
    if (c == '\\') {
      ++i;
      c = unescapeOne(text, &i);
    }
    out.append(copies, c);
  }
  return out;
}

// Problems are reported with EXPECT and ADD_FAILURE because GoogleTest's ASSERT macros need a
// function that returns void. A bad line is skipped and the rest is still loaded.
std::vector<HeaderCase> loadHeaderCases() {
  std::ifstream in(Y4M_HEADER_CASES);
  EXPECT_TRUE(in.good()) << Y4M_HEADER_CASES;
  std::vector<HeaderCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    HeaderCase c;
    c.name = line.substr(0, tab1);
    c.bytes = unescape(line.substr(tab1 + 1, tab2 - tab1 - 1));
    // The verdict is the text after the second tab and is split at white space, so its fields
    // cannot hold spaces.
    std::istringstream verdict(line.substr(tab2 + 1));
    std::string kind;
    verdict >> kind;
    const auto named = std::find_if(std::begin(kStatusNames), std::end(kStatusNames),
                                    [&](const auto& n) { return kind == n.first; });
    if (named == std::end(kStatusNames)) {
      ADD_FAILURE() << "bad verdict: " << line;
      continue;
    }
    c.status = named->second;
    if (c.status == Y4mStatus::kOk) {
      // The order of these reads is the column order of the file. A missing or unreadable field
      // leaves the stream failed, which the next check reports.
      verdict >> c.width >> c.height >> c.pixelFormat >> c.colorSpace >> c.rate >> c.aspect >>
          c.fieldOrder >> c.range >> c.siting;
      if (!verdict) ADD_FAILURE() << "short ok verdict: " << line;
    }
    cases.push_back(std::move(c));
  }
  // An empty table would let the tests that loop over it pass without checking a header.
  EXPECT_GT(cases.size(), 0u);
  return cases;
}

const std::vector<HeaderCase>& headerCases() {
  // Loaded on first use and shared by the tests, so a fault in the case file is reported once, in
  // the test that runs first.
  static const std::vector<HeaderCase> cases = loadHeaderCases();
  return cases;
}

std::string ratio(const frames::Y4mRatio& r) {
  return std::to_string(r.num) + ":" + std::to_string(r.den);
}

// The header parsed from bytes that end at a page end, so that a read past
// the given size faults.
Y4mHeader parseGuarded(const std::string& bytes) {
  // The block is exactly as long as the input, with no slack that could hide a read one byte too
  // far.
  GuardedBytes guarded(bytes.size());
  std::memcpy(guarded.data(), bytes.data(), bytes.size());
  return frames::parseY4mHeader(guarded.data(), guarded.size());
}

TEST(Y4mHeaderTest, CaseTable) {
  for (const HeaderCase& c : headerCases()) {
    SCOPED_TRACE(c.name);
    const Y4mHeader h = parseGuarded(c.bytes);
    const bool known = frames::findPixelFormat(c.pixelFormat) != nullptr;
    // The case file may describe a colour space whose pixel format the format table lacks. Such a
    // header is well formed but must be refused as unsupported, so an ok verdict is turned into
    // that status here.
    const Y4mStatus expected =
        c.status == Y4mStatus::kOk && !known ? Y4mStatus::kUnsupportedColor : c.status;
    EXPECT_EQ(h.status, expected) << h.reason;
    if (h.status != Y4mStatus::kOk) {
      // A refused header must give a reason on a single line and leave the format null, so a
      // caller cannot go on with a half-filled result.
      EXPECT_FALSE(h.reason.empty());
      EXPECT_EQ(h.reason.find('\n'), std::string::npos) << h.reason;
      EXPECT_EQ(h.format, nullptr);
      // The reason has to quote the header's colour space, and the pixel format's name is still
      // given although no format was found for it.
      if (expected == Y4mStatus::kUnsupportedColor) {
        EXPECT_NE(h.reason.find(c.colorSpace), std::string::npos) << h.reason;
        EXPECT_EQ(h.pixelFormatName, c.pixelFormat);
      }
      continue;
    }
    EXPECT_TRUE(h.reason.empty()) << h.reason;
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.pixelFormatName, c.pixelFormat);
    ASSERT_NE(h.format, nullptr);
    EXPECT_EQ(h.format->name, c.pixelFormat);
    EXPECT_EQ(h.colorSpace, c.colorSpace);
    EXPECT_EQ(ratio(h.rate), c.rate);
    EXPECT_EQ(ratio(h.aspect), c.aspect);
    EXPECT_EQ(frames::fieldOrderName(h.fieldOrder), c.fieldOrder);
    EXPECT_EQ(frames::rangeName(h.range), c.range);
    EXPECT_EQ(h.chromaSiting, c.siting);
    // The header's length includes its line end, so it is also the offset of the first FRAME line.
    EXPECT_EQ(h.headerBytes, c.bytes.find('\n') + 1);
    const frames::LayoutResult layout = frames::frameLayout(*h.format, h.width, h.height);
    ASSERT_TRUE(layout);
    // The frame size has to agree with the layout the rest of the library computes, or the index
    // would look for FRAME lines in the wrong places.
    EXPECT_EQ(h.frameBytes, layout.layout.frameBytes);
  }
}

// A good header cut anywhere before its '\n' is one that more bytes may
// complete; the bytes after the '\n' change nothing.
TEST(Y4mHeaderTest, CutHeadersAreTruncated) {
  for (const HeaderCase& c : headerCases()) {
    // Headers with a bad field are left out, because a cut one may be refused for that field
    // instead of being called truncated.
    if (c.status != Y4mStatus::kOk || frames::findPixelFormat(c.pixelFormat) == nullptr) continue;
    SCOPED_TRACE(c.name);
    const std::size_t lineBytes = c.bytes.find('\n') + 1;
    // The last cut keeps the whole line but its '\n': for a 16-byte line the cuts keep 0 to 15
    // bytes.
    for (std::size_t cut = 0; cut < lineBytes; ++cut) {
      const Y4mHeader h = parseGuarded(c.bytes.substr(0, cut));
      EXPECT_EQ(h.status, Y4mStatus::kTruncated) << "cut at " << cut << ": " << h.reason;
    }
    const Y4mHeader whole = parseGuarded(c.bytes.substr(0, lineBytes));
    EXPECT_EQ(whole.status, Y4mStatus::kOk) << whole.reason;
    // The extra bytes contain a line end of their own, so a parser that looked for the last '\n'
    // instead of the first would fail here.
    EXPECT_EQ(whole.frameBytes, parseGuarded(c.bytes + "garbage\n").frameBytes);
  }
}

// The space after the magic word is part of what is matched, so the nine letters alone or followed
// by a line end are not enough. The rest of the line may be missing.
TEST(Y4mHeaderTest, LooksLikeY4m) {
  const struct {
    const char* bytes;
    bool y4m;
  } cases[] = {
      {"YUV4MPEG2 ", true},
      {"YUV4MPEG2 W1 H1\n", true},
      {"YUV4MPEG2", false},
      {"YUV4MPEG2\n", false},
      {"", false},
      {"\x00\x00\x00", false},
      {"yuv4mpeg2 W1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(
        frames::looksLikeY4m(reinterpret_cast<const unsigned char*>(c.bytes), std::strlen(c.bytes)),
        c.y4m);
  }
}

// A line may have 4096 bytes with its '\n': 6 for "FRAME ", 4089 of parameters and 1 make exactly
// that, and one more is too long. Without a line end, a short input is truncated, since more bytes
// may complete it, but one already past the limit is too long. On failure the length is 0 and the
// parameters are empty.
TEST(Y4mFrameHeaderTest, Lines) {
  const struct {
    const char* name;
    std::string bytes;
    Y4mFrameStatus status;
    std::size_t lineBytes;
    std::string parameters;
  } cases[] = {
      {"plain", "FRAME\n", Y4mFrameStatus::kOk, 6, ""},
      {"data follows", std::string("FRAME\n\x10\x80\x80\n", 10), Y4mFrameStatus::kOk, 6, ""},
      {"parameters", "FRAME Ixyz XFOO=1\nabc", Y4mFrameStatus::kOk, 18, "Ixyz XFOO=1"},
      {"space only", "FRAME \n", Y4mFrameStatus::kOk, 7, ""},
      {"NUL parameter", std::string("FRAME \0\n", 8), Y4mFrameStatus::kOk, 8, std::string("\0", 1)},
      {"longest", "FRAME " + std::string(4089, 'a') + "\n", Y4mFrameStatus::kOk, 4096,
       std::string(4089, 'a')},
      {"empty", "", Y4mFrameStatus::kTruncated, 0, ""},
      {"cut in the magic", "FRA", Y4mFrameStatus::kTruncated, 0, ""},
      {"magic alone", "FRAME", Y4mFrameStatus::kTruncated, 0, ""},
      {"cut in the parameters", "FRAME Ixyz", Y4mFrameStatus::kTruncated, 0, ""},
      {"one too long", "FRAME " + std::string(4090, 'a') + "\n", Y4mFrameStatus::kTooLong, 0, ""},
      {"no line end", "FRAME " + std::string(10000, 'a'), Y4mFrameStatus::kTooLong, 0, ""},
      {"misspelt", "FRAMX\n", Y4mFrameStatus::kNotFrame, 0, ""},
      {"letter after the magic", "FRAMEX\n", Y4mFrameStatus::kNotFrame, 0, ""},
      {"tab after the magic", "FRAME\tIp\n", Y4mFrameStatus::kNotFrame, 0, ""},
      {"lower case", "frame\n", Y4mFrameStatus::kNotFrame, 0, ""},
      {"blank line first", "\nFRAME\n", Y4mFrameStatus::kNotFrame, 0, ""},
      {"frame data", std::string("\x10\x10\x10\x10\x10\x10", 6), Y4mFrameStatus::kNotFrame, 0, ""},
      {"a stream header", "YUV4MPEG2 W2 H2\n", Y4mFrameStatus::kNotFrame, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line ends where readable memory ends, so looking past "FRA" for the rest of the magic
    // would fault.
    GuardedBytes guarded(c.bytes.size());
    std::memcpy(guarded.data(), c.bytes.data(), c.bytes.size());
    const frames::Y4mFrameHeader line = frames::parseY4mFrameHeader(guarded.data(), guarded.size());
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.lineBytes, c.lineBytes);
    EXPECT_EQ(line.parameters, c.parameters);
    // The problem text must be empty for a good line and present for the other statuses.
    EXPECT_EQ(frames::frameHeaderProblem(line.status).empty(), c.status == Y4mFrameStatus::kOk);
  }
}

// A file in memory read through the callback, which can be made to fail
// from a given offset on or to hold fewer bytes than it says.
struct MemoryFile {
  std::string bytes;
  // Negative means reads do not fail.
  std::int64_t failFrom = -1;

  frames::Y4mReadAt reader() const {
    // The callback keeps a pointer to this object, so the MemoryFile has to stay alive and in
    // place while an index is being built. It changes nothing, so pool threads may call it at the
    // same time.
    return [this](std::int64_t offset, unsigned char* to, std::size_t size) -> std::int64_t {
      // The test uses the size asked for, not the bytes there are, so a large read fails at an
      // earlier offset than a small one.
      if (failFrom >= 0 && offset + static_cast<std::int64_t>(size) > failFrom) return -1;
      if (offset < 0 || offset > static_cast<std::int64_t>(bytes.size())) return 0;
      // Near the end the read is short and returns what is left, down to 0, as pread does. That is
      // how a file smaller than its claimed size shows itself.
      const std::size_t n = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(to, bytes.data() + offset, n);
      return static_cast<std::int64_t>(n);
    };
  }
};

constexpr std::int64_t kStart = 20;       // a stand-in header's length
constexpr std::int64_t kSmallFrame = 24;  // a 4 x 4 yuv420p frame

// Frame i's bytes, distinct for every frame.
std::string frameData(std::size_t i, std::int64_t frameBytes) {
  std::string data(static_cast<std::size_t>(frameBytes), '\0');
  // Neighbouring frames start 7 apart, frame 1 with 7, 8, 9, so data taken from the frame next
  // door differs from the first byte.
  for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<char>(i * 7 + b);
  return data;
}

struct BuiltFile {
  MemoryFile file;
  // There is an entry for each line given, even a damaged one, so a case with damage says
  // separately how many frames the index should reach.
  std::vector<std::int64_t> offsets;  // each whole frame's data
};

// A file of kStart header bytes, then frames with the given FRAME lines (each
// line's own text, '\n' included), then the tail.
BuiltFile buildFile(const std::vector<std::string>& lines, std::int64_t frameBytes,
                    const std::string& tail) {
  BuiltFile built;
  // 19 letters and a line end make the 20 bytes of kStart. The index is told where to start, so
  // the content need not parse as a header.
  built.file.bytes = std::string(static_cast<std::size_t>(kStart - 1), 'H') + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    built.file.bytes += lines[i];
    // Taken after the line is added and before the data, so the offset points at the frame's first
    // sample and not at its FRAME line.
    built.offsets.push_back(static_cast<std::int64_t>(built.file.bytes.size()));
    built.file.bytes += frameData(i, frameBytes);
  }
  built.file.bytes += tail;
  return built;
}

std::vector<std::string> plainLines(std::size_t n, const std::string& line = "FRAME\n") {
  return std::vector<std::string>(n, line);
}

// One file to index and what must come out. The fields with defaults come last, so that most rows
// can leave them out.
struct IndexCase {
  const char* name;
  std::vector<std::string> lines;
  std::string tail;
  Y4mIndexStatus status;
  std::int64_t whole;             // the frames indexed; -1 for every line's
  // Tested through the index's offset list, which must be empty when the frames lie at equal
  // distances and filled when they do not.
  bool regular;                   // kept as first + i x stride
  const char* reasonHas;          // a part of the reason, for the failures
  std::int64_t failFrom = -1;     // the reader fails for reads past this byte
  std::int64_t claimedExtra = 0;  // the size said is this much more than the bytes
  std::int64_t frameBytes = kSmallFrame;
};

std::vector<IndexCase> indexCases() {
  std::vector<std::string> mixed = plainLines(9);
  mixed[0] = "FRAME Ixyz\n";
  mixed[4] = "FRAME XFOO=bar Ip\n";
  std::vector<std::string> lateBreak = plainLines(1200);
  // With 6-byte lines frames lie 30 bytes apart. This 9-byte line moves the data from frame 1000
  // on by 3, long after a regular pattern seemed settled.
  lateBreak[1000] = "FRAME Ip\n";
  std::vector<std::string> lateDamage = plainLines(1200);
  // The damaged line is as long as a good one, so the frames after it still lie where the pattern
  // puts them and only reading this line shows the damage.
  lateDamage[777] = "FRAMX\n";
  std::vector<std::string> damaged = plainLines(5);
  damaged[3] = "FRAM\n";
  std::vector<std::string> tooLong = plainLines(3);
  tooLong[2] = "FRAME " + std::string(5000, 'a') + "\n";
  // Five frames lie 33 bytes apart and the last 30, with its data at 191 where the pattern would
  // put it at 194. The difference sits in the very last frame, where no later line can reveal it.
  std::vector<std::string> shorter = plainLines(6, "FRAME Ip\n");
  shorter[5] = "FRAME\n";
  // Two offsets always fit a first and a stride, here 26 and 59 with a stride of 33, so two
  // different line lengths still count as regular.
  std::vector<std::string> twoKinds = plainLines(2);
  twoKinds[1] = "FRAME Ip\n";
  // 600 frames of 30 bytes after the header put the failing byte at 18020, in a file of 30020
  // bytes.
  const std::int64_t lateFail = kStart + 600 * (6 + kSmallFrame);
  using S = Y4mIndexStatus;
  // The byte in a reason is where the bad FRAME line starts: frame 3 at 20 + 3 x 30 = 110, frame 4
  // at 140. What follows the last whole frame decides the status: a cut but correct beginning of a
  // FRAME line, or data that stops early, is truncated, while bytes that cannot begin one are
  // damage. The file that claims 100 bytes too many ends at 320 of 420 and is a read error, not a
  // truncated frame.
  return {
      {"header only", {}, "", S::kOk, -1, true, nullptr},
      {"one frame", plainLines(1), "", S::kOk, -1, true, nullptr},
      {"plain FRAME lines", plainLines(1000), "", S::kOk, -1, true, nullptr},
      {"FRAME lines with parameters", plainLines(300, "FRAME Ib XA=1\n"), "", S::kOk, -1, true,
       nullptr},
      {"two frames of two line lengths", twoKinds, "", S::kOk, -1, true, nullptr},
      {"line lengths vary", mixed, "", S::kOk, -1, false, nullptr},
      {"the pattern breaks late", lateBreak, "", S::kOk, -1, false, nullptr},
      {"a shorter line in the tail", shorter, "", S::kOk, -1, false, nullptr},
      {"damaged FRAME line", damaged, "", S::kDamagedFrame, 3, true,
       "frame 3 (byte 110): no FRAME line"},
      {"late damaged FRAME line", lateDamage, "", S::kDamagedFrame, 777, true, "frame 777 "},
      {"FRAME line too long", tooLong, "", S::kDamagedFrame, 2, true,
       "frame 2 (byte 80): its FRAME line is longer than 4096 bytes"},
      {"garbage after the last frame", plainLines(4), "junk", S::kDamagedFrame, -1, true,
       "frame 4 (byte 140)"},
      {"cut inside a FRAME line", plainLines(4), "FRA", S::kTruncatedFrame, -1, true,
       "frame 4 (byte 140): the file ends inside its FRAME line"},
      {"cut after a FRAME line", plainLines(4), "FRAME\n", S::kTruncatedFrame, -1, true,
       "the file ends inside its data, 0 of 24 bytes"},
      {"cut inside the data", plainLines(4), "FRAME\n" + std::string(23, 'x'), S::kTruncatedFrame,
       -1, true, "frame 4 (byte 140): the file ends inside its data, 23 of 24 bytes"},
      // Where the failing read falls depends on how much a read asks for.
      {"read error", plainLines(1000), "", S::kReadError, -1, true, "the file cannot be read",
       lateFail},
      {"shorter than said", plainLines(10), "", S::kReadError, -1, true,
       "frame 10 (byte 320): the file is shorter than its 420 bytes", -1, 100},
      {"large frames", plainLines(5), "", S::kOk, -1, true, nullptr, -1, 0, 100 * 1000},
      {"large frames cut", plainLines(5), "FRAME\nabc", S::kTruncatedFrame, -1, true,
       "3 of 100000 bytes", -1, 0, 100 * 1000},
  };
}

// Used for the scan and the pool alike, so both must agree on status, reason and offsets. An
// ASSERT that fails here leaves this function alone, and the caller goes on with the next
// chunking.
void expectIndex(const Y4mFrameIndex& index, const BuiltFile& built, const IndexCase& c) {
  EXPECT_EQ(index.status, c.status) << index.reason;
  EXPECT_EQ(index.frameBytes, c.frameBytes);
  if (c.status == Y4mIndexStatus::kOk) {
    EXPECT_TRUE(index.reason.empty()) << index.reason;
  } else {
    ASSERT_NE(c.reasonHas, nullptr);
    EXPECT_NE(index.reason.find(c.reasonHas), std::string::npos) << index.reason;
    EXPECT_EQ(index.reason.find('\n'), std::string::npos) << index.reason;
  }
  // How many frames are found before a failing read depends on the size of the reads, so the count
  // and offsets are not compared for that case.
  if (c.failFrom >= 0) return;
  const std::int64_t whole =
      c.whole >= 0 ? c.whole : static_cast<std::int64_t>(built.offsets.size());
  ASSERT_EQ(index.count, whole) << index.reason;
  for (std::int64_t i = 0; i < whole; ++i) {
    ASSERT_EQ(index.dataOffset(i), built.offsets[static_cast<std::size_t>(i)]) << "frame " << i;
  }
  // Indexes on either side of the valid range give -1 rather than an offset the stride would
  // yield.
  EXPECT_EQ(index.dataOffset(-1), -1);
  EXPECT_EQ(index.dataOffset(index.count), -1);
  EXPECT_EQ(index.offsets.empty(), c.regular);
  // The end is that of the last whole frame and not of the file: with "junk" after four frames it
  // is 140 although the file has 144 bytes. With no frames it is the start.
  EXPECT_EQ(
      index.endOffset,
      whole == 0 ? kStart : built.offsets[static_cast<std::size_t>(whole - 1)] + c.frameBytes);
}

// Each file is indexed by one sequential scan and then by pools of 1, 2 and 4 threads, and the
// same expectation is applied to all the results. A file with damage must therefore report its
// first bad frame, whichever chunk is finished first.
TEST(Y4mIndexTest, ScanAndPoolFindTheWrittenFrames) {
  common::WorkerPool pool1(1);
  common::WorkerPool pool2(2);
  common::WorkerPool pool4(4);
  for (const IndexCase& c : indexCases()) {
    SCOPED_TRACE(c.name);
    BuiltFile built = buildFile(c.lines, c.frameBytes, c.tail);
    built.file.failFrom = c.failFrom;
    // The claimed size is what the index is told; the reader still stops at the real bytes.
    const std::int64_t size = static_cast<std::int64_t>(built.file.bytes.size()) + c.claimedExtra;
    {
      SCOPED_TRACE("scan");
      expectIndex(frames::scanY4mFrames(built.file.reader(), size, kStart, c.frameBytes), built, c);
    }
    for (common::WorkerPool* pool : {&pool1, &pool2, &pool4}) {
      // Chunks of 1, 7 and 256 frames move the chunk edges, so the odd lines at frames 777 and
      // 1000 fall at different places within a chunk. A single frame per chunk leaves no neighbour
      // in the chunk to compare distances with.
      for (const std::int64_t perChunk : {std::int64_t{1}, std::int64_t{7}, std::int64_t{256}}) {
        SCOPED_TRACE(std::to_string(pool->threads()) + " threads, " + std::to_string(perChunk) +
                     " frames a chunk");
        expectIndex(frames::indexY4mFrames(built.file.reader(), size, kStart, c.frameBytes, *pool,
                                           perChunk),
                    built, c);
      }
    }
  }
}

TEST(Y4mIndexTest, BadArguments) {
  // 12 bytes: a 2-byte header, a 6-byte FRAME line and 4 bytes of data. The starts and sizes in
  // the table are chosen against these numbers.
  const MemoryFile file{"x\nFRAME\nabcd"};
  const struct {
    const char* name;
    std::int64_t size;
    std::int64_t start;
    std::int64_t frameBytes;
  } cases[] = {
      {"negative size", -1, 0, 4},
      {"negative start", 12, -1, 4},
      {"start past the end", 12, 13, 4},
      {"no frame bytes", 12, 2, 0},
      {"negative frame bytes", 12, 2, -4},
      {"frame bytes without room for a line", 12, 2, INT64_MAX - 100},
  };
  common::WorkerPool pool(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Y4mFrameIndex& index :
         {frames::scanY4mFrames(file.reader(), c.size, c.start, c.frameBytes),
          frames::indexY4mFrames(file.reader(), c.size, c.start, c.frameBytes, pool)}) {
      EXPECT_EQ(index.status, Y4mIndexStatus::kBadArguments);
      EXPECT_EQ(index.count, 0);
      EXPECT_FALSE(index.reason.empty());
    }
  }
  // The same file with fitting arguments gives one frame at 2 + 6 = 8, which shows that the
  // refusals above come from the arguments and not from the bytes.
  const Y4mFrameIndex good = frames::scanY4mFrames(file.reader(), 12, 2, 4);
  EXPECT_EQ(good.status, Y4mIndexStatus::kOk) << good.reason;
  EXPECT_EQ(good.count, 1);
  EXPECT_EQ(good.dataOffset(0), 8);
}

// --- Files FFmpeg writes ---------------------------------------------------

class Y4mFromFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("ffmpeg");
    ASSERT_TRUE(folder_.made());
  }
  std::string path(const std::string& name) const { return folder_.file(name); }
  // GoogleTest builds a new fixture for each test, so each test has a folder object of its own.
  TemporaryFolder folder_{"y4m_test"};
};

// Every pix_fmt FFmpeg's y4m muxer takes (the yuvj ones come out as their
// yuv formats in full range), with the header's name for it. Odd widths
// only at 8 bits: above, FFmpeg's muxer writes each chroma line a byte
// short (OddWidthAboveEightBits).
struct FfmpegCase {
  const char* pixFmt;
  const char* colorRange;  // -color_range, or null for FFmpeg's default
  const char* size;
  // Differs from pixFmt for the yuvj rows, since the header names the plain yuv format and carries
  // the range separately.
  const char* expectedFormat;
  frames::Y4mRange expectedRange;
};

constexpr frames::Y4mRange kTv = frames::Y4mRange::kLimited;
constexpr frames::Y4mRange kPc = frames::Y4mRange::kFull;

// The 176x143 row is fine at 10 bits because it is the width that must be even; an odd height just
// rounds the number of chroma lines up to 72.
constexpr FfmpegCase kFfmpegCases[] = {
    {"yuv420p", "tv", "176x144", "yuv420p", kTv},
    {"yuv420p", "pc", "176x144", "yuv420p", kPc},
    {"yuv420p", "tv", "175x143", "yuv420p", kTv},
    {"yuv422p", "pc", "176x144", "yuv422p", kPc},
    {"yuv444p", "tv", "176x144", "yuv444p", kTv},
    {"yuv411p", "tv", "176x144", "yuv411p", kTv},
    {"yuv411p", "pc", "173x144", "yuv411p", kPc},
    {"gray", "pc", "176x144", "gray", kPc},
    {"gray", "tv", "176x144", "gray", kTv},
    {"yuvj420p", nullptr, "176x144", "yuv420p", kPc},
    {"yuvj422p", nullptr, "176x144", "yuv422p", kPc},
    {"yuvj444p", nullptr, "176x144", "yuv444p", kPc},
    {"yuva444p", "tv", "176x144", "yuva444p", kTv},
    {"yuv420p9le", "tv", "176x144", "yuv420p9le", kTv},
    {"yuv420p10le", "pc", "176x144", "yuv420p10le", kPc},
    {"yuv420p10le", "tv", "176x143", "yuv420p10le", kTv},
    {"yuv420p12le", "tv", "176x144", "yuv420p12le", kTv},
    {"yuv420p14le", "tv", "176x144", "yuv420p14le", kTv},
    {"yuv420p16le", "pc", "176x144", "yuv420p16le", kPc},
    {"yuv422p9le", "tv", "176x144", "yuv422p9le", kTv},
    {"yuv422p10le", "tv", "176x144", "yuv422p10le", kTv},
    {"yuv422p12le", "pc", "176x144", "yuv422p12le", kPc},
    {"yuv422p14le", "tv", "176x144", "yuv422p14le", kTv},
    {"yuv422p16le", "tv", "176x144", "yuv422p16le", kTv},
    {"yuv444p9le", "tv", "176x144", "yuv444p9le", kTv},
    {"yuv444p10le", "tv", "176x144", "yuv444p10le", kTv},
    {"yuv444p12le", "tv", "176x144", "yuv444p12le", kTv},
    {"yuv444p14le", "pc", "176x144", "yuv444p14le", kPc},
    {"yuv444p16le", "tv", "176x144", "yuv444p16le", kTv},
    {"gray9le", "pc", "176x144", "gray9le", kPc},
    {"gray10le", "pc", "176x144", "gray10le", kPc},
    {"gray12le", "tv", "176x144", "gray12le", kTv},
    {"gray16le", "pc", "176x144", "gray16le", kPc},
};

constexpr int kFfmpegFrames = 3;

// The test runs this once per container and compares the two files, which works because testsrc
// draws the same pictures on each run. -strict -1 lets the muxer write the formats outside the
// basic Y4M set. The path stands in single quotes, so it must not contain one.
std::string ffmpegWrite(const FfmpegCase& c, const std::string& format, const std::string& out) {
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" +
      std::string(c.size) + ":rate=25 -frames:v " + std::to_string(kFfmpegFrames) + " -pix_fmt " +
      c.pixFmt;
  if (c.colorRange != nullptr) command += std::string(" -color_range ") + c.colorRange;
  return command + " -strict -1 -f " + format + " '" + out + "'";
}

// The frames at the index's offsets, one after the other.
std::vector<unsigned char> indexedFrames(const std::vector<unsigned char>& file,
                                         const Y4mFrameIndex& index) {
  std::vector<unsigned char> frames;
  for (std::int64_t i = 0; i < index.count; ++i) {
    // The offsets must come from an index of this same file, with its whole frames inside it; the
    // copy itself checks no bounds.
    const auto at = file.begin() + index.dataOffset(i);
    frames.insert(frames.end(), at, at + index.frameBytes);
  }
  return frames;
}

TEST_F(Y4mFromFfmpeg, HeadersAndFramesMatchRawvideo) {
  common::WorkerPool pool(3);
  for (const FfmpegCase& c : kFfmpegCases) {
    const std::string name =
        std::string(c.pixFmt) + "-" + (c.colorRange ? c.colorRange : "") + "-" + c.size;
    SCOPED_TRACE(name);
    const std::string y4m = path(name + ".y4m");
    const std::string raw = path(name + ".raw");
    ASSERT_EQ(runBounded(ffmpegWrite(c, "yuv4mpegpipe", y4m)), 0);
    ASSERT_EQ(runBounded(ffmpegWrite(c, "rawvideo", raw)), 0);
    const std::vector<unsigned char> file = readWholeFile(y4m);
    const std::vector<unsigned char> frames = readWholeFile(raw);
    ASSERT_FALSE(file.empty());

    const Y4mHeader h = frames::parseY4mHeader(file.data(), file.size());
    // Where the format table lacks the format, the header must say so, and there is no frame size
    // to go on with.
    if (frames::findPixelFormat(c.expectedFormat) == nullptr) {
      EXPECT_EQ(h.status, Y4mStatus::kUnsupportedColor) << h.reason;
      continue;
    }
    ASSERT_EQ(h.status, Y4mStatus::kOk) << h.reason;
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(c.size, "%dx%d", &width, &height), 2);
    EXPECT_EQ(h.width, width);
    EXPECT_EQ(h.height, height);
    EXPECT_EQ(h.pixelFormatName, c.expectedFormat);
    EXPECT_EQ(ratio(h.rate), "25:1");
    EXPECT_EQ(h.fieldOrder, frames::Y4mFieldOrder::kProgressive);
    EXPECT_EQ(h.range, c.expectedRange);
    // Checked before the frames are compared: a wrong frame size would shift each offset after the
    // first frame.
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), kFfmpegFrames * h.frameBytes);

    const int fd = open(y4m.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    const std::int64_t start = static_cast<std::int64_t>(h.headerBytes);
    // Both indexes read through the same descriptor. pread takes its offset as an argument and
    // leaves the file position alone, so the pool's threads do not disturb each other.
    const Y4mFrameIndex scanned =
        frames::scanY4mFrames(frames::preadReader(fd), size, start, h.frameBytes);
    // One frame per chunk spreads even these three frames over several chunks.
    const Y4mFrameIndex pooled =
        frames::indexY4mFrames(frames::preadReader(fd), size, start, h.frameBytes, pool, 1);
    close(fd);
    for (const Y4mFrameIndex* index : {&scanned, &pooled}) {
      EXPECT_EQ(index->status, Y4mIndexStatus::kOk) << index->reason;
      EXPECT_EQ(index->count, kFfmpegFrames);
      // Nothing may be left over after the last frame.
      EXPECT_EQ(index->endOffset, size);
      // Compared inside EXPECT_TRUE so that a failure prints this message and not the contents of
      // two long byte vectors.
      EXPECT_TRUE(indexedFrames(file, *index) == frames) << "frames differ from rawvideo's";
    }
  }
}

// At an odd width above 8 bits FFmpeg's muxer (5.1) halves the line's bytes
// rather than its samples, so each chroma line is a byte short of the
// layout its own demuxer and -f rawvideo use. FFmpeg then reads the first
// frame and fails at the second; the index stops at the same place, with a
// status, rather than reading the frames shifted.
TEST_F(Y4mFromFfmpeg, OddWidthAboveEightBits) {
  // At 175 samples a chroma line has 88 samples, 176 bytes, but 175 are written. With 72 lines in
  // each of two planes a frame is 144 bytes short, so the place where the second FRAME line is
  // expected lies 144 bytes past it, inside picture data.
  const FfmpegCase c{"yuv420p10le", "tv", "175x143", "yuv420p10le", kTv};
  const std::string written = path("odd.y4m");
  ASSERT_EQ(runBounded(ffmpegWrite(c, "yuv4mpegpipe", written)), 0);
  const std::vector<unsigned char> file = readWholeFile(written);
  const Y4mHeader h = frames::parseY4mHeader(file.data(), file.size());
  ASSERT_EQ(h.status, Y4mStatus::kOk) << h.reason;
  const std::string back = path("odd.raw");
  // The exit status is ignored because FFmpeg is expected to stop with an error; what counts is
  // how much it wrote before that.
  runBounded("ffmpeg -nostdin -hide_banner -loglevel quiet -y -i '" + written + "' -f rawvideo '" +
             back + "'");
  // The division drops a partly written frame.
  const std::int64_t ffmpegFrames =
      static_cast<std::int64_t>(readWholeFile(back).size()) / h.frameBytes;
  const int fd = open(written.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const Y4mFrameIndex index =
      frames::scanY4mFrames(frames::preadReader(fd), static_cast<std::int64_t>(file.size()),
                            static_cast<std::int64_t>(h.headerBytes), h.frameBytes);
  close(fd);
  EXPECT_EQ(index.status, Y4mIndexStatus::kDamagedFrame) << index.reason;
  EXPECT_EQ(index.count, ffmpegFrames);
  // Pins the number itself, so that an FFmpeg that writes no frame and an index that finds none
  // would not pass as agreement.
  EXPECT_EQ(index.count, 1);
}

// FRAME lines with parameters, of lengths that vary, in a file FFmpeg wrote:
// FFmpeg reads the frames back as the index finds them.
TEST_F(Y4mFromFfmpeg, FrameParametersReadAsFfmpegReadsThem) {
  const FfmpegCase c{"yuv420p10le", "tv", "176x144", "yuv420p10le", kTv};
  const std::string written = path("written.y4m");
  ASSERT_EQ(runBounded(ffmpegWrite(c, "yuv4mpegpipe", written)), 0);
  const std::vector<unsigned char> original = readWholeFile(written);
  const Y4mHeader h = frames::parseY4mHeader(original.data(), original.size());
  ASSERT_EQ(h.status, Y4mStatus::kOk) << h.reason;

  // FFmpeg reads FRAME lines of up to 80 bytes.
  const char* const lines[] = {"FRAME Ip\n", "FRAME\n", "FRAME Ip XMARK=frame2 XOTHER=1\n"};
  std::vector<unsigned char> edited(original.begin(), original.begin() + h.headerBytes);
  // Walks through the original file, whose lines are 6 bytes each, while the edited copy grows by
  // lines of other lengths; the two positions drift apart after the first frame.
  std::int64_t at = static_cast<std::int64_t>(h.headerBytes);
  for (const char* line : lines) {
    at += 6;  // FFmpeg's own "FRAME\n"
    edited.insert(edited.end(), line, line + std::strlen(line));
    edited.insert(edited.end(), original.begin() + at, original.begin() + at + h.frameBytes);
    at += h.frameBytes;
  }
  const std::string editedPath = path("edited.y4m");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before FFmpeg opens it.
  std::ofstream(editedPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(edited.data()), std::streamsize(edited.size()));
  const std::string back = path("back.raw");
  ASSERT_EQ(runBounded("ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + editedPath +
                       "' -f rawvideo '" + back + "'"),
            0);

  // Indexes the bytes in memory, the same ones just written for FFmpeg. Reads that reach past the
  // end are cut to what is left.
  const Y4mFrameIndex index = frames::scanY4mFrames(
      [&](std::int64_t offset, unsigned char* to, std::size_t bytes) -> std::int64_t {
        const std::size_t n = std::min(bytes, edited.size() - static_cast<std::size_t>(offset));
        std::memcpy(to, edited.data() + offset, n);
        return static_cast<std::int64_t>(n);
      },
      static_cast<std::int64_t>(edited.size()), static_cast<std::int64_t>(h.headerBytes),
      h.frameBytes);
  ASSERT_EQ(index.status, Y4mIndexStatus::kOk) << index.reason;
  // The gaps between frames are the frame size plus 6 and plus 31, which no single stride can
  // describe.
  EXPECT_FALSE(index.offsets.empty());
  EXPECT_EQ(index.count, 3);
  EXPECT_TRUE(indexedFrames(edited, index) == readWholeFile(back));
}

}  // namespace

/*
 * Guesses a raw video's frame size and pixel format from its path, then checks the guess against
 * the file's length. The path is split into its last component and its folder's name, and the
 * first of the two that holds a size supplies the candidates, in the order they were found. The
 * format is settled before the candidates are tried, because a frame's byte count depends on it.
 * The views passed between the helpers point into the caller's path, so they hold only during the
 * call.
 */
#include "size_from_name.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "decimal_scan.h"

namespace viewer {
namespace {

// The cast matters for bytes above 127, which as a negative char are outside what isalnum accepts.
// An underscore counts as a delimiter.
bool isDelimiter(char c) { return !std::isalnum(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A source over a string_view's bytes from *at, for the one decimal scanner.
struct ViewSource {
  std::string_view text;
  std::size_t* at;
  // The cast keeps a 0xFF byte from reading as -1, the end mark.
  int get() { return *at < text.size() ? static_cast<unsigned char>(text[(*at)++]) : -1; }
  void unget(int c) {
    // get() does not advance at the end, so giving back -1 must not step back either.
    if (c != -1) --*at;
  }
};

// Unsigned digits, every one read, past INT32_MAX saturated.
constexpr common::ScanRules kNameDigits{false, false, 0, INT32_MAX,
                                        common::ScanOverflow::kSaturate};

// Digits at text[*at...] as a positive 32-bit value; *at moves past them. 0
// when there are none or the value is 0 or does not fit.
std::int32_t readPositive(std::string_view text, std::size_t* at) {
  ViewSource in{text, at};
  std::int64_t value = 0;
  if (common::scanDecimal(in, kNameDigits, &value) != common::ScanStatus::kOk) return 0;
  return static_cast<std::int32_t>(value);
}

struct Size {
  std::int32_t width;
  std::int32_t height;
};

// W x H with x, X or *, a delimiter (or the name's end) on each side; a
// progressive mark with a rate may follow (3840x2160p50), as broadcasters
// name their files.
void sizesWrittenOut(std::string_view name, std::vector<Size>* sizes) {
  for (std::size_t start = 0; start < name.size(); ++start) {
    // A size starts only at the first digit of a number that follows a delimiter, so a1920x1080
    // yields nothing, not even from its later digits.
    if (!isDigit(name[start]) || (start > 0 && !isDelimiter(name[start - 1]))) continue;
    std::size_t at = start;
    const std::int32_t width = readPositive(name, &at);
    if (at >= name.size() || (name[at] != 'x' && name[at] != 'X' && name[at] != '*')) continue;
    ++at;
    if (at >= name.size() || !isDigit(name[at])) continue;
    const std::int32_t height = readPositive(name, &at);
    if (at < name.size() && name[at] == 'p') {
      ++at;
      while (at < name.size() && isDigit(name[at])) ++at;
    }
    // Anything still glued on rejects the match: 352x288abc and 12x34x56 give no size, while
    // 1920x1080p50 has had its p50 skipped by now.
    if (at < name.size() && !isDelimiter(name[at])) continue;
    if (width > 0 && height > 0) sizes->push_back({width, height});
  }
}

struct NamedSize {
  // Lower case, since it is compared with a lowered word.
  const char* token;
  bool rateMayFollow;  // 1080p50
  Size size;
};

constexpr NamedSize kNamedSizes[] = {
    {"1080p", true, {1920, 1080}}, {"720p", true, {1280, 720}}, {"2160p", true, {3840, 2160}},
    {"cif", false, {352, 288}},    {"qcif", false, {176, 144}}, {"4cif", false, {704, 576}},
};

// The name cut at its delimiters.
std::vector<std::string_view> tokensOf(std::string_view name) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // Runs one past the last character so that a final token with no delimiter after it is kept too.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isDelimiter(name[i])) {
      if (i > start) tokens.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return tokens;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

void sizesByName(std::string_view name, std::vector<Size>* sizes) {
  for (const std::string_view token : tokensOf(name)) {
    const std::string word = lowered(token);
    for (const NamedSize& named : kNamedSizes) {
      const std::string_view t = named.token;
      // The whole token must match, so qcif is not also taken as cif. 1080p50 matches 1080p
      // because the rest, 50, is all digits; cif30 matches nothing.
      if (word == t ||
          (named.rateMayFollow && word.size() > t.size() && word.compare(0, t.size(), t) == 0 &&
           allDigits(std::string_view(word).substr(t.size())))) {
        sizes->push_back(named.size);
      }
    }
  }
}

// The bit depths an Nbit token names, and the 4:2:0 format each stands for.
struct DepthFormat {
  int bits;
  const char* format;  // empty: the default layout
};
constexpr DepthFormat kDepthFormats[] = {
    {8, ""},
    {9, "yuv420p9le"},
    {10, "yuv420p10le"},
    {12, "yuv420p12le"},
    {14, "yuv420p14le"},
    {16, "yuv420p16le"},
};

// A pix_fmt name first; else an Nbit (or N-bit) token. *found is false when
// the name holds neither; a null result with *found is the default layout.
const frames::PixelFormat* formatInName(std::string_view name, bool* found) {
  const std::vector<std::string_view> tokens = tokensOf(name);
  for (const std::string_view token : tokens) {
    const frames::PixelFormat* format = frames::findPixelFormat(lowered(token));
    if (format != nullptr) {
      *found = true;
      return format;
    }
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string word = lowered(tokens[i]);
    std::string digits;
    // 10bit is one token and leaves the digits 10.
    if (word.size() > 3 && word.compare(word.size() - 3, 3, "bit") == 0) {
      digits = word.substr(0, word.size() - 3);
    } else if (allDigits(word) && i + 1 < tokens.size() && lowered(tokens[i + 1]) == "bit" &&
               tokens[i].data() + tokens[i].size() < name.data() + name.size() &&
               tokens[i].data()[tokens[i].size()] == '-') {
      // 10-bit arrives as two tokens, since the hyphen is a delimiter. The byte right after the
      // number must be that hyphen, so 10_bit names no depth.
      digits = word;
    }
    // Also skips the words that matched neither form, whose digits are still empty.
    if (!allDigits(digits)) continue;
    for (const DepthFormat& depth : kDepthFormats) {
      if (digits != std::to_string(depth.bits)) continue;
      const frames::PixelFormat* format =
          *depth.format != '\0' ? frames::findPixelFormat(depth.format) : nullptr;
      // A null returned here would pass for the default layout, so a format that is not found is
      // passed over instead.
      if (*depth.format != '\0' && format == nullptr) continue;
      *found = true;
      return format;
    }
  }
  *found = false;
  return nullptr;
}

// The last component of a path and the folder's name before it.
std::string_view lastComponent(std::string_view path, std::string_view* folder) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For videos/cif/a.yuv the result is a.yuv and the folder is cif; without a slash the folder is
  // empty and yields no tokens.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    *folder = std::string_view();
    return path;
  }
  std::string_view rest = path.substr(0, slash);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t before = rest.rfind('/');
  *folder = before == std::string_view::npos ? rest : rest.substr(before + 1);
  return path.substr(slash + 1);
}

}  // namespace

bool bitmapFits(std::int64_t lumaSize) {
  std::int64_t bitmapSize = 0;
  return !__builtin_mul_overflow(lumaSize, std::int64_t{3}, &bitmapSize) &&
         static_cast<std::uint64_t>(bitmapSize) <= std::numeric_limits<std::size_t>::max() &&
         bitmapSize <= std::numeric_limits<std::ptrdiff_t>::max();
}

bool frameBytesOf(const frames::PixelFormat* format, std::int32_t width, std::int32_t height,
                  std::int64_t* bytes) {
  // Widened before multiplying: 65536 x 65536 would overflow 32 bits.
  const std::int64_t lumaSize = std::int64_t{width} * height;
  // This also proves that lumaSize * 3 below cannot overflow.
  if (!bitmapFits(lumaSize)) return false;
  if (format == nullptr) {
    *bytes = lumaSize * 3 / 2;
    return true;
  }
  const frames::LayoutResult result = frames::frameLayout(*format, width, height);
  if (!result) return false;
  *bytes = result.layout.frameBytes;
  return true;
}

NameGuess guessFromFileName(std::string_view path, std::int64_t fileSize,
                            const frames::PixelFormat* givenFormat) {
  NameGuess guess;
  std::string_view folder;
  const std::string_view name = lastComponent(path, &folder);

  std::vector<Size> sizes;
  for (const std::string_view place : {name, folder}) {
    sizesWrittenOut(place, &sizes);
    // Named sizes count only where none is written out, and the folder only where the name has
    // neither, so clip_1080p/a_352x288.yuv gives just 352x288.
    if (sizes.empty()) sizesByName(place, &sizes);
    if (!sizes.empty()) break;
  }
  if (sizes.empty()) return guess;

  guess.format = givenFormat;
  if (givenFormat == nullptr) {
    // Tells an 8bit in the name, whose format is null, from no mention at all; only the latter
    // lets the folder decide.
    bool found = false;
    guess.format = formatInName(name, &found);
    if (!found) guess.format = formatInName(folder, &found);
  }
  // Set before any fit is tried, so that a guess without a fit still carries the first size.
  guess.width = sizes.front().width;
  guess.height = sizes.front().height;
  if (fileSize < 0) {
    guess.status = NameGuess::kFileUnknown;
    return guess;
  }
  guess.status = NameGuess::kNoFit;
  // The first pass wants whole frames, the second takes any size that fits once. With 1920x1080
  // and 352x288 in the default layout and 4561920 bytes, the first pass picks 352x288 (30 frames
  // of 152064), though one larger frame of 3110400 would fit as well.
  for (const bool whole : {true, false}) {
    for (const Size& size : sizes) {
      std::int64_t bytes = 0;
      // The test for bytes <= 0 must stay ahead of the remainder, which would otherwise divide by
      // zero. An empty file fits no candidate and ends as kNoFit.
      if (!frameBytesOf(guess.format, size.width, size.height, &bytes) || bytes <= 0 ||
          bytes > fileSize || (whole && fileSize % bytes != 0)) {
        continue;
      }
      guess.status = NameGuess::kFound;
      guess.width = size.width;
      guess.height = size.height;
      guess.frameBytes = bytes;
      return guess;
    }
  }
  return guess;
}

}  // namespace viewer

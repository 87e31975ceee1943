// The viewer's options, declared once: each row gives the names, the value's
// form, the choices, what the option sets and its help. getopt's arrays, the
// refusals, --help and the manual's option list are all made from the table,
// so none of them can drift from what is parsed.
#ifndef VIEWER_OPTIONS_H_
#define VIEWER_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"

namespace viewer {

// -s's size, width first.
struct VideoSizeOption {
  std::string text;  // empty without -s
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// What an option's row sets, beyond the arguments: --help and --version end
// the parse with their own outcome.
struct OptionTarget {
  ViewerArguments* arguments;
  CommandLineOutcome* outcome;  // set to kHelp or kVersion by those options
  VideoSizeOption* videoSize;
};

struct OptionRow {
  const char* longName;   // without the leading --
  char shortName;         // 0 when there is none
  const char* valueName;  // FMT, WxH, ...; null for an option without a value
  // The words the value may be, null-terminated; null for a free value.
  const char* const* choices;
  // The help, as lines without their line ends; the first follows the names.
  const char* help;
  // Sets what the option asks for. `value` is the option's text (null without
  // one) and `choice` the index of the word it matched (-1 without choices).
  // False with *problem (one line) when the value is refused.
  bool (*apply)(const char* value, int choice, const OptionTarget& target, std::string* problem);
  // FFmpeg's names of the option, each written with one dash as FFmpeg writes
  // it (-pix_fmt nv12), and matched whole; null-terminated, null for none.
  const char* const* aliases = nullptr;
  // The value may be left out; when given it is joined to the name
  // (--name=VALUE), as getopt takes an optional value.
  bool optionalValue = false;
};

struct OptionTable {
  const OptionRow* first;
  std::size_t count;
  const OptionRow* begin() const { return first; }
  const OptionRow* end() const { return first + count; }
};
OptionTable optionTable();

// An environment variable the viewer (or its terminal) reads.
struct EnvironmentRow {
  const char* name;
  const char* value;  // its form, as in NAME=VALUE
  const char* help;
};
// drivers: the terminal's driver names, which YUV_VIEWER_TERMINAL takes.
std::vector<EnvironmentRow> environmentTable(const std::vector<std::string>& drivers);

// The usage, the arguments, every option and environment variable and the
// size-from-name rules, several lines, each ended: --help's text.
std::string usageHelp(const std::vector<std::string>& drivers);

// "yuv-viewer VERSION\n".
const char* versionText();

// The manual's OPTIONS and ENVIRONMENT sections, in Markdown, from the same
// tables as --help.
std::string manualOptions(const std::vector<std::string>& drivers);

// Where the made part of the manual's source lies, between these two lines.
inline constexpr char kManualOptionsBegin[] =
    "<!-- The options and the environment: made from the option table by viewer-manual. -->";
inline constexpr char kManualOptionsEnd[] = "<!-- End of the part made from the option table. -->";

// A bash completion script for yuv-viewer: the options, the choices of each,
// the pixel format names for -p, and file names elsewhere.
std::string bashCompletion();

}  // namespace viewer

#endif  // VIEWER_OPTIONS_H_

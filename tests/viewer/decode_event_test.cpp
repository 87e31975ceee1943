/*
 * Checks viewer::decodeEvent on a shared table of cases and on two literals whose splitting is
 * inspected piece by piece. The table is read line by line from DECODE_CASES_PATH and its texts
 * are unescaped; each case keeps its line number so that a failure points back to the file. A file
 * that can't be opened yields no cases, which the table test reports as a failure.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Aqua_Quillet_testing.h"

namespace {

struct DecodeCase {
  std::string text;
  int width = 0;
  int expected = 0;
  int line = 0;
};

// The text with its \xHH and \\ escapes undone.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The double backslash is tried first, so an escaped backslash before x41 leaves the text \x41
    // and not the letter A.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The cases shared with the viewer's process test (see the file's header).
std::vector<DecodeCase> readDecodeCases() {
  const std::map<std::string, int> actions = {{"play", viewer::kActionPlay},
                                              {"quit", viewer::kActionQuit},
                                              {"none", viewer::kActionNone},
                                              {"ignored", viewer::kActionIgnored}};
  std::ifstream in(DECODE_CASES_PATH);
  std::vector<DecodeCase> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t first = line.find(' ');
    // With no space at all, first is npos and first + 1 wraps to 0, so second is npos too and the
    // line is malformed. In "play 176 1:{20, 10}:1" the spaces at 4 and 8 enclose the width, and
    // the later space stays in the text.
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string::npos || actions.count(line.substr(0, first)) == 0) {
      ADD_FAILURE() << "malformed case at line " << number << ": " << line;
      continue;
    }
    DecodeCase c;
    c.expected = actions.at(line.substr(0, first));
    c.width = std::stoi(line.substr(first + 1, second - first - 1));
    c.text = unescape(line.substr(second + 1));
    c.line = number;
    cases.push_back(c);
  }
  return cases;
}

TEST(DecodeEvent, Table) {
  const std::vector<DecodeCase> cases = readDecodeCases();
  ASSERT_FALSE(cases.empty()) << "no cases read from " << DECODE_CASES_PATH;
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE("decode_cases.txt:" + std::to_string(c.line) + " text \"" + c.text + "\" width " +
                 std::to_string(c.width));
    // decodeEvent writes into its argument, so it gets a copy and c.text stays whole.
    std::string buffer = c.text;
    EXPECT_EQ(viewer::decodeEvent(buffer.data(), c.width), c.expected);
  }
}

TEST(DecodeEvent, SplitsInPlace) {
  char text[] = "1:{20, 10}:1";
  viewer::decodeEvent(text, 176);
  EXPECT_STREQ(text, "1");
  EXPECT_STREQ(text + 2, "{20, 10}");
}

TEST(DecodeEvent, StopsSplittingAfterTenFields) {
  char text[] = "1:{20, 10}:3:4:5:6:7:8:9:10:11:12";
  EXPECT_EQ(viewer::decodeEvent(text, 176), viewer::kActionPlay);
  // The tenth field is ended at its colon too, but the rest keeps its own colon.
  EXPECT_STREQ(text + std::string("1:{20, 10}:3:4:5:6:7:8:9:").size(), "10");
  EXPECT_STREQ(text + std::string("1:{20, 10}:3:4:5:6:7:8:9:10:").size(), "11:12");
}

}  // namespace

// viewer-manual: the parts of the viewer's manual and shell support made from
// its option table.
//
//   viewer-manual options           the OPTIONS and ENVIRONMENT sections (Markdown)
//   viewer-manual check SOURCE      status 1 when SOURCE's made part differs from them
//   viewer-manual write SOURCE      writes them into SOURCE's made part
//   viewer-manual completion        the bash completion script
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "aquaterm_ext.h"
#include "options.h"

namespace {

bool readFile(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// The text between the two marker lines (their own lines excluded), and
// where it lies; false when the markers are missing.
bool madePart(const std::string& source, std::size_t* begin, std::size_t* end) {
  const std::size_t open = source.find(viewer::kManualOptionsBegin);
  const std::size_t close = source.find(viewer::kManualOptionsEnd);
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  *begin = source.find('\n', open) + 1;
  *end = close;
  return *begin <= *end;
}

int usage() {
  std::fputs("usage: viewer-manual options | completion | check SOURCE | write SOURCE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string made = "\n" + viewer::manualOptions(aqtDriverNames());
  if (std::strcmp(argv[1], "options") == 0) {
    std::fputs(made.c_str(), stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "completion") == 0) {
    std::fputs(viewer::bashCompletion().c_str(), stdout);
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[1], "check") != 0 && std::strcmp(argv[1], "write") != 0)) {
    return usage();
  }
  std::string source;
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!readFile(argv[2], &source) || !madePart(source, &begin, &end)) {
    std::fprintf(stderr, "viewer-manual: %s cannot be read, or lacks the marker lines\n", argv[2]);
    return 2;
  }
  if (std::strcmp(argv[1], "check") == 0) {
    if (source.compare(begin, end - begin, made) == 0) return 0;
    std::fprintf(stderr,
                 "viewer-manual: the options in %s differ from the option table; "
                 "run viewer-manual write %s\n",
                 argv[2], argv[2]);
    return 1;
  }
  source.replace(begin, end - begin, made);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << source;
  return out.good() ? 0 : 1;
}

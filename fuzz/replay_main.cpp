// Runs a fuzz target's entry point over files and folders of inputs, so the
// seed corpus and every reproducer run as ordinary tests in any build.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// main turns each argument into a list of paths, a folder through listFolder and anything else as
// itself, and replayFile hands each file's bytes to this entry point. A target traps on a
// violation, which ends the process, so its return value is not looked at. The first input that
// cannot be read ends the run with status 1.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

namespace {

bool replayFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<unsigned char> input((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> paths;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') paths.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting makes runs repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) != 0) {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 1;
    }
    const std::vector<std::string> paths =
        S_ISDIR(info.st_mode) ? listFolder(argv[i]) : std::vector<std::string>{argv[i]};
    for (const std::string& path : paths) {
      if (!replayFile(path)) return 1;
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  // A run that replayed nothing fails, so an empty folder cannot pass as a test.
  return replayed > 0 ? 0 : 1;
}

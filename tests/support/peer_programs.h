// What the tests that hold our output against a peer program's (ffmpeg,
// netpbm) share: the program run to its end within a bound, the rule that a
// missing peer skips the test except under CI, and a temporary folder for
// the files they write.
#ifndef TESTS_SUPPORT_PEER_PROGRAMS_H_
#define TESTS_SUPPORT_PEER_PROGRAMS_H_

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

// The exit status of a shell command run for at most `seconds`; -1 when it
// did not exit normally.
inline int runBounded(const std::string& command, int seconds = 120) {
  const int status = std::system(("timeout " + std::to_string(seconds) + " " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `command` is the shell's own, so it runs without timeout's bound.
inline bool havePeer(const std::string& program) {
  const int status = std::system(("command -v " + program + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Under CI the peers are installed (scripts/install-deps), so a missing one
// fails the test instead of skipping it.
inline bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// In a test body or SetUp: skip without the program, or fail under CI.
#define REQUIRE_PEER(program)                                                               \
  if (!havePeer(program)) {                                                                 \
    if (inCi()) GTEST_FAIL() << (program) << " is missing under CI (scripts/install-deps)"; \
    GTEST_SKIP() << (program) << " is not installed (scripts/install-deps)";                \
  }

// A folder of its own under /tmp, removed with everything in it at the end.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    if (!path_.empty()) runBounded("rm -rf '" + path_ + "'");
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  bool made() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif  // TESTS_SUPPORT_PEER_PROGRAMS_H_

// Clips for the tests: written in-process, or by the real make-clip program
// when the program is what is tested; and reading back what was written.
#ifndef TESTS_SUPPORT_CLIP_RUNNER_H_
#define TESTS_SUPPORT_CLIP_RUNNER_H_

#include <cstdint>
#include <string>
#include <vector>

// Writes a clip (writeClip) to path; false when it cannot be written.
bool writeClipFile(const std::string& path, int height, int width, std::int64_t frames);

// Runs make-clip with these arguments and waits for it, at most 60 s, then
// kills it. Returns its exit status, or -1 when it did not exit normally in
// time. Its standard
// error goes to *errorText when given.
int runMakeClip(const std::vector<std::string>& args, std::string* errorText = nullptr);

// The whole content of a file; empty when it cannot be read.
std::vector<unsigned char> readWholeFile(const std::string& path);

#endif  // TESTS_SUPPORT_CLIP_RUNNER_H_

// Runs the real make-clip program and reads back what it wrote.
#ifndef TESTS_FRAMES_CLIP_RUNNER_H_
#define TESTS_FRAMES_CLIP_RUNNER_H_

#include <string>
#include <vector>

// Runs make-clip with these arguments and waits for it, at most 60 s. Returns
// its exit status, or -1 when it did not exit normally in time. Its standard
// error goes to *errorText when given.
int runMakeClip(const std::vector<std::string>& args, std::string* errorText = nullptr);

// The whole content of a file; empty when it cannot be read.
std::vector<unsigned char> readWholeFile(const std::string& path);

#endif  // TESTS_FRAMES_CLIP_RUNNER_H_

// The process environment as the program's choices read it.
#ifndef COMMON_ENV_H_
#define COMMON_ENV_H_

namespace common {

// True when the variable is set to a non-empty value: an empty one counts as
// unset, as a shell's `VAR= program` means it.
bool hasEnv(const char* name);

}  // namespace common

#endif  // COMMON_ENV_H_

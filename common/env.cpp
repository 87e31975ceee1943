/*
 * Reads the environment afresh on each call and caches nothing.
 */
#include "env.h"

#include <cstdlib>

namespace common {

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace common

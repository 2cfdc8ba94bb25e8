/*
 * Looks up variables with std::getenv and copies each value into a std::string the caller owns.
 */
#include "platform/env.h"

#include <cstdlib>

namespace orrindal {

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> getEnvNonEmpty(const char* name) {
  const char* v = std::getenv(name);
  // An empty value is treated as unset.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace orrindal

// Environment lookups.
#pragma once
#include <optional>
#include <string>

namespace orrindal {

// The variable's value (possibly empty), or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);
// The value, or nothing when unset or empty.
std::optional<std::string> getEnvNonEmpty(const char* name);

}  // namespace orrindal

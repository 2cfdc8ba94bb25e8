// Environment lookups.
#pragma once
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text.h"

namespace orrindal {

// The variable's value (possibly empty), or nothing when it is not set.
std::optional<std::string> getEnv(const char* name);
// The value, or nothing when unset or empty.
std::optional<std::string> getEnvNonEmpty(const char* name);

// A number given in a variable: the whole text (blanks around it trimmed, one leading '+'
// allowed) read as T; nothing when it is empty, not such a number, or beyond T's range.
template <typename T>
std::optional<T> parseEnvNumber(std::string_view text) {
  std::string_view v = trim(text, " \t\r\n");
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return value;
}

}  // namespace orrindal

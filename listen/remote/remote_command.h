// The command record the agent reads from a poll reply, and the outcome every action hands to
// the result report.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace orrindal {

// Largest outcome text a report carries; longer texts are cut to this many bytes first.
inline constexpr std::size_t kRemoteResultCap = 262'144;

struct RemoteCommand {
  std::string id;
  std::string action;
  JsonValue params;  // null when the reply had no "params"

  // The string member `key` of params, or nothing (params not an object, member absent or not a
  // string).
  std::optional<std::string_view> stringParam(std::string_view key) const {
    return params.stringMember(key);
  }
};

struct RemoteOutcome {
  bool done = false;  // status "done", else "error"
  std::string text;

  static RemoteOutcome ok(std::string text) { return {true, std::move(text)}; }
  static RemoteOutcome error(std::string text) { return {false, std::move(text)}; }
  bool operator==(const RemoteOutcome&) const = default;
};

}  // namespace orrindal

// The listen daemon's actions and the marker files that ask a running daemon for one. They sit
// below both sides: the daemon watches the markers, remote control creates them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orrindal {

enum class ListenAction : std::uint8_t {
  transcribe = 0,
  command = 1,
  conversation = 2,
  research = 3,
  history = 4,
  snippets = 5,
};
inline constexpr std::size_t kListenActionCount = 6;

// The marker file name of an action: "orrindal-trigger", "orrindal-cmd-trigger",
// "orrindal-conversation-trigger", "orrindal-research-trigger", "orrindal-history-trigger",
// "orrindal-snippets-trigger".
std::string_view triggerFileName(ListenAction action);
// Home folder (USERPROFILE, else HOME) + "/.cache/" + the action's marker name; NoHomeDir.
// Creating this (empty) file asks a running daemon for the action.
Result<std::string> triggerFilePath(ListenAction action);

}  // namespace orrindal

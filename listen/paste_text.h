// Pasting a text into the focused application: clipboard, then the Ctrl+V keystroke. Used by the
// snippets window, the listen actions and the remote-control agent.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// The keystroke program with its arguments (found through PATH), which sends Ctrl+V to the
// window that has the keyboard focus.
const std::vector<std::string>& pasteKeystrokeCommand();

// Puts `text` on the clipboard, waits 50 ms and runs pasteKeystrokeCommand, collecting at most
// 51,200 bytes of each output stream. Errors: the clipboard's (ClipboardOpenFailed), the run's
// (FileNotFound without the program, StdoutStreamTooLong, ...), PasteFailed for an exit code
// other than 0. The text stays on the clipboard in every case but the first.
Result<> pasteText(std::string_view text);

}  // namespace orrindal

// The paste keystroke: Ctrl+V sent to the focused window through the xdotool program, after the
// caller has put its text on the clipboard.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// The keystroke program and its arguments: "xdotool", "key", "--clearmodifiers", "ctrl+v".
const std::vector<std::string>& pasteKeystrokeArgs();

// Pauses 50 ms, then sends Ctrl+V to whatever window has the focus. Returns the run's error when
// xdotool cannot be run to its end, PasteFailed when it exits with a code other than 0. Call it
// only after the text was written to the clipboard; the text stays there either way.
Result<> sendPasteKeystroke();

// The id of the window that has the focus, exactly as xdotool printed it (line feed included),
// or nothing when xdotool is missing, fails or prints only blanks. Never prints a message.
std::optional<std::string> probeActiveWindow();

// Local dictation's paste: puts `text` on the clipboard, activates `windowId` (when there is
// one), sends Ctrl+V and then puts the earlier clipboard text back once the focused application
// has fetched `text` (or after 3 seconds when nothing fetches it). When the clipboard cannot be
// written or xdotool cannot be run it prints "warning: paste failed: error.<Name>, copying to
// clipboard" and leaves `text` on the clipboard (the earlier text is lost).
void pasteWithXdotool(std::string_view text, const std::optional<std::string>& windowId);

}  // namespace orrindal

// Pasting into the focused application: Ctrl+V sent through the xdotool program after the text
// was put on the clipboard. pasteText is the whole step; pasteOrCopy adds the clipboard fallback
// (the snippets window, the listen actions); sendPasteKeystroke only the keystroke (cloud
// dictation, the remote-control agent); pasteWithXdotool local dictation's paste that restores
// the earlier clipboard text.
//
// Every route with a fallback ends the same way when the fallback fails too: the text reached
// neither the focused window nor the clipboard, "error: nothing pasted or copied: error.<Name>
// (<tool>)" is printed and the error returned, so a mode that ends there fails.
//
// Every message of a failed paste names, after the error, the tool that is missing or failed
// (pasteFailureText), so the user knows what to install or look at.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// The two steps of a paste: the text put on the clipboard (xclip), then Ctrl+V sent (xdotool).
enum class PasteStep { clipboard, keystroke };

// "error.<Name> (<tool words>)" for a step that failed with `e`. The keystroke: "xdotool not
// found" (FileNotFound), "xdotool cannot be run" (AccessDenied), else "xdotool failed". The
// clipboard: for ClipboardOpenFailed "xclip not found" when no PATH folder holds it, "no X
// display" when DISPLAY is unset or empty, else "xclip failed"; another error (the file that
// reports the fetches) "xclip's report file". Looks at PATH and DISPLAY as they are now.
std::string pasteFailureText(PasteStep step, Error e);

// The keystroke program and its arguments: "xdotool", "key", "--clearmodifiers", "ctrl+v".
const std::vector<std::string>& pasteKeystrokeArgs();

// Pauses 50 ms, then sends Ctrl+V to whatever window has the focus. Returns the run's error when
// xdotool cannot be run to its end, PasteFailed when it exits with a code other than 0. Call it
// only after the text was written to the clipboard; the text stays there either way.
Result<> sendPasteKeystroke();

// Puts `text` on the clipboard, then sendPasteKeystroke. Errors: the clipboard's
// (ClipboardOpenFailed), then those of sendPasteKeystroke. The text stays on the clipboard in
// every case but the first.
Result<> pasteText(std::string_view text);

// pasteText, and when it fails, the warning "warning: " + `what` + " failed: " +
// pasteFailureText + ", " + `then` (no warning when `what` is empty) and the text put on the
// clipboard once more. Success when the text was pasted or is on the clipboard; the error of that
// last write otherwise (see above).
Result<> pasteOrCopy(std::string_view text, std::string_view what, std::string_view then);

// Where the text of pasteOrCopyRoute went.
enum class PasteRoute {
  pasted,  // the keystroke went out after the text was put on the clipboard
  copied,  // the paste failed (after its warning) and the text waits on the clipboard
};
// pasteOrCopy that also tells whether the text was pasted or only left on the clipboard.
Result<PasteRoute> pasteOrCopyRoute(std::string_view text, std::string_view what,
                                    std::string_view then);

// The id of the window that has the focus, exactly as xdotool printed it (line feed included),
// or nothing when xdotool is missing, fails or prints only blanks. Never prints a message.
std::optional<std::string> probeActiveWindow();

// Local dictation's paste: puts `text` on the clipboard, activates `windowId` (when there is
// one), sends Ctrl+V and then puts the earlier clipboard text back once the focused application
// has fetched `text` (or after 3 seconds when nothing fetches it). When the clipboard cannot be
// written or xdotool cannot be run it prints "warning: paste failed: " + pasteFailureText + ",
// copying to clipboard" and leaves `text` on the clipboard (the earlier text is lost); when that
// write fails as well, the error (see above).
Result<> pasteWithXdotool(std::string_view text, const std::optional<std::string>& windowId);

}  // namespace orrindal

// Pasting into the focused application: Ctrl+V sent through the xdotool program after the text
// was put on the clipboard. pasteText is the whole step; pasteOrCopy adds the clipboard fallback
// (the snippets window, the listen actions); sendPasteKeystroke only the keystroke (cloud
// dictation, the remote-control agent); pasteWithXdotool local dictation's paste that restores
// the earlier clipboard text.
//
// Every route with a fallback ends the same way when the fallback fails too: the text reached
// neither the focused window nor the clipboard, "error: nothing pasted or copied: error.<Name>
// (<tool>)" is printed and the error returned, so a mode that ends there fails. When the
// clipboard cannot be written at all (xclip not found, no X display) that line is the only one:
// no copy is tried or promised.
//
// Every run of xdotool on these routes has a time limit: one that has not ended by then is
// killed, and a keystroke ended so counts as failed like one that exits with a code other than 0.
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
// found" (FileNotFound), "xdotool cannot be run" (AccessDenied), "xdotool did not finish"
// (Timeout: it was killed after its time limit), else "xdotool failed". The
// clipboard: for ClipboardOpenFailed "xclip not found" when no PATH folder holds it, "no X
// display" when DISPLAY is unset or empty, else "xclip failed"; another error (the file that
// reports the fetches) "xclip's report file". Looks at PATH and DISPLAY as they are now.
std::string pasteFailureText(PasteStep step, Error e);

// The keystroke program and its arguments: "xdotool", "key", "--clearmodifiers", "ctrl+v".
const std::vector<std::string>& pasteKeystrokeArgs();

// Pauses 50 ms, then sends Ctrl+V to whatever window has the focus. Returns the run's error when
// xdotool cannot be run to its end (Timeout when it had not ended after 5 seconds and was
// killed), PasteFailed when it exits with a code other than 0. Call it only after the text was
// written to the clipboard; the text stays there either way.
Result<> sendPasteKeystroke();

// Puts `text` on the clipboard, then sendPasteKeystroke. Errors: the clipboard's
// (ClipboardOpenFailed), then those of sendPasteKeystroke. The text stays on the clipboard in
// every case but the first.
Result<> pasteText(std::string_view text);

// pasteText, and when it fails, the warning "warning: " + `what` + " failed: " +
// pasteFailureText + ", " + `then` (no warning when `what` is empty) and the text put on the
// clipboard once more. Success when the text was pasted or is on the clipboard; the error of that
// last write otherwise (see above). A clipboard that cannot be written at all (xclip not found,
// no X display) gets neither the warning nor the second write: only the error line.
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
// or nothing when xdotool is missing, fails, does not finish in time or prints only blanks.
// Never prints a message.
std::optional<std::string> probeActiveWindow();

// Local dictation's paste: puts `text` on the clipboard, activates `windowId` (when there is
// one; its outcome is not looked at, and it is given up after 5 seconds), sends Ctrl+V and then
// puts the earlier clipboard text back once the focused application has fetched `text` (or
// after 3 seconds when nothing fetches it). When the clipboard cannot be written or the
// keystroke fails (as sendPasteKeystroke counts it: not run, an exit code other than 0, not
// finished in time) it prints "warning: paste failed: " + pasteFailureText + ", copying to
// clipboard" and leaves `text` on the clipboard (the earlier text is not put back); when that
// write fails as well, or cannot be done at all, the error (see above).
Result<> pasteWithXdotool(std::string_view text, const std::optional<std::string>& windowId);

}  // namespace orrindal

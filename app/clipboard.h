// Clipboard text: the X11 CLIPBOARD selection, through the xclip program. Texts are UTF-8 and
// pass through unchanged in both directions.
#pragma once
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orrindal {

// The text on the clipboard. Errors: ClipboardOpenFailed (no display, no xclip, or the owner
// did not answer in time), ClipboardEmpty (nothing the clipboard offers as text), OutOfMemory
// (a text too large to take).
Result<std::string> clipboardReadText();

// Puts `text` on the clipboard. An xclip child keeps serving it after this process exits, until
// another program takes the clipboard. Errors: ClipboardOpenFailed (no display, no xclip).
Result<> clipboardWriteText(std::string_view text);

}  // namespace orrindal

// Clipboard plus keystroke.
#include "listen/paste_text.h"

#include "app/clipboard.h"
#include "app/paste.h"

namespace orrindal {

const std::vector<std::string>& pasteKeystrokeCommand() { return pasteKeystrokeArgs(); }

Result<> pasteText(std::string_view text) {
  if (auto w = clipboardWriteText(text); !w) return w;
  return sendPasteKeystroke();
}

}  // namespace orrindal

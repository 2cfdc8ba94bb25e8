// Editing text by the frame's input events (gfx GetInputEvents, in arrival order): one event at a
// time applied to a one-line text with a caret, characters inserted as UTF-8, and every caret
// move and deletion over whole characters; and the caret for a click, by the font's measured
// advances.
#pragma once

#include <cstddef>
#include <string_view>

#include "gfx/gfx_ext.h"
#include "gfx/raylib.h"
#include "gfx/utf8.h"
#include "ui/fixed_text.h"
#include "ui/text.h"

namespace orrindal::ui {

inline bool isKey(const InputEvent& e, int key) {
  return e.kind == INPUT_EVENT_KEY && e.key == key;
}
inline bool ctrlHeld(const InputEvent& e) { return (e.mods & KEY_MOD_CONTROL) != 0; }
inline bool shiftHeld(const InputEvent& e) { return (e.mods & KEY_MOD_SHIFT) != 0; }
// A typed character that belongs in a text: not a control character (C0, DEL or C1).
inline bool isTextCodepoint(int cp) { return cp >= 32 && cp != 127 && !(cp >= 0x80 && cp < 0xa0); }

// The UTF-8 bytes of a typed character in `out` (4 bytes of room); 0 when it is no text.
inline std::size_t typedBytes(const InputEvent& e, char* out) {
  if (e.kind != INPUT_EVENT_CHAR || !isTextCodepoint(e.codepoint)) return 0;
  return gfx::encodeUtf8(e.codepoint, out);
}

struct LineEditOptions {
  bool caretKeys = true;             // Left, Right, Home and End move the caret
  bool ctrlBackspaceClears = false;  // Ctrl+Backspace empties the text
};

enum class LineEdit { ignored, moved, changed };

// Applies one event to `text` with its caret (a byte index on a character boundary): a typed
// character is inserted at the caret when it fits whole, Backspace and Delete remove the whole
// character before or after it, the caret keys move over whole characters.
template <std::size_t N>
LineEdit applyLineEdit(FixedText<N>& text, std::size_t& caret, const InputEvent& e,
                       LineEditOptions options = {}) {
  if (caret > text.size()) caret = text.size();
  char bytes[4];
  if (std::size_t n = typedBytes(e, bytes)) {
    if (text.insert(caret, {bytes, n}) != n) return LineEdit::ignored;
    caret += n;
    return LineEdit::changed;
  }
  if (e.kind != INPUT_EVENT_KEY) return LineEdit::ignored;
  const std::string_view t = text.view();
  switch (e.key) {
    case KEY_BACKSPACE:
      if (options.ctrlBackspaceClears && ctrlHeld(e)) {
        if (text.empty()) return LineEdit::ignored;
        text.clear();
        caret = 0;
        return LineEdit::changed;
      }
      if (caret == 0) return LineEdit::ignored;
      {
        const std::size_t from = gfx::prevCharBoundary(t, caret);
        text.erase(from, caret - from);
        caret = from;
      }
      return LineEdit::changed;
    case KEY_DELETE:
      if (caret >= text.size()) return LineEdit::ignored;
      text.erase(caret, gfx::nextCharBoundary(t, caret) - caret);
      return LineEdit::changed;
    default: break;
  }
  if (!options.caretKeys) return LineEdit::ignored;
  const std::size_t before = caret;
  switch (e.key) {
    case KEY_LEFT: caret = gfx::prevCharBoundary(t, caret); break;
    case KEY_RIGHT: caret = gfx::nextCharBoundary(t, caret); break;
    case KEY_HOME: caret = 0; break;
    case KEY_END: caret = text.size(); break;
    default: return LineEdit::ignored;
  }
  return caret != before ? LineEdit::moved : LineEdit::ignored;
}

// The character boundary of `text` (drawn from x = 0 in the style) nearest to `x`: a click left
// of a character's middle lands before it, right of it after it.
std::size_t caretAtX(std::string_view text, float x, float size, const TextStyle& style);

}  // namespace orrindal::ui

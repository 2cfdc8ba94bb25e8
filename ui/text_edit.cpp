// The caret for a click (see text_edit.h).
#include "ui/text_edit.h"

namespace orrindal::ui {

std::size_t caretAtX(std::string_view text, float x, float size, const TextStyle& style) {
  if (x <= 0 || text.empty()) return 0;
  const float spacing = letterSpacing(size, style);
  float left = 0;  // where the character at `at` starts
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = gfx::nextCharBoundary(text, at);
    const float right = measureText(text.substr(0, next), size, style);
    if (x < (left + right) / 2) return at;
    left = right + spacing;
    at = next;
  }
  return text.size();
}

}  // namespace orrindal::ui

// Drawing helpers of the Editor, Talk and Recent tabs (see editor_ui.h).
#include "workspace/editor_ui.h"

namespace orrindal::ws {

void drawText(std::string_view text, float x, float y, float size, Color color) {
  if (!text.empty()) drawUiText(text, x, y, size, color);
}

float measureText(std::string_view text, float size) {
  return text.empty() ? 0 : measureUiText(text, size);
}

void drawCard(Rectangle r, Color fill, Color border) {
  // Only the shadow's visible strips (see drawCard in widgets.cpp).
  DrawRectangleRec({r.x + r.width, r.y + 4, 4, r.height}, kShadow);
  DrawRectangleRec({r.x + 4, r.y + r.height, r.width - 4, 4}, kShadow);
  DrawRectangleRec(r, fill);
  DrawRectangleLinesEx(r, 2, border);
}

}  // namespace orrindal::ws

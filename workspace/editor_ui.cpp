// Drawing helpers of the Editor, Talk and Recent tabs (see editor_ui.h).
#include "workspace/editor_ui.h"

namespace orrindal::ui {

void drawText(std::string_view text, float x, float y, float size, Color color) {
  if (!text.empty()) drawUiTextN(text, x, y, size, color);
}

float measureText(std::string_view text, float size) {
  return text.empty() ? 0 : measureUiTextN(text, size);
}

void drawCard(Rectangle r, Color fill, Color border) {
  // Only the shadow's visible strips (see drawCard in widgets.cpp).
  DrawRectangleRec({r.x + r.width, r.y + 4, 4, r.height}, kShadow);
  DrawRectangleRec({r.x + 4, r.y + r.height, r.width - 4, 4}, kShadow);
  DrawRectangleRec(r, fill);
  DrawRectangleLinesEx(r, 2, border);
}

bool mouseIn(Rectangle r) { return CheckCollisionPointRec(GetMousePosition(), r); }

bool leftClickIn(Rectangle r) { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && mouseIn(r); }

int wheelOver(Rectangle r) {
  if (!mouseIn(r)) return 0;
  float w = GetMouseWheelMove();
  return w < 0 ? -1 : w > 0 ? 1 : 0;
}

}  // namespace orrindal::ui

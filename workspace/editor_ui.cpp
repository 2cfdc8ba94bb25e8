// Drawing helpers shared by the Editor, Talk and Recent tabs (see editor_ui.h).
#include "workspace/editor_ui.h"

#include <algorithm>
#include <cstring>

namespace orrindal::ui {
namespace {

const Font* gFont = nullptr;
constexpr std::size_t kScratch = 4096;
char gScratch[kScratch + 1];

const char* stage(std::string_view text) {
  std::size_t n = std::min(text.size(), kScratch);
  std::memcpy(gScratch, text.data(), n);
  gScratch[n] = '\0';
  return gScratch;
}

Font currentFont() {
  if (gFont && IsFontValid(*gFont)) return *gFont;
  return GetFontDefault();
}

}  // namespace

void setUiFont(const Font* font) { gFont = font; }

void drawText(std::string_view text, float x, float y, float size, Color color) {
  if (text.empty()) return;
  DrawTextEx(currentFont(), stage(text), {x, y}, size, 0.5f, color);
}

float measureText(std::string_view text, float size) {
  if (text.empty()) return 0;
  return MeasureTextEx(currentFont(), stage(text), size, 0.5f).x;
}

void drawCard(Rectangle r, Color fill, Color border) {
  DrawRectangleRec({r.x + 4, r.y + 4, r.width, r.height}, kShadow);
  DrawRectangleRec(r, fill);
  DrawRectangleLinesEx(r, 2, border);
}

bool mouseIn(Rectangle r) { return CheckCollisionPointRec(GetMousePosition(), r); }

bool leftClickIn(Rectangle r) { return IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && mouseIn(r); }

bool drawFlatButton(std::string_view label, Rectangle r, Color color, bool active, bool enabled) {
  bool hover = enabled && mouseIn(r);
  Color fill;
  if (!enabled) fill = {52, 60, 72, 255};
  else if (active) fill = color;
  else if (hover) fill = {color.r, color.g, color.b, 188};
  else fill = {48, 56, 70, 255};
  int ix = static_cast<int>(r.x), iy = static_cast<int>(r.y);
  int iw = static_cast<int>(r.width), ih = static_cast<int>(r.height);
  DrawRectangle(ix + 4, iy + 4, iw, ih, kShadow);
  DrawRectangleRec(r, fill);
  DrawRectangleLinesEx(r, 2, (active || hover) ? color : kCardBorder);
  Color text = !enabled ? Color{126, 136, 149, 255} : active ? Color{16, 21, 30, 255} : kTextPrimary;
  int lw = static_cast<int>(measureText(label, 18));
  drawText(label, static_cast<float>(ix + (iw - lw) / 2), static_cast<float>(iy + 10), 18, text);
  return enabled && hover && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
}

void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float size, Color color) {
  if (width <= 0 || height <= 0 || size <= 6) return;
  int columns = std::max(18, static_cast<int>(width) / static_cast<int>(size - 6));
  int lineHeight = static_cast<int>(size) + 6;
  int lines = std::max(1, static_cast<int>(height) / lineHeight);
  std::size_t budget = std::min<std::size_t>(static_cast<std::size_t>(columns) * lines, 4095);
  char kept[4096];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < budget; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r') kept[n++] = ' ';
    else if (b >= 32) kept[n++] = static_cast<char>(b);
  }
  for (int k = 0; k < lines; ++k) {
    std::size_t start = static_cast<std::size_t>(k) * columns;
    if (start >= n) break;
    std::size_t len = std::min<std::size_t>(columns, n - start);
    drawText({kept + start, len}, x, y + static_cast<float>(k * lineHeight), size, color);
  }
}

}  // namespace orrindal::ui

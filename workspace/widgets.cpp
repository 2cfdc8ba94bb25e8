// The palette's card, the UI font and the three widgets of the workspace window.
#include "workspace/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/assets.h"

namespace orrindal {

namespace {

constexpr float kUiSpacing = 0.5f;
constexpr int kUiFontBase = 28;
constexpr std::size_t kDrawTextCap = 4096;

// A terminated copy of at most 4,096 bytes of `text` in `buf` (4,097 bytes).
const char* terminated(std::string_view text, char* buf) {
  std::size_t n = std::min(text.size(), kDrawTextCap);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return buf;
}

}  // namespace

void drawCard(Rectangle rec) {
  // The shadow at (x + 4, y + 4) shows only right of and below the opaque fill, so only those two
  // strips are drawn: the same pixels, without blending a second panel-sized rectangle each frame
  // (the software renderer pays for every covered sample).
  DrawRectangleRec({rec.x + rec.width, rec.y + 4, 4, rec.height}, kCardShadow);
  DrawRectangleRec({rec.x + 4, rec.y + rec.height, rec.width - 4, 4}, kCardShadow);
  DrawRectangleRec(rec, kCardFill);
  DrawRectangleLinesEx(rec, 2, kCardBorder);
}

UiFont& uiFont() {
  static UiFont f;
  return f;
}

void loadUiFont() {
  UiFont& uf = uiFont();
  if (uf.loaded) return;
  auto data = assets::uiFont();
  Font font = LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), kUiFontBase,
                                 nullptr, 0);
  if (!IsFontValid(font)) {
    UnloadFont(font);
    return;
  }
  SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
  uf.font = font;
  uf.loaded = true;
}

void unloadUiFont() {
  UiFont& uf = uiFont();
  if (uf.loaded) UnloadFont(uf.font);
  uf = UiFont{};
}

void drawUiText(const char* text, float x, float y, float size, Color color) {
  const UiFont& uf = uiFont();
  if (uf.loaded) {
    DrawTextEx(uf.font, text, {x, y}, size, kUiSpacing, color);
  } else {
    DrawText(text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(size), color);
  }
}

float measureUiText(const char* text, float size) {
  const UiFont& uf = uiFont();
  if (uf.loaded) return MeasureTextEx(uf.font, text, size, kUiSpacing).x;
  return static_cast<float>(MeasureText(text, static_cast<int>(size)));
}

void drawUiTextN(std::string_view text, float x, float y, float size, Color color) {
  char buf[kDrawTextCap + 1];
  drawUiText(terminated(text, buf), x, y, size, color);
}

float measureUiTextN(std::string_view text, float size) {
  char buf[kDrawTextCap + 1];
  return measureUiText(terminated(text, buf), size);
}

void TextField::assign(std::string_view s) {
  len = std::min(s.size(), kTextFieldMax);
  // An empty view may carry a null pointer, which memcpy must not be given even for no bytes.
  if (len > 0) std::memcpy(text, s.data(), static_cast<std::size_t>(len));
}

float drawTextField(const TextField& field, const char* label, float x, float y, float width,
                    int& focus, int index, bool masked) {
  drawUiText(label, x, y, 15, kTextSecondary);
  const Rectangle box{x, y + 20, width, 46};
  const Vector2 mouse = GetMousePosition();
  const bool hover = CheckCollisionPointRec(mouse, box);
  const bool focused = focus == index;
  DrawRectangleRec({x + 4, y + 24, box.width, box.height}, kCardShadow);
  DrawRectangleRec(box, focused ? kFieldFocusedFill : kFieldFill);
  DrawRectangleLinesEx(box, 2, (focused || hover) ? kAccent : kCardBorder);

  char shown[kTextFieldCap + 1];
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(field.len), kTextFieldCap);
  if (masked) {
    std::memset(shown, '*', n);
  } else {
    std::memcpy(shown, field.text, n);
  }
  shown[n] = '\0';
  if (n > 0) {
    drawUiText(shown, x + 12, y + 32, 18, kTextPrimary);
  } else {
    drawUiText("Type here", x + 12, y + 32, 18, kPlaceholder);
  }
  if (focused) {
    float textWidth = n > 0 ? measureUiText(shown, 18) : 0.0f;
    double t = GetTime();
    double phase = t - std::floor(t);  // also right for a negative clock
    if (phase < 0.55) DrawRectangleRec({x + 12 + textWidth, y + 30, 2, 26}, kAccent);
  }
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hover) focus = index;
  return y + 80;
}

bool drawFlatButton(const char* label, Rectangle rec, Color color, bool active, bool enabled) {
  const bool hover = enabled && CheckCollisionPointRec(GetMousePosition(), rec);
  Color fill;
  if (!enabled) {
    fill = kButtonDisabled;
  } else if (active) {
    fill = color;
  } else if (hover) {
    fill = {color.r, color.g, color.b, 188};
  } else {
    fill = kButtonIdle;
  }
  const int ix = static_cast<int>(rec.x), iy = static_cast<int>(rec.y);
  const int iw = static_cast<int>(rec.width), ih = static_cast<int>(rec.height);
  DrawRectangle(ix + 4, iy + 4, iw, ih, kCardShadow);
  DrawRectangleRec(rec, fill);
  DrawRectangleLinesEx(rec, 2, (active || hover) ? color : kCardBorder);
  const int labelWidth = static_cast<int>(measureUiText(label, 18));
  const Color labelColor = !enabled ? kButtonLabelDisabled : active ? kButtonLabelActive : kTextPrimary;
  drawUiText(label, static_cast<float>(ix + (iw - labelWidth) / 2), static_cast<float>(iy + 10), 18,
             labelColor);
  return enabled && hover && IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
}

void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float fontSize, Color color) {
  if (width <= 0 || height <= 0) return;
  const int columns = std::max(18, static_cast<int>(width) / (static_cast<int>(fontSize) - 6));
  const int lineHeight = static_cast<int>(fontSize) + 6;
  const int lines = std::max(1, static_cast<int>(height) / lineHeight);
  const std::size_t budget =
      std::min<std::size_t>(static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines),
                            kDrawTextCap - 1);
  char kept[kDrawTextCap];
  std::size_t keptLen = 0;
  for (std::size_t i = 0; i < text.size() && keptLen < budget; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r') {
      kept[keptLen++] = ' ';
    } else if (b >= 32) {
      kept[keptLen++] = static_cast<char>(b);
    }
  }
  char line[kDrawTextCap + 1];
  for (int k = 0; k < lines; ++k) {
    std::size_t start = static_cast<std::size_t>(k) * static_cast<std::size_t>(columns);
    if (start >= keptLen) break;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(columns), keptLen - start);
    std::memcpy(line, kept + start, n);
    line[n] = '\0';
    drawUiText(line, x, y + static_cast<float>(k * lineHeight), fontSize, color);
  }
}

}  // namespace orrindal

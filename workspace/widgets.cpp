// The palette's card, the UI font and the three widgets of the workspace window over the kit.
#include "workspace/widgets.h"

#include <algorithm>

#include "ui/font_cache.h"
#include "ui/text_fit.h"

namespace orrindal {

namespace {
constexpr std::size_t kWrapCap = 4095;  // bytes of a wrapped block at most
}  // namespace

const ui::ButtonStyle kFlatButtonStyle{
    .text = kUiText,
    .labelSize = 18,
    .labelTop = 10,
    .shadow = kCardShadow,
    .shadowOffset = 4,
    .border = 2,
    .idleFill = kButtonIdle,
    .disabledFill = kButtonDisabled,
    .hoverAlpha = 188,
    .idleBorder = kCardBorder,
    .accentBorder = true,
    .label = kTextPrimary,
    .activeLabel = kButtonLabelActive,
    .disabledLabel = kButtonLabelDisabled,
};

const ui::TextBoxStyle kTextFieldStyle{
    .text = kUiText,
    .labelSize = 15,
    .labelColor = kTextSecondary,
    .labelOffset = {0, -20},
    .shadow = kCardShadow,
    .shadowOffset = {4, 4},
    .fill = kFieldFill,
    .focusedFill = kFieldFocusedFill,
    .border = 2,
    .idleBorder = kCardBorder,
    .hoverBorder = kAccent,
    .focusedBorder = kAccent,
    .textInset = {12, 12},
    .textSize = 18,
    .textColor = kTextPrimary,
    .placeholderSize = 18,
    .placeholderColor = kPlaceholder,
    .caret = true,
    .caretColor = kAccent,
    .caretTop = 10,
    .caretHeight = 26,
};

void drawCard(Rectangle rec) {
  // The shadow at (x + 4, y + 4) shows only right of and below the opaque fill, so only those two
  // strips are drawn: the same pixels, without blending a second panel-sized rectangle each frame
  // (the software renderer pays for every covered sample).
  DrawRectangleRec({rec.x + rec.width, rec.y + 4, 4, rec.height}, kCardShadow);
  DrawRectangleRec({rec.x + 4, rec.y + rec.height, rec.width - 4, 4}, kCardShadow);
  DrawRectangleRec(rec, kCardFill);
  DrawRectangleLinesEx(rec, 2, kCardBorder);
}

void loadUiFont() { ui::loadFont(kUiText); }

void unloadUiFont() { ui::releaseFonts(); }

void drawUiText(std::string_view text, float x, float y, float size, Color color) {
  ui::drawText(text, x, y, size, color, kUiText);
}

float measureUiText(std::string_view text, float size) { return ui::measureText(text, size, kUiText); }

float drawTextField(const TextField& field, std::string_view label, float x, float y, float width,
                    int& focus, int index, bool masked) {
  const bool focused = focus == index;
  if (ui::drawTextBox({x, y + 20, width, 46}, label, field.view(), "Type here", focused,
                      field.view().size(), kTextFieldStyle, masked)) {
    focus = index;
  }
  return y + 80;
}

bool drawFlatButton(std::string_view label, Rectangle rec, Color color, bool active, bool enabled) {
  return ui::drawButton(label, rec, color, active, enabled, kFlatButtonStyle);
}

void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float fontSize, Color color) {
  if (width <= 0 || height <= 0) return;
  const int columns = std::max(18, static_cast<int>(width) / (static_cast<int>(fontSize) - 6));
  const int lineHeight = static_cast<int>(fontSize) + 6;
  const int lines = std::max(1, static_cast<int>(height) / lineHeight);
  const std::size_t budget = std::min<std::size_t>(
      static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines), kWrapCap);
  char kept[kWrapCap];
  const std::size_t n = ui::flattenText(text, kept, budget);
  ui::drawByteLines({kept, n}, x, y, static_cast<std::size_t>(columns),
                    static_cast<std::size_t>(columns), lines, static_cast<float>(lineHeight),
                    fontSize, color, kUiText);
}

}  // namespace orrindal

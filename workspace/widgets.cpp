// The palette's card, the UI font and the three widgets of the workspace window over the kit.
#include "workspace/widgets.h"

#include <algorithm>
#include <cmath>

#include "gfx/utf8.h"
#include "ui/font_cache.h"
#include "ui/text_edit.h"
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

void drawCard(Rectangle rec, Color fill, Color border) {
  // The shadow at (x + 4, y + 4) shows only right of and below the opaque fill, so only those two
  // strips are drawn: the same pixels, without blending a second panel-sized rectangle each frame
  // (the software renderer pays for every covered sample).
  DrawRectangleRec({rec.x + rec.width, rec.y + 4, 4, rec.height}, kCardShadow);
  DrawRectangleRec({rec.x + 4, rec.y + rec.height, rec.width - 4, 4}, kCardShadow);
  DrawRectangleRec(rec, fill);
  DrawRectangleLinesEx(rec, 2, border);
}

void loadUiFont() { ui::loadFont(kUiText); }

void unloadUiFont() { ui::releaseFonts(); }

void drawUiText(std::string_view text, float x, float y, float size, Color color) {
  ui::drawText(text, x, y, size, color, kUiText);
}

float measureUiText(std::string_view text, float size) {
  return ui::measureText(text, size, kUiText);
}

float drawFittedUiText(std::string_view text, float x, float y, float maxWidth, float size,
                       Color color) {
  return ui::drawFittedText(text, x, y, maxWidth, size, color, kUiText);
}

int drawWrappedUiText(std::string_view text, float x, float y, float maxWidth, int maxLines,
                      float lineStep, float size, Color color) {
  return ui::drawWrappedLines(text, x, y, maxWidth, maxLines, lineStep, size, color, kUiText);
}

Rectangle uiGlyphBox(std::string_view glyph, float size) {
  // The built-in font stands in by DrawText's rules: whole sizes, at least 10.
  const Font* loaded = ui::loadedFont(kUiText);
  const Font font = loaded ? *loaded : GetFontDefault();
  const float drawn = loaded ? size : std::max(10.0f, std::floor(size));
  if (glyph.empty() || font.glyphs == nullptr || font.recs == nullptr || font.baseSize <= 0) {
    return {};
  }
  int bytes = 0;
  const int index = GetGlyphIndex(font, gfx::decodeUtf8(glyph, 0, &bytes));
  const float scale = drawn / static_cast<float>(font.baseSize);
  const GlyphInfo& g = font.glyphs[index];
  const Rectangle& r = font.recs[index];
  return {static_cast<float>(g.offsetX) * scale, static_cast<float>(g.offsetY) * scale,
          r.width * scale, r.height * scale};
}

void drawUiGlyphCentred(std::string_view glyph, Rectangle box, float size, Color color) {
  const Rectangle ink = uiGlyphBox(glyph, size);
  // Whole pixels, so the glyph is not blurred across a pixel's edge.
  const float x = std::round(box.x + (box.width - ink.width) / 2 - ink.x);
  const float y = std::round(box.y + (box.height - ink.height) / 2 - ink.y);
  drawUiText(glyph, x, y, size, color);
}

ui::ScrollView openPanelScroll(ui::ScrollRegion& region, Rectangle panel, float contentHeight) {
  constexpr Color kThumb{148, 160, 178, 150};
  // Inside the card's 2-pixel border.
  const Rectangle inner{panel.x + 2, panel.y + 2, panel.width - 4, panel.height - 4};
  return ui::ScrollView(region, panel, contentHeight, inner, kThumb);
}

float drawTextField(TextField& field, std::string_view label, float x, float y, float width,
                    int& focus, int index, bool masked) {
  const bool focused = focus == index;
  const std::string_view text = field.view();
  // Where the box's text starts on screen in this frame: a click maps from there.
  const std::size_t first =
      ui::textBoxFirstShown(width, text, focused, field.caret, kTextFieldStyle, masked);
  if (ui::drawTextBox({x, y + 20, width, 46}, label, text, "Type here", focused, field.caret,
                      kTextFieldStyle, masked)) {
    focus = index;
    // Masked text shows one "*" per byte: the byte under the click, back to its character.
    const float at = ui::clickPoint().x - (x + kTextFieldStyle.textInset.x);
    const std::size_t caret =
        first +
        (masked
             ? static_cast<std::size_t>(std::max(0.0f, at / std::max(1.0f, measureUiText("*", 18))))
             : ui::caretAtX(text.substr(first), at, 18, kUiText));
    field.caret = gfx::charBoundaryAtOrBefore(text, std::min(caret, text.size()));
  }
  return y + 80;
}

bool drawFlatButton(std::string_view label, Rectangle rec, Color color, bool active, bool enabled) {
  return ui::drawButton(label, rec, color, active, enabled, kFlatButtonStyle);
}

void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float fontSize, Color color) {
  if (width <= 0 || height <= 0) return;
  const int lineHeight = static_cast<int>(fontSize) + 6;
  const int lines = std::max(1, static_cast<int>(height) / lineHeight);
  // Flattened first: line breaks show as blanks, so one box never holds a ragged paragraph.
  char kept[kWrapCap];
  const std::size_t n = ui::flattenText(text, kept, kWrapCap);
  ui::drawWrappedLines({kept, n}, x, y, width, lines, static_cast<float>(lineHeight), fontSize,
                       color, kUiText);
}

}  // namespace orrindal

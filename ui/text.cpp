// Drawing and measuring text in a style (see text.h).
#include "ui/text.h"

#include "gfx/gfx_ext.h"
#include "ui/font_cache.h"

namespace orrindal::ui {

void drawText(std::string_view text, float x, float y, float size, Color color,
              const TextStyle& style) {
  // With the style's font loaded, the float position, the size and the style's spacing are used as
  // given; otherwise the built-in font gets whole pixels, truncated toward zero.
  if (const Font* font = loadedFont(style)) {
    DrawTextView(*font, text, {x, y}, size, style.spacing, color);
  } else {
    DrawTextDefaultView(text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(size),
                        color);
  }
}

float measureText(std::string_view text, float size, const TextStyle& style) {
  if (const Font* font = loadedFont(style)) {
    return MeasureTextView(*font, text, size, style.spacing).x;
  }
  return static_cast<float>(MeasureTextDefaultView(text, static_cast<int>(size)));
}

float letterSpacing(float size, const TextStyle& style) {
  if (loadedFont(style) != nullptr) return style.spacing;
  // The built-in font's spacing is the whole size divided by 10, with sizes below 10 counted as
  // 10: size 32 gives 3, size 8 gives 1.
  const int whole = static_cast<int>(size);
  return static_cast<float>((whole < 10 ? 10 : whole) / 10);
}

}  // namespace orrindal::ui

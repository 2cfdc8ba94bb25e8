// Text of every window: a style value names the font (the carried font at an atlas size and
// glyph set, or the built-in font) and the letter spacing; drawing and measuring work straight on
// byte views, with no copy and no allocation per call. Until the style's font is loaded in the
// open window (ui/font_cache.h), or when it cannot load, the built-in font stands in by
// DrawText's rules (whole-pixel position and size, sizes below 10 drawn at 10). A character that
// the font has no glyph for draws as one "?".
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/raylib.h"

namespace orrindal::ui {

// The characters a font atlas holds.
enum class GlyphSet : std::uint8_t {
  ascii,  // the 95 printable ASCII characters
  // ASCII, the Latin-1 Supplement, Latin Extended-A, General Punctuation and the euro sign, as
  // far as the font has them (the windows' text: accented letters, dashes, quotes, ellipsis)
  latin,
};

struct TextStyle {
  int atlasSize = 0;  // pixel size of the carried font's atlas; 0: the built-in font only
  float spacing = 0;  // pixels between characters with the carried font
  GlyphSet glyphs = GlyphSet::latin;
};

// Draws `text` (UTF-8) with its top left at (x, y), `size` pixels high.
void drawText(std::string_view text, float x, float y, float size, Color color,
              const TextStyle& style);
// The width `text` takes when drawn so.
float measureText(std::string_view text, float size, const TextStyle& style);
// The pixels between two characters drawn so (the built-in font's spacing grows with the size).
float letterSpacing(float size, const TextStyle& style);

}  // namespace orrindal::ui

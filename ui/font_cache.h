// The one font cache of the windows: the carried UI font (Space Grotesk Light) rasterised once
// per atlas size and glyph set for the open window, owned here and unloaded when the window's
// owner releases the cache (before CloseWindow) or, at the latest, when another window opens.
// Everything runs on the thread that opened the window.
#pragma once

#include <utility>

#include "gfx/raylib.h"
#include "ui/text.h"

namespace orrindal::ui {

// Owns one font atlas (UnloadFont runs when it goes, which must happen while its window is
// open); move-only. An empty handle holds an invalid font.
class UniqueFont {
 public:
  UniqueFont() = default;
  explicit UniqueFont(Font font) : font_(font) {}
  UniqueFont(UniqueFont&& o) noexcept : font_(std::exchange(o.font_, Font{})) {}
  UniqueFont& operator=(UniqueFont&& o) noexcept;
  UniqueFont(const UniqueFont&) = delete;
  UniqueFont& operator=(const UniqueFont&) = delete;
  ~UniqueFont();

  // The atlas, for drawing and measuring; it stays owned by the handle.
  const Font& get() const { return font_; }
  bool valid() const { return IsFontValid(font_); }
  // Frees the glyph tables of an atlas whose window has closed (its texture went with it).
  void abandon();

 private:
  Font font_{};
};

// The carried font rasterised at `size` pixels for `glyphs`, filtered bilinearly; needs an open
// window. An empty handle when it cannot load.
UniqueFont loadCarriedFont(int size, GlyphSet glyphs);

// Loads the style's font into the cache for the open window unless it is there or failed
// before; true when it is loaded. A style of the built-in font loads nothing (false).
bool loadFont(const TextStyle& style);
// The style's font when loaded for the open window, else nullptr (the caller draws with the
// built-in font).
const Font* loadedFont(const TextStyle& style);
// Unloads every cached font; call while the window is still open, before CloseWindow.
void releaseFonts();

}  // namespace orrindal::ui

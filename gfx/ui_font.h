// The fonts the program carries, loaded into an owned atlas: every window that draws text (the
// recording windows, the workspace, the Player tab) loads its font here and the atlas is
// unloaded when the handle goes, which must happen while the window is still open.
#pragma once

#include <utility>

#include "gfx/raylib.h"

namespace orrindal::gfx {

// Owns one font atlas (UnloadFont runs when it goes); move-only. An empty handle holds an
// invalid font.
class UniqueFont {
 public:
  UniqueFont() = default;
  explicit UniqueFont(Font font) : font_(font) {}
  UniqueFont(UniqueFont&& o) noexcept : font_(std::exchange(o.font_, Font{})) {}
  UniqueFont& operator=(UniqueFont&& o) noexcept;
  UniqueFont(const UniqueFont&) = delete;
  UniqueFont& operator=(const UniqueFont&) = delete;
  ~UniqueFont();

  // The atlas, for DrawTextEx and MeasureTextEx; it stays owned by the handle.
  const Font& get() const { return font_; }
  bool valid() const { return IsFontValid(font_); }

 private:
  Font font_{};
};

// The carried UI font (Space Grotesk Light) rasterised at `size` pixels with bilinear
// filtering; needs an open window. An empty handle when it cannot load: callers fall back to
// the default font.
UniqueFont LoadUiFont(int size);

}  // namespace orrindal::gfx

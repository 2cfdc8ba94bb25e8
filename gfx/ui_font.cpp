// The owned font handle and the loader of the carried UI font.
#include "gfx/ui_font.h"

#include "assets/assets.h"

namespace orrindal::gfx {

UniqueFont& UniqueFont::operator=(UniqueFont&& o) noexcept {
  if (this != &o) {
    if (valid()) UnloadFont(font_);
    font_ = std::exchange(o.font_, Font{});
  }
  return *this;
}

UniqueFont::~UniqueFont() {
  if (valid()) UnloadFont(font_);
}

UniqueFont LoadUiFont(int size) {
  auto data = assets::uiFont();
  Font font =
      LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), size, nullptr, 0);
  if (!IsFontValid(font)) {
    UnloadFont(font);
    return {};
  }
  SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
  return UniqueFont(font);
}

}  // namespace orrindal::gfx

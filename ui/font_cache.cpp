// The owned font handle, the carried font's loader and the per-window cache.
#include "ui/font_cache.h"

#include <cstdlib>
#include <vector>

#include "assets/assets.h"
#include "gfx/gfx_ext.h"

namespace orrindal::ui {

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

void UniqueFont::abandon() {
  // The tables are malloc'ed by the drawing layer (see Font); the texture id may already name
  // another window's texture, so it is not handed to UnloadFont.
  std::free(font_.recs);
  std::free(font_.glyphs);
  font_ = Font{};
}

UniqueFont loadCarriedFont(int size, GlyphSet glyphs) {
  auto data = assets::uiFont();
  std::vector<int> codepoints;  // empty: the loader's printable ASCII
  if (glyphs == GlyphSet::latin) {
    codepoints =
        FontCodepointsPresent(data.data(), static_cast<int>(data.size()), TextCodepoints());
  }
  Font font = LoadFontFromMemory(".ttf", data.data(), static_cast<int>(data.size()), size,
                                 codepoints.empty() ? nullptr : codepoints.data(),
                                 static_cast<int>(codepoints.size()));
  if (!IsFontValid(font)) {
    UnloadFont(font);
    return {};
  }
  SetTextureFilter(font.texture, TEXTURE_FILTER_BILINEAR);
  return UniqueFont(font);
}

namespace {

struct Entry {
  int size;
  GlyphSet glyphs;
  UniqueFont font;  // empty after a failed load, which is not tried again in this window
};

struct Cache {
  unsigned long window = 0;  // GetWindowSerial() of the window the entries belong to
  std::vector<Entry> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

// The cache of the open window: entries of a window that has gone are dropped first.
Cache& current() {
  Cache& c = cache();
  const unsigned long window = GetWindowSerial();
  if (c.window != window) {
    for (Entry& e : c.entries) e.font.abandon();
    c.entries.clear();
    c.window = window;
  }
  return c;
}

Entry* find(Cache& c, const TextStyle& style) {
  for (Entry& e : c.entries) {
    if (e.size == style.atlasSize && e.glyphs == style.glyphs) return &e;
  }
  return nullptr;
}

}  // namespace

bool loadFont(const TextStyle& style) {
  if (style.atlasSize <= 0 || !IsWindowReady()) return false;
  Cache& c = current();
  if (Entry* e = find(c, style)) return e->font.valid();
  c.entries.push_back(
      {style.atlasSize, style.glyphs, loadCarriedFont(style.atlasSize, style.glyphs)});
  return c.entries.back().font.valid();
}

const Font* loadedFont(const TextStyle& style) {
  if (style.atlasSize <= 0) return nullptr;
  Cache& c = cache();
  if (c.entries.empty() || c.window != GetWindowSerial()) return nullptr;
  Entry* e = find(c, style);
  return e != nullptr && e->font.valid() ? &e->font.get() : nullptr;
}

void releaseFonts() {
  Cache& c = current();
  c.entries.clear();
}

}  // namespace orrindal::ui

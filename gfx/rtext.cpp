// Text: TrueType fonts rasterised by stb_truetype into one padded atlas, the built-in pixel
// font, UTF-8 decoding, and drawing and measuring with raylib's metrics (pen advance, spacing
// between characters, "\n" moving down fontSize + 2 pixels, "?" for codepoints without a glyph).
#include <stb/stb_truetype.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wchar-subscripts"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "gfx/core.h"
#include "gfx/gfx_ext.h"
#include "gfx/utf8.h"

namespace orrindal::gfx::detail {
namespace {

// The padding is added around every glyph cell by packAtlas and read back through
// Font.glyphPadding when drawing.
constexpr int kTtfPadding = 4;        // blank pixels kept around every glyph of a TrueType atlas
constexpr int kDefaultFontSize = 10;  // base size of the built-in font
constexpr int kTextLineSpacing = 2;   // extra pixels between lines

bool isDefaultAscii(const Font& font) {
  // The check matches a font whose glyphs 0 and 94 are space and '~'. Only those two are tested,
  // and GetGlyphIndex then indexes printable ASCII directly.
  return font.glyphCount >= 95 && font.glyphs[0].value == 32 && font.glyphs[94].value == 126;
}

// The alpha bytes are row-major, width × height. A glyph with no bitmap keeps both sizes at 0 and
// takes no atlas pixels.
struct GlyphBitmap {
  int width = 0, height = 0;
  std::vector<unsigned char> alpha;
};

// Packs glyph bitmaps row by row into a white RGBA atlas whose alpha is the coverage; fills
// `recs` with each glyph's place (padding excluded). Returns the atlas size through w/h.
std::vector<unsigned char> packAtlas(const std::vector<GlyphBitmap>& glyphs, int padding,
                                     Rectangle* recs, int& atlasW, int& atlasH) {
  // area sums the padded cells. The width starts at 64 and doubles while a square of it holds less
  // than 1.3 × area, up to 8192. Ninety-five 12×12 cells give 13680 × 1.3 ≈ 17784, so the width is
  // 256.
  long area = 0;
  for (const auto& g : glyphs)
    area += static_cast<long>(g.width + 2 * padding) * (g.height + 2 * padding);
  atlasW = 64;
  while (static_cast<long>(atlasW) * atlasW < area * 13 / 10 && atlasW < 8192) atlasW *= 2;
  int x = 0, y = 0, rowH = 0;
  std::vector<std::pair<int, int>> at(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    int w = glyphs[i].width + 2 * padding, h = glyphs[i].height + 2 * padding;
    // Shelf packing places cells left to right and starts a new row when the next cell would cross
    // the width. Each row is as tall as its tallest cell.
    if (x + w > atlasW) {
      x = 0;
      y += rowH;
      rowH = 0;
    }
    at[i] = {x, y};
    x += w;
    rowH = std::max(rowH, h);
  }
  // The height is the smallest power of two covering the last row.
  atlasH = 1;
  while (atlasH < y + rowH) atlasH *= 2;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(atlasW) * atlasH * 4, 0);
  // Every texel is white, and only alpha carries coverage, so the drawing tint supplies the
  // colour.
  for (std::size_t p = 0; p < rgba.size(); p += 4) rgba[p] = rgba[p + 1] = rgba[p + 2] = 255;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const auto& g = glyphs[i];
    // The bitmap goes inside its padded cell, and recs gets the unpadded place. recs needs an
    // entry for every bitmap.
    int gx = at[i].first + padding, gy = at[i].second + padding;
    for (int row = 0; row < g.height; ++row) {
      for (int col = 0; col < g.width; ++col) {
        rgba[(static_cast<std::size_t>(gy + row) * atlasW + gx + col) * 4 + 3] =
            g.alpha[static_cast<std::size_t>(row) * g.width + col];
      }
    }
    recs[i] = {static_cast<float>(gx), static_cast<float>(gy), static_cast<float>(g.width),
               static_cast<float>(g.height)};
  }
  return rgba;
}

struct QuadBounds {
  float x0, y0, x1, y1;
};

// The box around quad `q` of stb_easy_font's vertex buffer (4 vertices of 16 bytes each: x, y, z
// and a colour).
QuadBounds quadBounds(const char* vbuf, int q) {
  // Each quad takes 64 bytes. The box is the minimum and maximum over all four vertices, so vertex
  // order does not matter.
  const float* v = reinterpret_cast<const float*>(vbuf + q * 64);
  QuadBounds b{v[0], v[1], v[0], v[1]};
  for (int k = 1; k < 4; ++k) {
    const float* p = reinterpret_cast<const float*>(vbuf + q * 64 + k * 16);
    b.x0 = std::min(b.x0, p[0]);
    b.x1 = std::max(b.x1, p[0]);
    b.y0 = std::min(b.y0, p[1]);
    b.y1 = std::max(b.y1, p[1]);
  }
  return b;
}

// The glyph `index` drawn at `scale` into `b`; `ox` and `oy` get its offset from the pen.
void rasteriseGlyph(const stbtt_fontinfo& info, float scale, int index, GlyphBitmap& b, int& ox,
                    int& oy) {
  int w = 0, h = 0;
  unsigned char* px = stbtt_GetGlyphBitmap(&info, scale, scale, index, &w, &h, &ox, &oy);
  // When stb returns no bitmap, as for a blank glyph, b keeps whatever sizes it had.
  if (!px) return;
  b.width = w;
  b.height = h;
  // stb's buffer is copied and then released, so the bitmap owns its pixels.
  b.alpha.assign(px, px + static_cast<std::size_t>(w) * h);
  stbtt_FreeBitmap(px, nullptr);
}

}  // namespace

// The carried font's glyphs beyond ASCII (TextCodepoints) at the built-in font's size, appended
// to `bitmaps` and `glyphs` from index `first`; returns how many there are.
static int rasteriseExtraGlyphs(const std::vector<int>& codepoints,
                                std::vector<GlyphBitmap>& bitmaps, GlyphInfo* glyphs, int first) {
  auto data = assets::uiFont();
  stbtt_fontinfo info;
  int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  // Unreadable font data adds no glyphs. The caller then trims bitmaps to the glyphs actually
  // added.
  if (offset < 0 || !stbtt_InitFont(&info, data.data(), offset)) return 0;
  const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(kDefaultFontSize));
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  int n = 0;
  for (int cp : codepoints) {
    const int index = stbtt_FindGlyphIndex(&info, cp);
    int adv = 0;
    stbtt_GetGlyphHMetrics(&info, index, &adv, nullptr);
    // bitmaps and glyphs need room for first + codepoints.size() entries.
    GlyphBitmap& b = bitmaps[static_cast<std::size_t>(first + n)];
    GlyphInfo& g = glyphs[first + n];
    g.value = cp;
    // The rounded advance is at least 1, so drawing and measuring use it instead of the rectangle
    // width they use for a zero advance.
    g.advanceX = std::max(1, static_cast<int>(std::lround(static_cast<float>(adv) * scale)));
    int ox = 0, oy = 0;
    rasteriseGlyph(info, scale, index, b, ox, oy);
    g.offsetX = ox;
    // The scaled ascent moves the offset from the baseline to the top of the line, like the
    // built-in glyphs that start at row 0. A scaled ascent of 8 and oy = -7 give offsetY 1.
    g.offsetY = oy + static_cast<int>(std::lround(static_cast<float>(ascent) * scale));
    ++n;
  }
  return n;
}

// The built-in font: stb's public-domain segment font rasterised once into 10-pixel cells, for
// printable ASCII. Like raylib's own it has no pen advances there (the glyph's width is its
// advance) and is drawn with a spacing of one pixel per 10 pixels of size. The characters beyond
// ASCII that the windows show (accented letters, dashes, quotes, the ellipsis, the euro) come
// from the carried font at the same size, with their own advances.
void loadDefaultFont() {
  Core& c = core();
  // A non-zero texture id means the font is already loaded, so a second call does nothing.
  if (c.defaultFont.texture.id != 0) return;
  constexpr int ascii = 95;
  std::vector<int> extra;
  {
    auto data = assets::uiFont();
    auto all = TextCodepoints();
    // extra keeps, in order, the codepoints after printable ASCII that the carried font has.
    auto present =
        FontCodepointsPresent(data.data(), static_cast<int>(data.size()), all.subspan(ascii));
    extra.assign(present.begin(), present.end());
  }
  const int count = ascii + static_cast<int>(extra.size());
  std::vector<GlyphBitmap> bitmaps(static_cast<std::size_t>(count));
  auto* glyphs =
      static_cast<GlyphInfo*>(std::calloc(static_cast<std::size_t>(count), sizeof(GlyphInfo)));
  auto* recs =
      static_cast<Rectangle*>(std::calloc(static_cast<std::size_t>(count), sizeof(Rectangle)));
  if (!glyphs || !recs) {
    std::free(glyphs);
    std::free(recs);
    return;
  }
  // The static vertex buffer holds 200 quads of 64 bytes and is reused for each character.
  static char vbuf[64 * 200];
  for (int i = 0; i < ascii; ++i) {
    char s[2] = {static_cast<char>(32 + i), 0};
    // The advance is the low four bits of stb_easy_font_charinfo's advance field.
    int advance = stb_easy_font_charinfo[i].advance & 15;
    int quads = stb_easy_font_print(0, 0, s, nullptr, vbuf, sizeof vbuf);
    GlyphBitmap& g = bitmaps[static_cast<std::size_t>(i)];
    // A cell is one pixel narrower than the advance (at least 1) and is widened to the rightmost
    // quad edge. Every glyph is 10 rows tall.
    g.width = std::max(advance - 1, 1);
    g.height = kDefaultFontSize;
    for (int q = 0; q < quads; ++q)
      g.width = std::max(g.width, static_cast<int>(quadBounds(vbuf, q).x1));
    g.alpha.assign(static_cast<std::size_t>(g.width) * g.height, 0);
    // Quads never reach past the cell; clip defensively all the same.
    for (int q = 0; q < quads; ++q) {
      const QuadBounds b = quadBounds(vbuf, q);
      for (int y = std::max(0, static_cast<int>(b.y0));
           y < std::min(g.height, static_cast<int>(b.y1)); ++y)
        for (int x = std::max(0, static_cast<int>(b.x0));
             x < std::min(g.width, static_cast<int>(b.x1)); ++x)
          g.alpha[static_cast<std::size_t>(y) * g.width + x] = 255;
    }
    // Zero offsets and a zero advance make drawing and measuring use the cell width as the
    // advance.
    glyphs[i] = {32 + i, 0, 0, 0, {nullptr, 0, 0, 0, 0}};
  }
  const int extras = rasteriseExtraGlyphs(extra, bitmaps, glyphs, ascii);
  const int loaded = ascii + extras;
  // Trimming to the glyphs actually loaded keeps packAtlas from filling recs past them. The glyphs
  // and recs arrays keep their calloc'd size, but glyphCount is loaded.
  bitmaps.resize(static_cast<std::size_t>(loaded));
  int aw = 0, ah = 0;
  // The atlas has a one-pixel border around cells, but the font's glyphPadding (third member) is
  // 0, so drawing samples only the glyph rectangle.
  auto rgba = packAtlas(bitmaps, 1, recs, aw, ah);
  // Without a platform the texture id stays 0. The font then fails the draw and measure checks,
  // and a later call loads again.
  unsigned id = c.platform ? c.platform->createTexture(rgba.data(), aw, ah) : 0;
  c.defaultFont = {kDefaultFontSize,
                   loaded,
                   0,
                   {id, aw, ah, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
                   recs,
                   glyphs};
}

void unloadDefaultFont() {
  Core& c = core();
  if (c.defaultFont.texture.id != 0 && c.platform)
    c.platform->deleteTexture(c.defaultFont.texture.id);
  std::free(c.defaultFont.recs);
  std::free(c.defaultFont.glyphs);
  // Resetting to an empty Font lets loadDefaultFont build it again.
  c.defaultFont = Font{};
}

static void drawCodepoint(const Font& font, int index, Vector2 pos, float fontSize, Color tint) {
  // With the built-in font (baseSize 10) drawn at 20, scale is 2, and offsets and cell sizes
  // double.
  float scale = fontSize / static_cast<float>(font.baseSize);
  const GlyphInfo& g = font.glyphs[index];
  const Rectangle& r = font.recs[index];
  float pad = static_cast<float>(font.glyphPadding);
  // Source and destination both grow by glyphPadding on every side, and the destination grows by
  // the scaled amount, so the glyph keeps its proportions.
  Rectangle dst{pos.x + g.offsetX * scale - pad * scale, pos.y + g.offsetY * scale - pad * scale,
                (r.width + 2 * pad) * scale, (r.height + 2 * pad) * scale};
  Rectangle src{r.x - pad, r.y - pad, r.width + 2 * pad, r.height + 2 * pad};
  drawTextureUntraced(font.texture, src, dst, {0, 0}, 0, tint);
}

void drawTextUntraced(Font font, std::string_view text, Vector2 position, float fontSize,
                      float spacing, Color tint) {
  // An unloaded font or a non-positive base size draws nothing.
  if (font.texture.id == 0 || font.glyphs == nullptr || font.baseSize <= 0) return;
  float scale = fontSize / static_cast<float>(font.baseSize);
  float offX = 0, offY = 0;
  for (std::size_t i = 0; i < text.size();) {
    int n = 0;
    int cp = decodeUtf8(text, i, &n);
    int index = GetGlyphIndex(font, cp);
    if (cp == '\n') {
      offY += fontSize + kTextLineSpacing;
      offX = 0;
    } else {
      // Spaces and tabs are not drawn but still advance the pen.
      if (cp != ' ' && cp != '\t') {
        drawCodepoint(font, index, {position.x + offX, position.y + offY}, fontSize, tint);
      }
      const GlyphInfo& g = font.glyphs[index];
      // The advance is advanceX, or the cell width when advanceX is 0, scaled. spacing is added
      // after every character, the last included.
      offX += (g.advanceX == 0 ? font.recs[index].width : static_cast<float>(g.advanceX)) * scale +
              spacing;
    }
    i += static_cast<std::size_t>(n);
  }
}

}  // namespace orrindal::gfx::detail

using namespace orrindal::gfx::detail;
using orrindal::gfx::decodeUtf8;

// With "é" and its terminator, byte 1 is not the end, so avail becomes 2. Byte 2 is '\0', which
// stops it. An empty text gives avail 1, covering the terminator only.
int GetCodepointNext(const char* text, int* codepointSize) {
  // A terminated text: the bytes after a lead byte are read only while they are not the end.
  std::size_t avail = 1;
  while (avail < 4 && text[avail - 1] != '\0' && text[avail] != '\0') ++avail;
  return orrindal::gfx::decodeUtf8({text, avail}, 0, codepointSize);
}

int GetGlyphIndex(Font font, int codepoint) {
  // An empty font maps every codepoint to 0.
  if (font.glyphs == nullptr || font.glyphCount <= 0) return 0;
  if (isDefaultAscii(font)) {
    // Printable ASCII sits at its own place; other codepoints follow it, if the font has any.
    if (codepoint >= 32 && codepoint <= 126) return codepoint - 32;
    // '?' - 32 is index 31, the fallback for codepoints outside printable ASCII.
    if (font.glyphCount == 95) return '?' - 32;
    // Glyphs after the first 95 are searched linearly, in load order.
    for (int i = 95; i < font.glyphCount; ++i) {
      if (font.glyphs[i].value == codepoint) return i;
    }
    return '?' - 32;
  }
  // For other fonts the fallback is the last '?' seen before a match. When the codepoint is absent
  // it is the last '?' in the font, or 0 if there is none.
  int fallback = 0;
  for (int i = 0; i < font.glyphCount; ++i) {
    if (font.glyphs[i].value == '?') fallback = i;
    if (font.glyphs[i].value == codepoint) return i;
  }
  return fallback;
}

Font GetFontDefault() { return core().defaultFont; }

std::span<const int> TextCodepoints() {
  // The list is built once on first call, and the returned span refers to it for the rest of the
  // run. It holds printable ASCII (95), then U+00A0–U+017F (224), U+2000–U+206F (112), and the
  // euro sign, 432 in all.
  static const std::vector<int> kCodepoints = [] {
    std::vector<int> cps;
    for (int c = 32; c <= 126; ++c) cps.push_back(c);
    for (int c = 0xa0; c <= 0x17f; ++c) cps.push_back(c);
    for (int c = 0x2000; c <= 0x206f; ++c) cps.push_back(c);
    cps.push_back(0x20ac);
    return cps;
  }();
  return kCodepoints;
}

std::vector<int> FontCodepointsPresent(const unsigned char* fileData, int dataSize,
                                       std::span<const int> codepoints) {
  std::vector<int> present;
  stbtt_fontinfo info;
  // Data too short or unreadable yields an empty list.
  if (fileData == nullptr || dataSize < 12) return present;
  int offset = stbtt_GetFontOffsetForIndex(fileData, 0);
  if (offset < 0 || offset >= dataSize || !stbtt_InitFont(&info, fileData, offset)) return present;
  for (int cp : codepoints) {
    // Index 0 means the font lacks the codepoint. The space is kept in any case, and the input
    // order is preserved.
    if (cp == 32 || stbtt_FindGlyphIndex(&info, cp) != 0) present.push_back(cp);
  }
  return present;
}

Font LoadFontFromMemory(const char* fileType, const unsigned char* fileData, int dataSize,
                        int fontSize, const int* codepoints, int codepointCount) {
  Font font{};
  Core& c = core();
  // Nothing loads before the core is ready or without data, so an empty Font comes back.
  if (fileData == nullptr || dataSize < 12 || fileType == nullptr || !c.ready) return font;
  char ext[8] = {0};
  // The extension is compared in lower case on its first 7 characters, so ".TTF" is accepted.
  for (int i = 0; i < 7 && fileType[i]; ++i)
    ext[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(fileType[i])));
  if (std::strcmp(ext, ".ttf") != 0 && std::strcmp(ext, ".otf") != 0) return font;
  if (fontSize <= 0) fontSize = 32;
  // Without a codepoint list the font covers printable ASCII, 32 to 126.
  int count = (codepoints != nullptr && codepointCount > 0) ? codepointCount : 95;

  stbtt_fontinfo info;
  int offset = stbtt_GetFontOffsetForIndex(fileData, 0);
  if (offset < 0 || offset >= dataSize || !stbtt_InitFont(&info, fileData, offset)) return font;
  float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(fontSize));
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);

  // Both arrays are released with free in UnloadFont. calloc leaves every offset at zero unless
  // set below.
  auto* glyphs =
      static_cast<GlyphInfo*>(std::calloc(static_cast<std::size_t>(count), sizeof(GlyphInfo)));
  auto* recs =
      static_cast<Rectangle*>(std::calloc(static_cast<std::size_t>(count), sizeof(Rectangle)));
  if (!glyphs || !recs) {
    std::free(glyphs);
    std::free(recs);
    return font;
  }
  std::vector<GlyphBitmap> bitmaps(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    int cp = codepoints ? codepoints[i] : 32 + i;
    GlyphInfo& g = glyphs[i];
    g.value = cp;
    // A codepoint the font lacks gets glyph index 0, the font's missing-glyph shape.
    int index = stbtt_FindGlyphIndex(&info, cp);
    int adv = 0;
    stbtt_GetGlyphHMetrics(&info, index, &adv, nullptr);
    // This advance is truncated, not rounded as for the built-in font's extra glyphs.
    g.advanceX = static_cast<int>(static_cast<float>(adv) * scale);
    GlyphBitmap& b = bitmaps[static_cast<std::size_t>(i)];
    if (cp == 32) {
      // The space keeps an empty cell as wide as its advance.
      b.width = g.advanceX;
      b.height = fontSize;
      b.alpha.assign(static_cast<std::size_t>(std::max(0, b.width * b.height)), 0);
      g.offsetY = 0;
    } else {
      int ox = 0, oy = 0;
      rasteriseGlyph(info, scale, index, b, ox, oy);
      g.offsetX = ox;
      // As in rasteriseExtraGlyphs, the scaled ascent turns the baseline offset into an offset
      // from the line top.
      g.offsetY = oy + static_cast<int>(static_cast<float>(ascent) * scale);
    }
  }
  int aw = 0, ah = 0;
  auto rgba = packAtlas(bitmaps, kTtfPadding, recs, aw, ah);
  unsigned id = c.platform->createTexture(rgba.data(), aw, ah);
  // A failed texture upload frees both arrays, so the caller gets an empty, invalid Font.
  if (id == 0) {
    std::free(glyphs);
    std::free(recs);
    return font;
  }
  font.baseSize = fontSize;
  font.glyphCount = count;
  font.glyphPadding = kTtfPadding;
  font.texture = {id, aw, ah, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  font.recs = recs;
  font.glyphs = glyphs;
  return font;
}

bool IsFontValid(Font font) {
  return font.baseSize > 0 && font.glyphCount > 0 && font.recs != nullptr &&
         font.glyphs != nullptr && font.texture.id > 0;
}

void UnloadFont(Font font) {
  Core& c = core();
  // The built-in font shares its texture id with GetFontDefault's copy and is left for
  // unloadDefaultFont. Only the texture id is compared.
  if (font.texture.id != 0 && font.texture.id == c.defaultFont.texture.id) return;
  if (font.texture.id != 0) UnloadTexture(font.texture);
  std::free(font.recs);
  std::free(font.glyphs);
}

Vector2 MeasureTextView(Font font, std::string_view text, float fontSize, float spacing) {
  Vector2 size{0, 0};
  // Empty text, or a font that cannot be drawn, measures 0 by 0.
  if (font.texture.id == 0 || font.glyphs == nullptr || text.empty() || font.baseSize <= 0)
    return size;
  float scale = fontSize / static_cast<float>(font.baseSize);
  float lineWidth = 0, maxWidth = 0;
  int lineChars = 0, maxChars = 0;
  // The height starts at one line, and each '\n' adds fontSize + 2.
  float height = fontSize;
  for (std::size_t i = 0; i < text.size();) {
    int n = 0;
    int cp = decodeUtf8(text, i, &n);
    int index = GetGlyphIndex(font, cp);
    i += static_cast<std::size_t>(n);
    ++lineChars;
    if (cp != '\n') {
      const GlyphInfo& g = font.glyphs[index];
      // Widths add up unscaled and are scaled once at the end. A zero advance counts the cell
      // width plus offsetX.
      lineWidth += g.advanceX > 0 ? static_cast<float>(g.advanceX)
                                  : font.recs[index].width + static_cast<float>(g.offsetX);
    } else {
      maxWidth = std::max(maxWidth, lineWidth);
      lineChars = 0;
      lineWidth = 0;
      height += fontSize + kTextLineSpacing;
    }
    // maxChars is the character count of the longest line by count, which need not be the widest
    // line.
    maxChars = std::max(maxChars, lineChars);
  }
  maxWidth = std::max(maxWidth, lineWidth);
  // Spacing falls between characters: one less than the longest line's character count.
  size.x = maxWidth * scale + static_cast<float>(maxChars - 1) * spacing;
  size.y = height;
  return size;
}

Vector2 MeasureTextEx(Font font, const char* text, float fontSize, float spacing) {
  if (text == nullptr) return {0, 0};
  return MeasureTextView(font, text, fontSize, spacing);
}

void DrawTextView(Font font, std::string_view text, Vector2 position, float fontSize, float spacing,
                  Color tint) {
  if (tracing()) {
    Vector2 m = MeasureTextView(font, text, fontSize, spacing);
    // The record carries the measured box. defaultFont is decided by texture id.
    record({.kind = orrindal::gfx::DrawKind::Text,
            .color = tint,
            .rec = {position.x, position.y, m.x, m.y},
            .text = std::string(text),
            .fontSize = fontSize,
            .spacing = spacing,
            .defaultFont = font.texture.id != 0 && font.texture.id == core().defaultFont.texture.id,
            .textureId = font.texture.id});
  }
  drawTextUntraced(font, text, position, fontSize, spacing, tint);
}

void DrawTextEx(Font font, const char* text, Vector2 position, float fontSize, float spacing,
                Color tint) {
  if (text == nullptr) return;
  DrawTextView(font, text, position, fontSize, spacing, tint);
}

void DrawTextDefaultView(std::string_view text, int posX, int posY, int fontSize, Color color) {
  Font def = GetFontDefault();
  if (def.texture.id == 0) return;
  // Sizes below 10 are raised to 10. Spacing is size / 10 in integers, so size 25 gets spacing 2.
  int size = std::max(fontSize, kDefaultFontSize);
  float spacing = static_cast<float>(size / kDefaultFontSize);
  Vector2 pos{static_cast<float>(posX), static_cast<float>(posY)};
  if (tracing()) {
    Vector2 m = MeasureTextView(def, text, static_cast<float>(size), spacing);
    record({.kind = orrindal::gfx::DrawKind::Text,
            .color = color,
            .rec = {pos.x, pos.y, m.x, m.y},
            .text = std::string(text),
            .fontSize = static_cast<float>(fontSize),
            .spacing = spacing,
            .defaultFont = true,
            .textureId = def.texture.id});
  }
  drawTextUntraced(def, text, pos, static_cast<float>(size), spacing, color);
}

void DrawText(const char* text, int posX, int posY, int fontSize, Color color) {
  if (text == nullptr) return;
  DrawTextDefaultView(text, posX, posY, fontSize, color);
}

int MeasureTextDefaultView(std::string_view text, int fontSize) {
  Font def = GetFontDefault();
  if (def.texture.id == 0 || text.empty()) return 0;
  int size = std::max(fontSize, kDefaultFontSize);
  float spacing = static_cast<float>(size / kDefaultFontSize);
  // The measured width is truncated toward zero.
  return static_cast<int>(MeasureTextView(def, text, static_cast<float>(size), spacing).x);
}

int MeasureText(const char* text, int fontSize) {
  if (text == nullptr) return 0;
  return MeasureTextDefaultView(text, fontSize);
}

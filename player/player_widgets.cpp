// The Player tab's widgets, icons, generated art and formatters.
#include "player/player_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/fs.h"
#include "player/playback.h"
#include "player/state_file.h"
#include "ui/font_cache.h"
#include "ui/text_fit.h"

namespace orrindal::ptab {

namespace {

// Draws the black copy first, moved `offset` pixels right and down, so the fill covers all of it
// except an L-shaped edge on the right and bottom. The border of width `border` goes on last so
// the fill never hides it.
void shadowBox(Rectangle r, int offset, Color fill, float border) {
  DrawRectangleRec({r.x + offset, r.y + offset, r.width, r.height}, kBlack);
  DrawRectangleRec(r, fill);
  DrawRectangleLinesEx(r, border, kInk);
}

}  // namespace

// The tab's chip look: paper fill, a 4-pixel black shadow and a 3-pixel ink border. The label
// turns white while the button is active.
const ui::ButtonStyle kChipStyle{
    .text = kPlayerText,
    .labelSize = 14,
    .labelTop = -1,
    .shadow = kBlack,
    .shadowOffset = 4,
    .border = 3,
    .idleFill = kPaper,
    .disabledFill = kPaper,
    .hoverAlpha = 210,
    .idleBorder = kInk,
    .accentBorder = false,
    .hotBorder = kInk,
    .label = kDark,
    .activeLabel = kWhite,
    .disabledLabel = kDark,
};

// Each box's focused border is replaced by drawInputBox with the caller's accent. This shared
// value is never changed.
const ui::TextBoxStyle kInputBoxStyle{
    .text = kPlayerText,
    .labelSize = 11,
    .labelColor = kDark,
    .labelOffset = {0, -14},
    .fill = kWhite,
    .focusedFill = kWhite,
    .border = 3,
    .idleBorder = kInk,
    .hoverBorder = kDark,
    .focusedBorder = kInk,  // each box's accent
    .textInset = {10, 10},
    .textSize = 14,
    .textColor = kDark,
    .placeholderSize = 13,
    .placeholderColor = kSlate,
    .tailBytes = 90,
};

void loadPlayerFont() { ui::loadFont(kPlayerText); }

void unloadPlayerFont() { ui::releaseFonts(); }

void drawPText(std::string_view text, float x, float y, float size, Color color) {
  ui::drawText(text, x, y, size, color, kPlayerText);
}

float measurePText(std::string_view text, float size) {
  return ui::measureText(text, size, kPlayerText);
}

float drawPTextFit(std::string_view text, float x, float y, float maxWidth, float size,
                   Color color) {
  return ui::drawFittedText(text, x, y, maxWidth, size, color, kPlayerText);
}

// A 62-pixel-high white card with a 5-pixel shadow. Label (size 10) and value (size 22) are each
// cut to `w - 20`, leaving 10 pixels on each side; for w = 200 both fit in 180 pixels.
void drawCard(int x, int y, int w, std::string_view label, std::string_view value) {
  shadowBox({float(x), float(y), float(w), 62}, 5, kWhite, 3);
  drawPTextFit(label, x + 10, y + 8, float(w - 20), 10, kDark);
  drawPTextFit(value, x + 10, y + 26, float(w - 20), 22, kDark);
}

bool drawChipButton(std::string_view label, Rectangle r, Color accent, bool active) {
  return ui::drawButton(label, r, accent, active, true, kChipStyle);
}

// The icon is drawn in the colour the button frame returns as its content colour. That way it
// follows the frame's idle, hover and active looks as a text label would.
bool drawIconButton(Icon icon, Rectangle r, Color accent, bool active) {
  const ui::ButtonState b = ui::drawButtonFrame(r, accent, active, true, kChipStyle);
  drawTransportIcon(icon, r, b.content);
  return b.clicked;
}

// A copy of the shared style, so one box's accent does not leak into the next box drawn.
bool drawInputBox(Rectangle box, std::string_view label, bool focused, std::string_view text,
                  std::string_view placeholder, Color accent) {
  ui::TextBoxStyle style = kInputBoxStyle;
  style.focusedBorder = accent;
  return ui::drawTextBox(box, label, text, placeholder, focused, text.size(), style);
}

// Width is the label at size 13 plus 28: a 20-pixel box and an 8-pixel gap. A 60-pixel label gives
// an 88-pixel chip, and the caller places the next chip using the returned width. The whole
// 30-pixel-high strip is the hit area. The box is drawn before the click is read, so a toggle
// shows on the next frame.
int drawFilterChip(PlayerState& s, std::string_view label, bool& flag, int x, int y, Color accent) {
  const int w = static_cast<int>(measurePText(label, 13)) + 28;
  const bool hover = mouseIn({float(x), float(y), float(w), 30});
  Rectangle box{float(x), float(y + 5), 20, 20};
  DrawRectangleRec(box, flag ? accent : kNight);
  DrawRectangleLinesEx(box, 2, hover ? kWhite : kInk);
  if (flag) {
    // The tick: a short stroke down-right, then a longer one up-right, both inside the 20-pixel
    // box.
    DrawLineEx({float(x + 4), float(y + 15)}, {float(x + 8), float(y + 19)}, 2.5f, kDark);
    DrawLineEx({float(x + 8), float(y + 19)}, {float(x + 16), float(y + 9)}, 2.5f, kDark);
  }
  drawPText(label, x + 28, y + 8, 13, flag ? kDark : kSlate);
  if (clickedIn({float(x), float(y), float(w), 30})) {
    flag = !flag;
    // The whole state is saved at once. On failure the flag stays toggled in memory. The status
    // names the label by its first five bytes and says the change waits for the next scan.
    if (!savePlayerState(s)) {
      setPlayerStatus(s, "filter save failed");
    } else {
      setPlayerStatus(s, std::string(label.substr(0, 5)) + " indexing " + (flag ? "on" : "off") +
                             "; scan to apply");
    }
  }
  return w;
}

void drawTagPill(std::string_view text, int x, int y, Color fill) {
  const float w = measurePText(text, 12) + 20;
  shadowBox({float(x), float(y), w, 26}, 5, fill, 3);
  // White text only on fills whose red and green are both below 80 (kNight gives white); any other
  // fill, such as kBlue with green 124, gets dark text.
  drawPText(text, x + 10, y + 7, 12, fill.r < 80 && fill.g < 80 ? kWhite : kDark);
}

// An empty title always maps to slot 61. Any other title is hashed byte by byte with the FNV-1a
// 32-bit constants, kept in 64 bits without truncation, then reduced modulo kThumbnailSlots.
std::uint64_t artSlot(std::string_view title) {
  if (title.empty()) return 61;
  std::uint64_t h = 2166136261u;
  for (unsigned char b : title) h = (h ^ b) * 16777619u;
  return h % kThumbnailSlots;
}

// The first loaded slot is the fallback for a title whose own slot is empty. A null title never
// uses a texture. Whenever no texture is chosen, the generated art below is drawn.
void drawArtTile(const PlayerState& s, const std::string_view* title, Rectangle r) {
  const ThumbnailSlot* first = nullptr;
  for (const auto& slot : s.thumbnails) {
    if (slot.loaded) {
      first = &slot;
      break;
    }
  }
  const ThumbnailSlot* use = nullptr;
  if (title != nullptr) {
    const ThumbnailSlot& own = s.thumbnails[artSlot(*title)];
    use = own.loaded ? &own : first;
  }
  if (use != nullptr) {
    shadowBox(r, 5, kWhite, 3);
    const Texture2D& t = use->texture;
    // The texture is stretched to the tile inset by 7 pixels on each side, without keeping its
    // aspect. The 4-pixel border drawn after it covers its edges.
    DrawTexturePro(t, {0, 0, float(t.width), float(t.height)},
                   {r.x + 7, r.y + 7, r.width - 14, r.height - 14}, {0, 0}, 0, kWhite);
    DrawRectangleLinesEx(r, 4, kInk);
    return;
  }
  // Generated art: a yellow square inset 6%, with six stripes from 12% to 88% of the width. Each
  // stripe starts 10.5% of the height lower than the one before, beginning at 22%. Its right end
  // moves by sin(k) times 12% of the height: stripe 1 starts at 32.5% and ends near 42.6%.
  shadowBox(r, 5, kRose, 3);
  DrawRectangleRec(
      {r.x + 0.06f * r.width, r.y + 0.06f * r.height, 0.88f * r.width, 0.88f * r.height},
      Color{255, 206, 59, 255});
  for (int k = 0; k < 6; ++k) {
    const float y0 = r.y + (0.22f + 0.105f * k) * r.height;
    const float y1 = y0 + std::sin(static_cast<float>(k)) * 0.12f * r.height;
    DrawLineEx({r.x + 0.12f * r.width, y0}, {r.x + 0.88f * r.width, y1}, 0.035f * r.height,
               k % 2 == 0 ? kNight : kEmber);
  }
  DrawRectangleLinesEx(r, 4, kInk);
}

// `n` tags which slider owns a drag, so only that one follows the mouse while several share
// `s.volume`. The filled part is v times the track width; at tw = 200 and v = 0.5 it is 100
// pixels, with the knob at tx + 100.
void drawVolumeSlider(PlayerState& s, std::uint8_t n, int x, int y, int w, Color color,
                      bool small) {
  const int i = small ? 22 : 28;
  const int tx = x + i + 16, tw = small ? w - 88 : w - 100, ty = small ? y + 10 : y + 12;
  const int th = small ? 5 : 9;
  const float knob = small ? 6 : 10;
  const float v = std::clamp(s.volume, 0.0f, 1.0f);
  const int p = volumePercent(v);
  drawTransportIcon(p == 0 ? Icon::muted : Icon::speaker,
                    {float(x), float(y - 1), float(i), float(i)}, color);
  Rectangle track{float(tx), float(ty), float(tw), float(th)};
  DrawRectangleRounded(track, 0.48f, 10, Color{226, 214, 188, 255});
  const int filled = static_cast<int>(v * tw);
  if (filled > 0)
    DrawRectangleRounded({float(tx), float(ty), float(filled), float(th)}, 0.48f, 10, kEmber);
  DrawRectangleLinesEx(track, 1, Color{20, 24, 29, 120});
  DrawCircleV({float(tx + filled), ty + th / 2.0f}, knob, kWhite);
  DrawCircleLines(tx + filled, ty + th / 2, knob, kInk);
  drawPText(std::to_string(p) + "%", tx + tw + 12, small ? y + 2 : y, small ? 14 : 16, color);

  // Each wheel notch moves the volume by 0.05, clamped to 0 to 1, and applies it at once. The area
  // is the slider padded by 8 pixels sideways and 10 vertically.
  const float wheel = GetMouseWheelMove();
  if (wheel != 0 && mouseIn({float(x - 8), float(y - 10), float(w + 16), float(i + 20)})) {
    s.volume = std::clamp(s.volume + 0.05f * wheel, 0.0f, 1.0f);
    setVolume(s);
    ui::claimWheel();  // the tab around the slider does not scroll as well
  }
  // A click on the icon mutes any volume above 0.001, and otherwise restores 0.72. The return
  // matters because this area ends at x + i + 6 while the track's area starts at x + i + 2; one
  // click in the overlap must not also start a drag.
  if (clickedIn({float(x - 8), float(y - 10), float(i + 14), float(i + 20)})) {
    s.volume = s.volume > 0.001f ? 0.0f : 0.72f;
    s.volumeDragging = false;
    setVolume(s);
    return;
  }
  // Maps a mouse x to a share of the track, clamped so points past either end give 0 or 1.
  auto share = [&](Vector2 at) { return std::clamp((at.x - tx) / float(tw), 0.0f, 1.0f); };
  // Pressing the track sets the shown volume at the press point and starts a drag. setVolume runs
  // only when the button is released, so playback changes once, at the end of the drag.
  if (clickedIn({float(tx - 14), float(ty - 16), float(tw + 28), float(th + 32)})) {
    s.volumeDragging = true;
    s.volumeDragSlider = n;
    s.volume = share(ui::clickPoint());
  }
  if (s.volumeDragging && s.volumeDragSlider == n) {
    if (IsMouseButtonDown(MOUSE_BUTTON_LEFT)) {
      s.volume = share(GetMousePosition());
    } else {
      s.volumeDragging = false;
      setVolume(s);
    }
  }
}

void drawTransportIcon(Icon icon, Rectangle r, Color c) {
  const float e = std::min(r.width, r.height);
  // Stroke width is an eighth of the shorter side, truncated and at least 2: a 28-pixel button
  // gets 3, a 12-pixel one gets 2.
  const float s = std::max(static_cast<int>(e / 8), 2);
  // Turns fractions of the rectangle into a point, so every icon scales with its button.
  auto P = [&](float fx, float fy) { return Vector2{r.x + fx * r.width, r.y + fy * r.height}; };
  auto bar = [&](float fx, float fy, float w, float h) {
    Vector2 a = P(fx, fy);
    DrawRectangleRec({a.x, a.y, w, h}, c);
  };
  auto line = [&](Vector2 a, Vector2 b) { DrawLineEx(a, b, s, c); };
  switch (icon) {
    case Icon::play: DrawTriangle(P(0.34f, 0.22f), P(0.34f, 0.78f), P(0.76f, 0.5f), c); break;
    case Icon::pause:
      // The pause bars are two pixels wider than the stroke and whole pixels high.
      bar(0.3f, 0.22f, s + 2, static_cast<int>(0.56f * r.height));
      bar(0.58f, 0.22f, s + 2, static_cast<int>(0.56f * r.height));
      break;
    case Icon::previous:
      bar(0.26f, 0.2f, s, 0.6f * r.height);
      DrawTriangle(P(0.7f, 0.78f), P(0.7f, 0.22f), P(0.34f, 0.5f), c);
      break;
    case Icon::next:
      bar(0.7f, 0.2f, s, 0.6f * r.height);
      DrawTriangle(P(0.3f, 0.22f), P(0.3f, 0.78f), P(0.66f, 0.5f), c);
      break;
    case Icon::plus: {
      Vector2 m = P(0.5f, 0.5f);
      DrawRectangleRec({m.x - s / 2, m.y - 0.26f * e, s, 0.52f * e}, c);
      DrawRectangleRec({m.x - 0.26f * e, m.y - s / 2, 0.52f * e, s}, c);
      break;
    }
    case Icon::moveUp:
      DrawTriangle(P(0.5f, 0.2f), P(0.24f, 0.5f), P(0.76f, 0.5f), c);
      bar(0.44f, 0.48f, s, 0.24f * r.height);
      break;
    case Icon::remove: {
      Vector2 a = P(0.28f, 0.34f);
      DrawRectangleLinesEx({a.x, a.y, 0.44f * r.width, 0.42f * r.height}, 2, c);
      bar(0.24f, 0.24f, 0.52f * r.width, s);
      bar(0.42f, 0.16f, 0.16f * r.width, s);
      break;
    }
    case Icon::note:
      line(P(0.58f, 0.2f), P(0.58f, 0.68f));
      line(P(0.58f, 0.2f), P(0.78f, 0.28f));
      DrawCircleV(P(0.42f, 0.72f), 0.14f * e, c);
      line(P(0.42f, 0.72f), P(0.58f, 0.66f));
      break;
    case Icon::speaker:
    case Icon::muted: {
      const bool muted = icon == Icon::muted;
      // The muted speaker moves 2% left to leave room for the cross on its right.
      const float o = muted ? -0.02f : 0;
      bar(0.16f + o, 0.38f, 0.16f * r.width, 0.24f * r.height);
      DrawTriangle(P(0.3f + o, 0.38f), P(0.54f + o, 0.22f), P(0.54f + o, 0.78f), c);
      if (muted) {
        line(P(0.68f, 0.34f), P(0.9f, 0.66f));
        line(P(0.9f, 0.34f), P(0.68f, 0.66f));
      } else {
        line(P(0.66f, 0.36f), P(0.76f, 0.5f));
        line(P(0.76f, 0.5f), P(0.66f, 0.64f));
        line(P(0.82f, 0.28f), P(0.94f, 0.5f));
        line(P(0.94f, 0.5f), P(0.82f, 0.72f));
      }
      break;
    }
    case Icon::fullscreen: {
      // Four corner brackets, each arm a fifth of the shorter side and pointing into the icon.
      const float L = 0.2f * e;
      for (float fx : {0.22f, 0.78f}) {
        for (float fy : {0.22f, 0.78f}) {
          Vector2 a = P(fx, fy);
          const float dx = fx < 0.5f ? L : -L, dy = fy < 0.5f ? L : -L;
          line(a, {a.x + dx, a.y});
          line(a, {a.x, a.y + dy});
        }
      }
      break;
    }
    case Icon::speed: {
      // A gauge: a ring of radius 30% of the shorter side, a needle toward the upper right, a hub
      // dot and a base line below the centre.
      const float rr = 0.3f * e;
      Vector2 m = P(0.5f, 0.56f);
      DrawRing(m, rr - s / 2, rr + s / 2, 0, 360, 36, c);
      line(m, {m.x + 0.62f * rr, m.y - 0.52f * rr});
      DrawCircleV(m, 0.12f * rr, c);
      line({m.x - 0.78f * rr, m.y + 0.34f * rr}, {m.x + 0.78f * rr, m.y + 0.34f * rr});
      break;
    }
  }
}

void cycleLibraryIndex(PlayerState& s, bool forward) {
  const std::uint64_t n = s.libraryIndexes.size();
  if (n < 2) return;
  // Wraps both ways: with three indexes, going back from 0 gives (0 + 3 - 1) % 3 = 2. With fewer
  // than two indexes nothing changes.
  s.currentIndex = forward ? (s.currentIndex + 1) % n : (s.currentIndex + n - 1) % n;
  (void)savePlayerState(s);
  // The status is set even when the save fails.
  setPlayerStatus(s, "current index: " + s.libraryIndexes[s.currentIndex].name);
}

std::string formatClock(double seconds) {
  // The negated test also sends NaN to "0:00". Values are capped at 1e15 before the integer cast
  // so it cannot overflow; 125.9 gives t = 125 and "2:05".
  if (!(seconds > 0)) return "0:00";
  const std::uint64_t t = static_cast<std::uint64_t>(std::min(seconds, 1e15));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(t / 60),
                static_cast<unsigned long long>(t % 60));
  return buf;
}

std::string formatDate(__int128 ns) {
  // Values from 1e9 × 2^64 nanoseconds up are refused, so whole seconds always fit in 64 bits.
  if (ns < 0 || (ns >> 64) >= 1000000000) return "-";
  std::uint64_t days = static_cast<std::uint64_t>(ns / 1000000000) / 86400;
  auto leap = [](std::uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  std::uint64_t year = 1970;
  while (days >= (leap(year) ? 366u : 365u)) days -= leap(year++) ? 366 : 365;
  const int lengths[] = {31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (days >= static_cast<std::uint64_t>(lengths[month])) days -= lengths[month++];
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04llu-%02d-%02llu", static_cast<unsigned long long>(year),
                month + 1, static_cast<unsigned long long>(days + 1));
  return buf;
}

std::string formatIndexLabel(std::uint64_t n) { return "Index " + std::to_string(n); }

// Only the last dot of the base name counts, so "b.song.mp3" gives "b.song". The view points into
// `path` and must not outlive it.
std::string_view displayName(std::string_view path) {
  std::string_view base = baseName(path, kMediaPathSeparators);
  std::size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

}  // namespace orrindal::ptab

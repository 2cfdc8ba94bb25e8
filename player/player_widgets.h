// The small widgets of the Player tab and its text formatters: the ui kit's widgets in the tab's
// look, and the tab's own cards, chips, icons and slider. A widget draws at once, tests the mouse
// against what it has just drawn and returns whether it was clicked; none keeps state of its own
// beyond the PlayerState handed to it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "gfx/raylib.h"
#include "player/player_state.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace orrindal::ptab {

// The palette of the tab.
inline constexpr Color kCream{247, 240, 228, 255};
inline constexpr Color kInk{18, 22, 27, 255};
inline constexpr Color kSun{255, 214, 76, 255};
inline constexpr Color kDark{14, 18, 23, 255};
inline constexpr Color kNight{7, 12, 20, 255};
inline constexpr Color kEmber{255, 92, 0, 255};
inline constexpr Color kSlate{84, 90, 101, 255};
inline constexpr Color kRose{255, 82, 149, 255};
inline constexpr Color kMint{45, 194, 113, 255};
inline constexpr Color kRed{233, 78, 87, 255};
inline constexpr Color kPaper{255, 248, 237, 255};
inline constexpr Color kPaperLight{255, 251, 244, 255};
inline constexpr Color kPeach{255, 231, 187, 255};
inline constexpr Color kBlue{75, 124, 255, 255};
inline constexpr Color kSand{227, 215, 190, 255};
inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};

enum class Icon : int {
  play = 0,
  pause,
  previous,
  next,
  plus,
  moveUp,
  remove,
  note,
  speaker,
  muted,
  fullscreen,
  speed
};

// The tab's text: the carried font at 28 pixels with 0.5 pixels between characters, loaded on
// first use (a window must be open); raylib's default font when that fails.
inline constexpr ui::TextStyle kPlayerText{28, 0.5f};
void loadPlayerFont();
// Releases the window's fonts with the window that loaded them (the next window loads again).
void unloadPlayerFont();
void drawPText(std::string_view text, float x, float y, float size, Color color);
float measurePText(std::string_view text, float size);
// `text` on one line cut with "..." where it is wider than `maxWidth`; returns the width drawn.
float drawPTextFit(std::string_view text, float x, float y, float maxWidth, float size,
                   Color color);

using ui::clickedIn;
using ui::mouseIn;

// The tab's looks of the kit's button and text box.
extern const ui::ButtonStyle kChipStyle;
extern const ui::TextBoxStyle kInputBoxStyle;

void drawCard(int x, int y, int w, std::string_view label, std::string_view value);
// The kit's button in the tab's look: a label, or an icon; true when clicked this frame.
bool drawChipButton(std::string_view label, Rectangle r, Color accent, bool active);
bool drawIconButton(Icon icon, Rectangle r, Color accent, bool active);
// The kit's text box in the tab's look, its border `accent` while focused; true when pressed.
bool drawInputBox(Rectangle box, std::string_view label, bool focused, std::string_view text,
                  std::string_view placeholder, Color accent);
int drawFilterChip(PlayerState& state, std::string_view label, bool& flag, int x, int y,
                   Color accent);
void drawTagPill(std::string_view text, int x, int y, Color fill);
void drawArtTile(const PlayerState& state, const std::string_view* title, Rectangle r);
void drawVolumeSlider(PlayerState& state, std::uint8_t slider, int x, int y, int w, Color color,
                      bool small);
void drawTransportIcon(Icon icon, Rectangle r, Color color);
void cycleLibraryIndex(PlayerState& state, bool forward);

// "m:ss" of whole seconds (minutes without a limit); "0:00" for values not above 0.
std::string formatClock(double seconds);
// UTC date "YYYY-MM-DD" of nanoseconds since 1970; "-" when negative or out of range.
std::string formatDate(__int128 ns);
std::string formatIndexLabel(std::uint64_t n);
// The thumbnail slot a title's art looks up.
std::uint64_t artSlot(std::string_view title);
// A path's base name without its extension.
std::string_view displayName(std::string_view path);

}  // namespace orrindal::ptab

// Where every part of the Player tab goes, from the tab's rectangle and the few state fields that
// change it (the current index's folders, the focused text boxes): the header panel, the
// now-playing card, the library table and playlists panels, the bottom bar. Where the window
// gives the tab less height than it needs (the library table's five rows and the playlists
// panel's first entries below the header and the card), the tab is laid out at the height it
// needs and scrolls above its bottom bar, which stays at the window's edge with the status line.
//
// The card has three arrangements: wide (tab 1180 pixels or more), compact (below 1180) and, for
// tabs too narrow for the compact one's rows beside the art, narrow: the transport and the queue
// row below the art, the waveform below them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/raylib.h"
#include "player/player_state.h"
#include "ui/layout.h"

namespace orrindal::ptab {

inline constexpr int kCompactBelow = 1180;     // tab width of the compact header and card
inline constexpr int kSideBySideFrom = 1120;   // tab width of the lower panels side by side
inline constexpr int kNarrowCardBelow = 1000;  // tab width of the narrow card
inline constexpr int kFooter = 60;  // the bottom bar (42) and the status line's strip above it
inline constexpr int kLibraryRowsShown = 5;  // rows the library table always has room for

struct HeaderLayout {
  int X = 0, Y = 0, W = 0, PH = 0;
  bool compact = false;  // the compact arrangement (a narrow tab, or the wide one does not fit)
  int cw = 0;            // stat card width
  Rectangle panel{};
  Rectangle files{}, libraries{};  // the stat cards
  Vector2 searchTitle{};
  Rectangle search{}, searchChip{};
  Vector2 indexLine{};
  float indexLineRight = 0;
  Rectangle scan{}, reindex{}, save{};
  int IX = 0, IY = 0, BW = 0;
  Vector2 indexTitle{};
  Rectangle nameChip{}, newIndex{}, prevIndex{}, nextIndex{}, deleteIndex{};
  Vector2 show{};
  int filtersX = 0;  // the first filter chip (AUDIO); VIDEO 22 pixels after its end
  bool foldersTitleShown = true;
  Vector2 foldersTitle{};
  bool renameShown = false;
  Rectangle rename{};
  int folderTop = 0;   // the folder list's first row
  int folderRows = 1;  // rows the header height leaves for the folder list (1 to 3)
  float right = 0;     // texts and controls end here (24 pixels inside the panel)
};

// The header in the tab at (X, Y, W); PH from headerHeightFor.
HeaderLayout headerLayout(const PlayerState& state, int X, int Y, int W);
// The header's height: the larger of the rule by folders and focus and what its rows need.
int headerHeightFor(const PlayerState& state, int W);

// The folder list of the current index: chips laid out left to right in rows 34 apart, at most
// three rows; `chipWidths` are the chips' own widths (label + 20, 80 to 160).
struct FolderChip {
  Rectangle chip{}, open{}, remove{};
};
struct FolderRows {
  std::vector<FolderChip> chips;  // the ones shown, in folder order
  int rows = 1;
  bool more = false;  // folders left out; the "+N more folders" text at moreAt
  Vector2 moreAt{};
};
FolderRows folderRows(std::span<const int> chipWidths, int IX, int top, int BW);
// Where the add-folder control goes below `rows` folder rows, and its size (the chip or the box).
Rectangle addControl(const HeaderLayout& header, int rows, bool boxShown);

struct CardLayout {
  int CT = 0, CH = 0;
  bool compact = false, narrow = false;
  Rectangle card{};
  Rectangle art{};
  int TX = 0;
  float titleRight = 0, detailsRight = 0;  // the item's texts end here
  Vector2 tag{}, title{}, details{}, path{}, placeholder{};
  float titleSize = 34, detailsSize = 16;
  Rectangle prev{}, play{}, next{};
  Rectangle fullscreen{}, plus{}, addQueue{}, mix{}, speedIcon{}, speedBox{};
  Rectangle speedMenu{};  // the menu panel while it is open (drawn over what lies below)
  int volumeX = 0, volumeY = 0, volumeW = 0;
  Rectangle wave{};
};
CardLayout cardLayout(int X, int CT, int W);

struct BarLayout {
  Rectangle bar{};
  int volumeX = 0;          // the small slider, 170 wide
  bool outputShown = true;  // "Output: System Default v" (left out where the slider needs room)
  float countRight = 0;     // the item count ends here
  Vector2 status{};         // the status line, in the strip above the bar, clear of the
                            // lower panels' shadows
};

// The playlists and queue panel at `panel`: a tab per playlist in list order from the left, 10
// apart, each `tabWidths[i]` wide and left out (width 0) where it would pass the panel's right
// edge less 14, without moving the next one; the "+" after the last one drawn, where room is
// left; the queue rows (while the panel is at least 238 high); the three buttons along the
// bottom.
struct QueueRowLayout {
  Rectangle row{}, art{}, play{}, move{}, remove{};
  Vector2 marker{}, number{}, name{}, path{}, duration{};
  float textRight = 0;  // the name and the path end here, before the duration column
};
struct PlaylistsLayout {
  std::vector<Rectangle> tabs;
  bool plusShown = false;
  Rectangle plus{};
  Vector2 upNext{}, empty{};
  std::uint64_t rowsShown = 0;  // queue rows with room; 0: "Queue is ready." instead
  Rectangle clear{}, saveAs{}, shuffle{};
};
PlaylistsLayout playlistsLayout(Rectangle panel, std::span<const int> tabWidths);
// The `k`th queue row shown in `panel`.
QueueRowLayout queueRowLayout(Rectangle panel, int k);
// A playlist tab's width for its name (cut to 16 bytes) `nameWidth` pixels wide at size 13.
int playlistTabWidth(float nameWidth);

struct PlayerLayout {
  int X = 0, Y = 0, W = 0, H = 0;  // the tab as laid out (H: its full height)
  HeaderLayout header;
  CardLayout card;
  Rectangle library{}, playlists{};
  PlaylistsLayout queue;
  BarLayout bar;
};

// The height the tab needs at `tab`'s width: the tab's own height when that is enough.
float playerContentHeight(const PlayerState& state, Rectangle tab);
// The tab laid out at (tab.x, tab.y, tab.width, tab.height); give it playerContentHeight.
PlayerLayout playerLayout(const PlayerState& state, Rectangle tab);
// The bottom bar along the bottom of `tab` (the window's, while the rest scrolls).
BarLayout barLayout(const PlayerState& state, Rectangle tab);

// The controls by name for checks (without the folder chips and the rows of the two tables).
ui::LayoutItems playerControls(const PlayerLayout& layout);

}  // namespace orrindal::ptab

// The Player tab's view: immediate-mode drawing of the header panel, the now-playing card, the
// library table, the playlists and queue panel and the bottom bar, with their mouse actions.
// Runs on the workspace window's thread between BeginDrawing and EndDrawing, after the tab's
// input step of the same frame.
#pragma once
#include "gfx/raylib.h"
#include "player/player_state.h"
#include "ui/scroll_region.h"

namespace orrindal {

// Draws the tab in `tab` and performs its mouse actions. Where the tab needs more height than
// `tab` has, its content scrolls above the bottom bar at the position `region` keeps (the first
// form keeps none).
void drawPlayerTab(Rectangle tab, PlayerState& state);
void drawPlayerTab(Rectangle tab, PlayerState& state, ui::ScrollRegion& region);

// Whether the tab needs frames without input (the workspace's frame-rate rule).
bool playerTabNeedsFrames(const PlayerState& state);

namespace ptab {
struct CardLayout;
struct PlaylistsLayout;
// The regions, drawn by drawPlayerTab in this order after the header.
void drawNowPlayingCard(PlayerState& state, const CardLayout& card);
void drawLibraryPanel(PlayerState& state, Rectangle panel);
void drawPlaylistsPanel(PlayerState& state, Rectangle panel, const PlaylistsLayout& layout);
}  // namespace ptab

}  // namespace orrindal

// The Player tab's view: immediate-mode drawing of the header panel, the now-playing card, the
// library table, the playlists and queue panel and the bottom bar, with their mouse actions.
// Runs on the workspace window's thread between BeginDrawing and EndDrawing, after the tab's
// input step of the same frame.
#pragma once
#include "gfx/raylib.h"
#include "player/player_state.h"

namespace orrindal {

void drawPlayerTab(Rectangle tab, PlayerState& state);

// Whether the tab needs frames without input (the workspace's frame-rate rule).
bool playerTabNeedsFrames(const PlayerState& state);

namespace ptab {
// The regions, drawn by drawPlayerTab in this order.
int headerHeight(const PlayerState& state, int W);
void drawNowPlayingCard(PlayerState& state, int X, int Y, int W, int PH);
void drawLibraryPanel(PlayerState& state, Rectangle panel);
void drawPlaylistsPanel(PlayerState& state, Rectangle panel);
}  // namespace ptab

}  // namespace orrindal

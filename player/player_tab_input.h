// The Player tab's keyboard side and per-frame step: its four text boxes, the key map, files
// dropped on the window, and the queue commands that the keys and the view share. Everything
// runs on the workspace window's thread, only while the Player tab is current and loaded.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "player/player_state.h"

namespace orrindal {

// One frame of the tab's input: dropped files, typing or the key map, Enter actions, then the
// tick (search step, playback poll, frame and status counters).
void playerTabInputStep(PlayerState& state);

// Adds the paths dropped on the window since the last frame (folders are scanned into the
// current index; media files go to the shown playlist and the last one plays).
void handleDroppedFiles(PlayerState& state);
// The same for a given list of dropped paths (the window's list, or a caller's).
void addDroppedPaths(PlayerState& state, const std::vector<std::string>& paths);

// Adds the selected library row's item to the shown playlist.
void addSelectionToPlaylist(PlayerState& state);
// Removes the selected row of the shown playlist.
void removeFromPlaylist(PlayerState& state);
// Empties the shown playlist in one pass: the same end state as removing its rows one by one
// from the first, with at most one relaunch and one save.
void clearShownPlaylist(PlayerState& state);
// Moves the selected row of the shown playlist one place (-1 up, +1 down) and saves.
void moveQueueRow(PlayerState& state, std::uint64_t row, int direction);
// Plays the item before the current one (queue or library table).
void playPreviousItem(PlayerState& state);

// Which box has the keyboard (none, or exactly one).
enum class PlayerBox : std::uint8_t { none, search, addPath, playlistName, rename };
void focusPlayerBox(PlayerState& state, PlayerBox box);
PlayerBox focusedPlayerBox(const PlayerState& state);

// The shown playlist's position, limited to the last playlist (0 without playlists).
std::uint64_t shownPlaylistIndex(const PlayerState& state);
// Text without spaces, tabs, line feeds and carriage returns at either end.
std::string_view trimBlanks(std::string_view text);

}  // namespace orrindal

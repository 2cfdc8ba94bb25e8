// Growing the media library: one media path at a time, whole folder trees, the roots of an
// index, and the headless `--player-reindex` mode. Everything runs on the thread that owns the
// state and blocks it until the walk is done.
//
// Paths holding a line break would break the line-based state file, so every add and scan skips
// them with a warning. A carriage return inside a path is no line break there: such paths are
// scanned and kept like any other.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "player/player_state.h"

namespace orrindal {

// The canonical path of an existing media file (the text trimmed of blanks and line breaks,
// resolved; the trimmed text itself when it cannot be resolved), or nothing.
std::optional<std::string> normalizeMediaPath(std::string_view text);

// Adds an existing media file to the library (once per canonical path) and gives its position,
// or nothing when the text is no existing media file.
std::optional<std::uint64_t> addLibraryItem(PlayerState& state, std::string_view text);

// Adds a folder (canonical when it resolves) to the index's roots; false when it does not open
// as a folder or is there already.
bool addIndexRoot(LibraryIndex& index, std::string_view folder);

// Appends the canonical path of an existing media file to the playlist; false when it is no such
// file or already listed.
bool playlistAddUnique(Playlist& playlist, std::string_view text);

// Walks `root` (as given) depth first, without following links, and adds every audio and video
// file the include flags allow; files and folders whose names begin with "." are left out. A
// file the listing names as a regular file is taken as existing (no test per file: it would
// cost more than the walk itself); its path is its folder's canonical path and its name.
// Returns the number of items new to the library. A root that does not open gives 0; a subfolder
// that cannot be opened or listed ends the walk with its error (AccessDenied, ...), keeping what
// was added before it.
Result<std::uint64_t> scanLibraryRoot(PlayerState& state, std::string_view root);

// Scans the current index's roots (or, without roots, the detected candidate folders); with
// `fillQueue` an empty first playlist then receives every library path that still exists. Saves
// the state and sets the status.
Result<> scanCurrentIndex(PlayerState& state, bool fillQueue);

// addIndexRoot on the current index (made first when there is none).
bool addRootToCurrentIndex(PlayerState& state, std::string_view folder);

// Scans one folder that need not be a root, saves, and sets the status.
Result<> scanFolderIntoLibrary(PlayerState& state, std::string_view folder);

// Status "indexed <name>; playlist already had it".
void setScanStatus(PlayerState& state, std::string_view name);

// The `--player-reindex` mode: loads the state, turns both include flags on, rescans every root
// of every index (a folder named by several indexes once; failures of single roots are
// ignored), saves, and logs
// "info: player reindex: N items (M added)". Errors: those of the load and the save.
Result<> runPlayerReindex();

// Whether a path cannot stand as a line of the state file: it holds a line feed, or ends with a
// carriage return (the reader drops those at a line's end). Such paths are skipped with a
// warning. A media file's name ends with its extension, so only a folder can end that way.
bool pathHasLineBreak(std::string_view path);

}  // namespace orrindal

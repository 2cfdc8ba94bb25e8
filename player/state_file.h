// The player state file "player_playlist.m3u" in the data folder: the library, its known
// durations, the indexes, the playlists, the selection and the scan settings between runs.
//
// Format (current form), one item a line, every line ended by a line feed:
//   #orrindal-player-v2
//   #selected:N  #selected_index:N  #current_source:playlist|library  #current_index:N
//   #current_playlist:N  #shuffle:0|1  #last_scan_ns:N  #include_audio:0|1
//   #include_video:0|1  #include_markdown:0|1           (ten header lines in this order)
//   [I]<index name>, one root folder a line, [/I]      (per index)
//   [L], one library path a line, [/L]
//   [M], "<seconds with three decimals>\t<path>" per item with a duration, [/M]
//   [P]<playlist name>, one path a line, [/P]           (per playlist)
// A file whose first line is not "#orrindal-player-v2" is read in the legacy form: "#current:N",
// "#shuffle:0|1" and media paths, which go to the library and the play queue (an ordinary M3U
// playlist loads this way).
//
// Calling order: loadPlayerState once per state, then savePlayerState after each change.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "player/player_state.h"

namespace orrindal {

// Largest state file read or written.
inline constexpr std::size_t kPlayerStateFileCap = 64u << 20;
inline constexpr std::string_view kPlayerStateHeader = "#orrindal-player-v2";

// Home folder (USERPROFILE, else HOME) + "/.orrindal/player_playlist.m3u".
// Errors: EnvironmentVariableNotFound when neither variable is set.
Result<std::string> playlistFilePath();

// Reads the state file into the state once per state: binds the defaults (a "Queue" playlist, a
// "Local Media" index with the default root when it exists), reads the file (a missing file is
// no error; no search keys are built: the search builds them later, off the window's thread),
// detects candidate media folders and sets the status. Later calls return at once.
// Errors: the home lookup's, the file's (StreamTooLong over 64 MiB). After an error the state
// holds the defaults and saving is turned off for its life, so the user's file is never replaced
// by them; the status names the error.
Result<> loadPlayerState(PlayerState& state);

// Rewrites the whole file (through a temporary file renamed over the old one) and sets the
// status "saved N playlists". Does nothing while savingEnabled is clear.
// Errors: the home lookup's, the file system's, FileTooLarge when the text would exceed 64 MiB
// (the old file is kept).
Result<> savePlayerState(PlayerState& state);

// The file's text for the state (what savePlayerState writes).
std::string formatPlayerStateFile(const PlayerState& state);

// Whether a path (a root, a library path, a playlist item) reads back as itself from a line of
// its own: not when it holds a line feed, ends with a carriage return (one inside it is kept
// byte for byte), or would read as a section line ("[L]", "[P]name",
// ...), a header line ("#shuffle:...", ...) or the first line. The writer leaves such paths out
// with a warning.
bool stateFileCanHold(std::string_view path);

// Replaces the state's library, indexes and playlists with those of `content` (either form),
// then applies the common end of a load. Never fails on malformed content.
void readPlayerStateText(PlayerState& state, std::string_view content);

// The same for a file read from `fd` as it arrives, so the text is never held whole.
// Errors: IsDir, StreamTooLong (over 64 MiB, refused before reading when the size shows it),
// the read's own; after an error the state holds the defaults (ensurePlayerDefaults).
Result<> readPlayerStateFd(PlayerState& state, int fd);

// Replaces rootCandidates with the media folders that exist now (folder names below the home
// folder, then the fixed folders; canonical paths, no repeats). Without a home folder the list
// is left as it is.
void autoDetectMediaRoots(PlayerState& state);

// Makes sure a playlist "Queue" and an index "Local Media" (with the default root when it
// exists, and made current) exist.
void ensurePlayerDefaults(PlayerState& state);

// A header number: optional sign, digits, underscores between digits; nothing when it does not
// parse or fit. parseHeaderUnsigned gives 0 for negatives and failures.
std::optional<__int128> parseHeaderInteger(std::string_view text);
std::uint64_t parseHeaderUnsigned(std::string_view text);

}  // namespace orrindal

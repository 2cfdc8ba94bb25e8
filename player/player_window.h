// The stand-alone player window (--player / -m): the files named on the command line played one
// after another through an ffplay child, driven by keys and a few buttons. It shares nothing
// with the media library or the Player tab: nothing is saved and the settings are not read.
// Each launch also asks ffprobe for the file's duration, against which the end of the track is
// judged with ffplay's own report and the time its ffplay ran (player/track_end.h): a track played
// to its end moves on to the next entry, one that failed stops the list with a status, and so
// does a file that is not there, which is never handed to ffplay.
//
// Calling order: runPlayerWindow is the mode; the other functions act on its state and are
// public for the tests.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"
#include "platform/error.h"
#include "platform/process.h"
#include "player/track_end.h"
#include "ui/text.h"

namespace orrindal {

// Playback speeds, stepped with "." (the next launch plays at the new speed).
inline constexpr std::array<double, 7> kPlayerWindowSpeeds{1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr std::size_t kPlayerWindowQueryMax = 255;
inline constexpr std::size_t kPlayerWindowStatusMax = 128;
inline constexpr std::uint32_t kPlayerWindowStatusFrames = 120;
inline constexpr std::size_t kPlayerWindowBars = 32;
// Frames a second while something moves or the user acts, and once nothing has for 30 frames.
inline constexpr int kPlayerWindowFps = 30;
inline constexpr int kPlayerWindowIdleFps = 8;

struct PlayerWindowState {
  std::vector<std::string> entries;  // media paths in command-line order
  std::size_t current = 0;
  TrackRun player;  // the running ffplay, when active()
  std::string query;
  bool queryActive = false;  // typing goes to the query
  std::size_t scroll = 0;    // first playlist row shown
  std::size_t speedIndex = 0;
  // The agents being watched; agents whose handle was replaced are kept only to be reaped.
  Child subtitleAgent;
  Child downloadAgent;
  std::vector<Child> formerAgents;
  std::string statusText;
  std::uint32_t statusFrames = 0;
  std::array<float, kPlayerWindowBars> levels{};  // visualiser bar heights, 0 to 0.85
  std::uint32_t framesSinceLaunch = 0;
  // The running track: at what speed it started, and its duration as the probe answered it (0:
  // unknown; `probing` while the probe has not answered).
  double launchSpeed = 1.0;
  Child probe;
  bool probing = false;
  double duration = 0;
  // The track once its end is acted on, until it is judged.
  std::optional<EndedPlay> ended;
  bool shuffle = false;
  bool playing = false;
  bool paused = false;
  bool quit = false;
  // Whether this ffplay takes "-hwaccel auto" (asked once, at the first video launch).
  std::optional<bool> hwaccel;
};

// A wait of zero time: true once the child has ended (it is then reaped and forgotten); a child
// that can no longer be waited for counts as ended.
bool playerChildEnded(Child& child);

// The window's text at `size` pixels: the carried font with the accented letters, dashes and
// quotes the other windows show, rasterised at that very size so that the small texts stay crisp
// (one atlas per size drawn, from the kit's font cache).
constexpr ui::TextStyle playerWindowText(int size) {
  return ui::TextStyle{.atlasSize = size, .spacing = 0.5f, .glyphs = ui::GlyphSet::latin};
}

// Sets the status text (cut to 128 bytes) shown for 120 frames.
void setPlayerWindowStatus(PlayerWindowState& state, std::string_view text);

// A video when the extension (from the path's last ".", at most 8 bytes with the dot) is one of
// .mp4 .mkv .avi .webm .mov .flv .wmv, ASCII case ignored; everything else plays as audio.
bool playerWindowIsVideo(std::string_view path);
// The path up to its last "." plus ".srt", when such a file exists.
std::optional<std::string> playerWindowSidecar(std::string_view path);
// A file path written as a value of ffplay's subtitles filter, escaped for the filter option
// and for the filter graph, so quotes, colons, commas and brackets stay part of the name.
std::string subtitlesFilter(std::string_view path);
// ffplay's argument list for one launch. Video: the filters joined into one "-vf" (subtitles
// before the timestamp change, so the subtitles keep their times); "-hwaccel auto" only when
// `hwaccel` is set. Audio: "-nodisp" and only the tempo filter.
std::vector<std::string> playerWindowArgs(const std::string& ffplay, const std::string& path,
                                          double speed, const std::optional<std::string>& sidecar,
                                          bool hwaccel);
// Whether this ffplay accepts "-hwaccel auto" (a build without it refuses the option and would
// play no video at all).
bool ffplayAcceptsHwaccel(const std::string& ffplay);
// One uniform index below `count` from a generator seeded with `seed` (Xoshiro256++ seeded
// through SplitMix64, Lemire's bounded draw). `count` must be above 0.
std::size_t playerWindowShuffleIndex(std::uint64_t seed, std::size_t count);

// Stops any running ffplay and starts the current entry from its beginning; a file that is not
// there starts nothing ("file not found").
void playerWindowLaunch(PlayerWindowState& state);
// Pauses (stops the child) while playing; otherwise starts the current entry again.
void playerWindowTogglePlay(PlayerWindowState& state);
// The next entry (a random one with shuffle), started.
void playerWindowNext(PlayerWindowState& state);
// The previous entry (the last from the first), started.
void playerWindowPrevious(PlayerWindowState& state);
// Removes one entry; a removed current entry starts the one that took its place.
void playerWindowRemove(PlayerWindowState& state, std::size_t index);
// Steps the speed and announces it; the running track keeps its speed.
void playerWindowCycleSpeed(PlayerWindowState& state);
// One button drawn this frame; true when it was clicked.
bool playerWindowButton(std::string_view label, Rectangle r, Color accent, bool active);
// "error: ffplay: error.<Name>".
void logFfplayError(Error e);

// The mode: `operands` are the arguments after the option; those not beginning with "-" make
// the playlist. Returns when the window closes (Q, Esc outside the query, or the close control).
// Error: WindowInitFailed when the window does not open.
Result<> runPlayerWindow(const std::vector<std::string>& operands);

}  // namespace orrindal

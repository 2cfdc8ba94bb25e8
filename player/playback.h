// Playback of the current item through an ffplay child. There is no control channel: every
// change (pause, resume, seek, volume, speed, video fullscreen) stops the child and starts a new
// one from a position computed from the steady clock. A fresh start also probes the duration
// (ffprobe) and, for video, extracts a waveform (ffmpeg); pollPlayer, called once per frame,
// collects both and notices the end of the player, moving on to the next item.
//
// Calling order per frame of the Player tab: updateSearch (player/library_search.h), then
// ++framesSinceLaunch and pollPlayer. Commands: launchCurrent, togglePause, seekTo, setVolume,
// stepSpeed, toggleVideoFullscreen, advanceTrack. deinitPlayerState stops everything.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/player_state.h"
#include "player/track_end.h"

namespace orrindal {

// Frames after a launch before the end of the player child is looked for.
inline constexpr std::uint32_t kPlayerEndCheckFrames = 16;

// The speed table entry of speedIndex (above 4 reads as 4).
double playbackSpeed(const PlayerState& state);
// The playback position at `nowNs` (steadyNanos): startPosition plus speed times the time since
// the run's launch while playing (limited to a known duration), else startPosition.
double playbackPositionAt(const PlayerState& state, std::int64_t nowNs);
// The position now, or where the child was when it was seen to have ended.
double playbackPosition(const PlayerState& state);
// `volume` limited to 0..1 as a whole percentage (halves away from zero).
int volumePercent(float volume);

// ffplay's argument list for `path` from `start` seconds with the state's volume, speed and
// fullscreen setting.
std::vector<std::string> buildFfplayArgs(const PlayerState& state, const std::string& ffplay,
                                         std::string_view path, double start);

// Starts the current item at `start` seconds (stopping any running child first). A start below
// 0.5 s is a fresh start: the stored duration is taken, or a probe started, and a video gets a
// waveform job. Outcome in the state's flags and status.
void launchCurrent(PlayerState& state, double start);
// Stops (kills and reaps) the player child; always clears playing and paused.
void stopPlayerProcess(PlayerState& state);
// Pause when playing; otherwise resume, or start the current item, the shown playlist's
// selected row or the library table's selected row.
void togglePause(PlayerState& state);
// Restarts the current item at `seconds` (at least 0, at most a known duration).
void seekTo(PlayerState& state, double seconds);
// Applies `volume` (already stored by the caller): status, and a relaunch while playing.
void setVolume(PlayerState& state);
// Next entry of the speed table, status "speed N.NNx", relaunch while playing.
void stepSpeed(PlayerState& state);
void setSpeedStatus(PlayerState& state, double speed);
// Flips video fullscreen for a video item (relaunching while playing).
void toggleVideoFullscreen(PlayerState& state);

// The per-frame tick: collects an ended duration probe (storing and saving the duration), an
// ended waveform job (loading the waveform), and an ended player (its time played taken when it
// is first seen to have ended; advancing when it did not fail by endedPlayFailed and there is a
// next item; judged once ffplay's report or a running probe's answer can tell). Never blocks.
void pollPlayer(PlayerState& state);
// Notes when the player's ffplay ended, without acting on it (pollPlayer does this first); for
// frames in which the Player tab is not shown. Never blocks.
void notePlayerEnd(PlayerState& state);
// Moves to the next item of the playing playlist or library table (a random other one with
// shuffle) and launches it from the start.
void advanceTrack(PlayerState& state);

// Ends and reaps the probe and waveform jobs and removes the waveform file.
void abandonPlaybackJobs(PlayerState& state);
// The file the waveform job writes: "orrindal-wave.raw" in this process's private temporary
// folder (a fixed name in a shared folder could be pre-placed as a link by another user).
// Errors: those of making the private folder.
Result<std::string> waveformFilePath();
// The 200 display values of raw unsigned 8-bit mono samples (128 is silence); at least 10 bytes.
std::array<float, kWaveformBars> computeWaveform(std::span<const std::uint8_t> samples);

}  // namespace orrindal

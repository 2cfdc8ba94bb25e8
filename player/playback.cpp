// Launching ffplay for the current item and the commands that relaunch it: stop, pause and
// resume, seek, volume, speed and video fullscreen; plus the probe and waveform jobs a fresh
// start begins.
#include "player/playback.h"

#include <unistd.h>
#include <algorithm>
#include <cmath>

#include "app/error_report.h"
#include "app/tool_path.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/temp.h"
#include "player/library_search.h"

namespace orrindal {

namespace {

// Launches starting below this are fresh starts: they get no -ss, and they take the stored
// duration or start a probe. Launches at or above it are resumes or seeks.
constexpr double kFreshStartLimit = 0.5;

// Clears any earlier probe first, so a failed spawn leaves probeRunning false and collectProbe
// never waits on an empty child; the duration then stays as launchCurrent set it.
void startProbe(PlayerState& state, const std::string& path) {
  state.probeChild = Child{};  // a probe of an earlier item is ended and forgotten
  state.probeRunning = false;
  auto child = startDurationProbe(path);
  if (!child) {
    logWarn("player: probe spawn failed: ", child.error());
    return;
  }
  state.probeChild = std::move(*child);
  // collectProbe waits on the child only while this flag is set, and collectPlayerEnd holds back
  // judging an ended play without ffplay's report until the flag drops.
  state.probeRunning = true;
  logInfo("player: probe pid=", state.probeChild.pid());
}

// ffmpeg writes the item's audio, resampled to 50 samples a second as raw unsigned 8-bit mono with
// no header, into the waveform file. collectWaveform reads that file once the job has ended and
// hands the bytes to computeWaveform, which treats 128 as silence.
void startWaveformJob(PlayerState& state, const std::string& path) {
  state.waveJob = Child{};  // the job of an earlier item is ended, its file removed below
  auto out = waveformFilePath();
  // Without a waveform path no job starts, and waveReady stays false as launchCurrent left it.
  if (!out) return;
  // A file left by an earlier item must never be shown for this one.
  ::unlink(out->c_str());
  std::string ffmpeg = resolveToolPath("ORRINDAL_FFMPEG_BIN", "ffmpeg");
  auto child = Child::spawn(
      {ffmpeg, "-v", "quiet", "-y", "-i", path, "-af",
       "aresample=50,aformat=sample_fmts=u8:channel_layouts=mono", "-f", "u8", "-ac", "1", *out},
      Child::Pipes{false, false, true}, RunOptions{.ends_with_program = true});
  // On a failed spawn waveJob stays the empty Child assigned above, so collectWaveform has nothing
  // to collect.
  if (!child) {
    logWarn("player: waveform gen spawn failed: ", child.error());
    return;
  }
  state.waveJob = std::move(*child);
  logInfo("player: waveform gen pid=", state.waveJob.pid());
}

}  // namespace

// An out-of-range speedIndex reads the table's last entry rather than past its end.
double playbackSpeed(const PlayerState& state) {
  return kPlaybackSpeeds[std::min<std::uint64_t>(state.speedIndex, kPlaybackSpeeds.size() - 1)];
}

// Extrapolates from the launch. For example, startPosition 30 at speed 1.5, 10 s after launch,
// gives 30 + 1.5 × 10 = 45; with a known duration of 40 the result is 40. A time before the
// launch, or a state that is not playing, returns startPosition unchanged.
double playbackPositionAt(const PlayerState& state, std::int64_t nowNs) {
  const std::int64_t launch = state.playerRun.launchNs();
  if (!state.playing || nowNs < launch) return state.startPosition;
  double pos =
      state.startPosition + playbackSpeed(state) * static_cast<double>(nowNs - launch) / 1e9;
  // NaN is tested separately because NaN > duration is false, so a NaN position would otherwise
  // slip past the duration limit.
  if (state.durationKnown && state.currentDuration > 0 &&
      (std::isnan(pos) || pos > state.currentDuration))
    pos = state.currentDuration;
  return pos;
}

double playbackPosition(const PlayerState& state) {
  // A child that has ended played no further, however late its end is acted on.
  return playbackPositionAt(state, state.playerRun.endSeen().value_or(steadyNanos()));
}

int volumePercent(float volume) {
  double v = volume >= 0 ? std::min<double>(volume, 1.0) : 0.0;  // NaN reads as 0
  return static_cast<int>(std::lround(v * 100));
}

std::vector<std::string> buildFfplayArgs(const PlayerState& state, const std::string& ffplay,
                                         std::string_view path, double start) {
  std::string base(baseName(path, kMediaPathSeparators));
  double speed = playbackSpeed(state);
  // Speeds within 0.001 of 1.0 add no tempo or timestamp filters at all.
  bool changedSpeed = std::fabs(speed - 1.0) > 0.001;
  std::vector<std::string> args{ffplay};
  // The seek option is written with one decimal, and only for resumes and seeks, so a fresh start
  // plays from the top.
  if (start > kFreshStartLimit) {
    args.push_back("-ss");
    args.push_back(strCat(Fixed{start, 1}));
  }
  for (std::string a :
       {std::string("-hide_banner"), std::string("-nostats"), std::string("-window_title"), base,
        std::string("-volume"), strCat(volumePercent(state.volume))})
    args.push_back(std::move(a));
  if (isVideoPath(path)) {
    if (state.videoFullscreen) args.push_back("-fs");
    for (const char* a : {"-framedrop", "-sync", "audio"}) args.push_back(a);
    // For video both streams change together: at speed 1.5 the timestamps are scaled by
    // setpts=0.667*PTS and the sound by atempo=1.50, and -sync audio keeps the picture on the
    // audio clock.
    if (changedSpeed) {
      args.push_back("-vf");
      args.push_back(strCat("setpts=", Fixed{1.0 / speed, 3}, "*PTS"));
      args.push_back("-af");
      args.push_back(strCat("atempo=", Fixed{speed, 2}));
    }
  } else {
    // Audio items open no display and drop video and subtitle streams; only atempo changes their
    // speed.
    for (const char* a : {"-nodisp", "-vn", "-sn"}) args.push_back(a);
    if (changedSpeed) {
      args.push_back("-af");
      args.push_back(strCat("atempo=", Fixed{speed, 2}));
    }
  }
  // With -autoexit ffplay exits when the item ends, and that exit is what collectPlayerEnd sees
  // and turns into an advance.
  for (const char* a : {"-autoexit", "-loglevel", "error", "--"}) args.push_back(a);
  args.emplace_back(path);
  return args;
}

// Kills the old child before anything else, so two players never overlap, then spawns ffplay with
// buildFfplayArgs. On every failure path playing stays false from that stop.
void launchCurrent(PlayerState& state, double start) {
  stopPlayerProcess(state);
  auto current = currentTrackPath(state);
  // With no current item, currentItem is reset to 0 and nothing plays.
  if (!current) {
    state.currentItem = 0;
    return;
  }
  std::string path(*current);
  std::string base(baseName(path, kMediaPathSeparators));
  logInfo("player: launching ", base, " at ", Fixed{start, 1}, "s");
  std::string ffplay = resolveToolPath("ORRINDAL_FFPLAY_BIN", "ffplay");
  logInfo("player: using ffplay=", ffplay);
  if (::access(path.c_str(), F_OK) != 0) {
    logError("player: file not found: ", path);
    setPlayerStatus(state, "file not found");
    return;
  }
  // A missing file or a failed spawn returns with only a status set, so pollPlayer has no run to
  // judge and does not advance.
  auto started = state.playerRun.start(buildFfplayArgs(state, ffplay, path, start));
  if (!started) {
    logError("player: ffplay spawn failed for ", base, ": ", started.error());
    reportPlayerError("ffplay spawn failed");
    setPlayerStatus(state, "ffplay launch failed");
    return;
  }
  // Resetting framesSinceLaunch restarts the 16-frame wait before collectPlayerEnd looks at this
  // run's end, and startPosition becomes the anchor for playbackPositionAt.
  state.playing = true;
  state.paused = false;
  state.framesSinceLaunch = 0;
  state.startPosition = start;
  logInfo("player: pid=", state.playerRun.pid(), " launched ", base);
  bool video = isVideoPath(path);
  setPlayerStatus(state, strCat(video ? "playing video " : "playing ", base));
  // Resumes and seeks return here, so they keep the item's duration, waveform and any running
  // jobs.
  if (!(start < kFreshStartLimit)) return;
  // The duration comes from the library table when the path has an entry above zero; otherwise it
  // is unknown until collectProbe stores the probe's answer.
  auto pos = libraryPosition(state, path);
  double duration =
      pos && *pos < state.libraryDurations.size() ? state.libraryDurations[*pos] : 0.0;
  state.currentDuration = duration;
  state.durationKnown = duration > 0;
  state.waveReady = false;
  // The previous item's bars are zeroed at once; audio items keep these zeros, since only video
  // gets a waveform job.
  state.waveform.fill(0.0f);
  if (!(duration > 0)) startProbe(state, path);
  if (video) startWaveformJob(state, path);
}

void stopPlayerProcess(PlayerState& state) {
  // A child already seen to have ended (and reaped) has nothing left to kill.
  if (state.playerRun.active() && !state.playerRun.endedAt())
    logInfo("player: killing pid=", state.playerRun.pid());
  // Whatever ended before is no longer judged: something else plays or nothing does.
  state.playerRun.stop();
  // Dropping endedPlay means a relaunch is never judged by the previous run's end, so it cannot
  // trigger an advance.
  state.endedPlay.reset();
  state.playing = false;
  state.paused = false;
}

// Pausing kills the child: the position is saved into startPosition first, and resuming relaunches
// from it. paused is set after the stop because stopPlayerProcess clears it.
void togglePause(PlayerState& state) {
  if (state.playing) {
    double pos = playbackPosition(state);
    state.startPosition = pos;
    stopPlayerProcess(state);
    state.paused = true;
    logInfo("player: paused at ", Fixed{pos, 1}, "s (killed)");
    setPlayerStatus(state, "paused");
    return;
  }
  if (state.paused) {
    // A pause within the first half second resumes from 0, which counts as a fresh start again.
    launchCurrent(state, state.startPosition > kFreshStartLimit ? state.startPosition : 0.0);
    return;
  }
  if (currentTrackPath(state)) {
    launchCurrent(state, 0.0);
    return;
  }
  if (!state.playlists.empty()) {
    // Falls back to the shown playlist's selected row, clamped into range, and makes that playlist
    // the playing source.
    std::uint64_t shown = std::min<std::uint64_t>(state.shownPlaylist, state.playlists.size() - 1);
    const auto& items = state.playlists[shown].items;
    if (!items.empty()) {
      state.sourceIsPlaylist = true;
      state.currentPlaylist = shown;
      state.currentItem = std::min<std::uint64_t>(state.playlistRow, items.size() - 1);
      launchCurrent(state, 0.0);
      return;
    }
  }
  if (!state.searchHits.empty()) {
    // Then falls back to the library table's selected search hit, clamped to the last hit.
    std::uint64_t row = std::min<std::uint64_t>(state.libraryRow, state.searchHits.size() - 1);
    state.sourceIsPlaylist = false;
    state.currentItem = state.searchHits[row].item;
    launchCurrent(state, 0.0);
    return;
  }
  setPlayerStatus(state, "no matching media");
}

// For example, -5 seeks to 0, and 500 with a known duration of 240 seeks to 240. With an unknown
// duration there is no upper limit, and a NaN target becomes currentDuration, which may be 0 and
// so a fresh start.
void seekTo(PlayerState& state, double seconds) {
  double target = seconds;
  if (std::isnan(target)) {
    target = state.currentDuration;
  } else {
    target = std::max(target, 0.0);
    if (state.durationKnown && target > state.currentDuration) target = state.currentDuration;
  }
  logInfo("player: seek to ", Fixed{target, 1}, "s");
  launchCurrent(state, target);
}

void setVolume(PlayerState& state) {
  setPlayerStatus(state, strCat("volume ", volumePercent(state.volume), "%"));
  // The volume reaches ffplay only through its arguments, so a change while playing is a relaunch
  // at the current position.
  if (state.playing) launchCurrent(state, playbackPosition(state));
}

void setSpeedStatus(PlayerState& state, double speed) {
  setPlayerStatus(state, strCat("speed ", Fixed{speed, 2}, "x"));
}

void stepSpeed(PlayerState& state) {
  // The position is taken before speedIndex changes, because playbackPosition multiplies the
  // elapsed time by the current speed. The index wraps from the last entry back to the first.
  double pos = state.playing ? playbackPosition(state) : state.startPosition;
  std::uint64_t idx = std::min<std::uint64_t>(state.speedIndex, kPlaybackSpeeds.size() - 1);
  state.speedIndex = (idx + 1) % kPlaybackSpeeds.size();
  setSpeedStatus(state, playbackSpeed(state));
  if (state.playing) {
    launchCurrent(state, pos);
    // Set again because launchCurrent replaced the status with its playing message.
    setSpeedStatus(state, playbackSpeed(state));
  }
}

void toggleVideoFullscreen(PlayerState& state) {
  auto path = currentTrackPath(state);
  if (!path || !isVideoPath(*path)) {
    setPlayerStatus(state, "fullscreen applies to video");
    return;
  }
  // The flag is kept while stopped and takes effect as -fs on the next video launch.
  state.videoFullscreen = !state.videoFullscreen;
  setPlayerStatus(state, strCat("video fullscreen ", state.videoFullscreen ? "on" : "off"));
  if (state.playing) launchCurrent(state, playbackPosition(state));
}

void abandonPlaybackJobs(PlayerState& state) {
  state.probeChild = Child{};
  state.probeRunning = false;
  // Only a job still running has its file removed here; collectWaveform unlinks the file of a job
  // it collects.
  bool hadJob = state.waveJob.running();
  state.waveJob = Child{};
  if (hadJob)
    if (auto out = waveformFilePath()) ::unlink(out->c_str());
}

// The same file name serves every item, which is why startWaveformJob unlinks it before each new
// job.
Result<std::string> waveformFilePath() {
  auto dir = privateTempDir();
  if (!dir) return Unexpected(dir.error());
  return strCat(*dir, "/orrindal-wave.raw");
}

}  // namespace orrindal

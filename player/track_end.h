// How both players run a track's ffplay and tell a track that played to its end from one that
// failed, once its ffplay has ended by itself. One TrackRun holds a launched ffplay for either
// player: the watch process (platform/child_watch.h) notes the steady clock of ffplay's end as it
// happens, whatever the player's frames are doing (a window held up, a workspace tab that is not
// shown, the whole program stopped), so the time a track played is its ffplay's run time, and a
// step of the wall clock changes nothing. ffplay and the duration probe end with the program. The
// judgement rests on that time, ffplay's own report and the duration probe. A track failed when
// ffplay reported that it could not open or decode the file (whatever its exit code: it exits 0
// after that report too), when it ended clearly before its known duration, or, with no duration
// known, within its first five seconds: a short clip (a voice note, a sound) played to its end
// moves the playlist on.
//
// Calling order: TrackRun::start at every launch and startDurationProbe at a fresh one; every
// frame (from the first) TrackRun::endedAt; when the player acts on the end, TrackRun::takeFailure
// and stop; once the probe has ended, probedDuration reads its answer; endedPlayFailed judges.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace orrindal {

// Media seconds a track of unknown duration must play to count as played.
inline constexpr double kMinPlayedSeconds = 5.0;

// Whether a track whose player ended by itself failed. `start` is where it started and `reached`
// the position it had reached by the clock when its player ended (media seconds); `duration` its
// known duration (0 or less, or not a number: unknown). With a duration it failed when `reached`
// falls short of it by more than a second or a tenth of the duration, whichever is more: the
// clock runs ahead of the media while the player starts, and a container's
// duration can be an estimate. Without one, when it played less than kMinPlayedSeconds.
bool trackEndedEarly(double start, double reached, double duration);

// A track whose player has been seen to end, kept until its end can be judged (the duration probe
// may still be running).
struct EndedPlay {
  double start = 0;                   // media seconds it started from
  double reached = 0;                 // media seconds reached by the clock when its player ended
  std::optional<std::string> report;  // ffplay's line saying the file could not be played
};

// Whether the ended track failed: ffplay reported so, or trackEndedEarly with `duration`.
bool endedPlayFailed(const EndedPlay& ended, double duration);

// ffplay's error output for one launch, on a pipe of its own. The pipe's writing end never
// blocks, so ffplay never waits on it (what does not fit is dropped) and nothing reads it while
// the track plays: the lines that come first, where ffplay reports a file it could not open, are
// read once ffplay has ended. An empty report (the default) holds nothing.
class FfplayReport {
 public:
  FfplayReport() = default;
  // ffplay's line, made single-line, saying that it could not open or decode the file it was
  // started for, when one is among its first lines (4 KiB past the path): one that begins with
  // the file's path and ": " (the input could not be opened: missing, unreadable, empty, not
  // media; an empty path too) or with "Failed to open file '" (no stream it could decode). Other
  // output (the sound system's own warnings, errors while decoding) is not such a report. The
  // line is cut to 4 KiB at a whole character. Reads what has come, without waiting, once: the
  // report is empty afterwards.
  std::optional<std::string> takeFailure();

 private:
  friend Result<Child> startFfplay(const std::vector<std::string>& argv, FfplayReport& report);
  UniqueFd fd_;       // the pipe's reading end
  std::string path_;  // the media path ffplay was started for
};

// Starts ffplay with `argv` (the media path last) with standard input and output on the null
// device and its standard error in `report` (replacing what it held); it ends with the program.
// Errors: those of making the pipe or starting ffplay.
Result<Child> startFfplay(const std::vector<std::string>& argv, FfplayReport& report);

// One launch of ffplay for a track, from its start until the player is done with it.
class TrackRun {
 public:
  // Starts ffplay with `argv` (the media path last) with standard input and output on the null
  // device and its standard error in the report, stopping any earlier run first. Errors: those
  // of making the pipe or starting ffplay.
  Result<> start(const std::vector<std::string>& argv);
  // Started and not yet stopped (it may have ended by itself).
  bool active() const { return active_; }
  pid_t pid() const { return pid_; }
  // The steady clock (steadyNanos) just before ffplay was started.
  std::int64_t launchNs() const { return launchNs_; }
  // When ffplay ended (steadyNanos), once it has: the moment the watch noted, else the moment
  // this call first sees the end (a wait of zero time, which also reaps it). Nothing while it runs
  // or when not active. Call it every frame: it never blocks.
  std::optional<std::int64_t> endedAt();
  // What the last endedAt answered, without looking again.
  std::optional<std::int64_t> endSeen() const {
    return endNs_ != 0 ? std::optional(endNs_) : std::nullopt;
  }
  // ffplay's report that it could not play the file (FfplayReport::takeFailure).
  std::optional<std::string> takeFailure() { return report_.takeFailure(); }
  // Kills and reaps a running ffplay and forgets the run.
  void stop();

 private:
  Child child_;
  FfplayReport report_;
  UniqueFd endNote_;  // the watch writes ffplay's end here (child_watch.h)
  pid_t pid_ = -1;
  std::int64_t launchNs_ = 0;
  std::int64_t endNs_ = 0;  // 0 while it runs
  bool active_ = false;
};

// Starts ffprobe (resolved as ORRINDAL_FFPROBE_BIN or "ffprobe") asking for the duration of
// `path`, its answer on a pipe; it ends with the program. Errors: those of starting it.
Result<Child> startDurationProbe(const std::string& path);

// What an ended probe answered, read without waiting: nothing when it printed nothing; else the
// first 64 bytes it printed, trailing blanks dropped, as a decimal number of seconds (0 when that
// does not parse or is not finite).
std::optional<double> probedDuration(const Child& probe);

}  // namespace orrindal

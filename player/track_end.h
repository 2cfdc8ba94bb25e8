// How both players tell a track that played to its end from one that failed, once its ffplay has
// ended by itself, and the duration probe that judgement rests on. A track counts as failed only
// when it ended clearly before its known duration, or, with no duration known, within its first
// five seconds: a short clip (a voice note, a sound) played to its end moves the playlist on.
//
// Calling order: startDurationProbe at a fresh launch; once the probe process has ended,
// probedDuration reads its answer; trackEndedEarly judges the player's end with it.
#pragma once
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/process.h"

namespace orrindal {

// Media seconds a track of unknown duration must play to count as played.
inline constexpr double kMinPlayedSeconds = 5.0;

// Whether a track whose player ended by itself failed. `start` is where it started and `reached`
// the position it had reached by the wall clock when its player was seen to end (media seconds);
// `duration` its known duration (0 or less, or not a number: unknown). With a duration it failed
// when `reached` falls short of it by more than a second or a tenth of the duration, whichever is
// more: the wall clock runs ahead of the media while the player starts, and a container's
// duration can be an estimate. Without one, when it played less than kMinPlayedSeconds.
bool trackEndedEarly(double start, double reached, double duration);

// Starts ffprobe (resolved as ORRINDAL_FFPROBE_BIN or "ffprobe") asking for the duration of
// `path`, its answer on a pipe. Errors: those of starting it.
Result<Child> startDurationProbe(const std::string& path);

// What an ended probe answered, read without waiting: nothing when it printed nothing; else the
// first 64 bytes it printed, trailing blanks dropped, as a decimal number of seconds (0 when that
// does not parse or is not finite).
std::optional<double> probedDuration(const Child& probe);

}  // namespace orrindal

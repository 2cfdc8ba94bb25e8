// The per-frame playback tick: the duration probe's result, the waveform file turned into the
// display values, the end of the player child and the move to the next item.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/playback.h"
#include "player/random_draw.h"
#include "player/state_file.h"

namespace orrindal {

namespace {

constexpr std::size_t kWaveformFileCap = 2'000'000;
constexpr std::size_t kWaveformMinBytes = 10;

// A fresh generator per draw, seeded with the wall clock.
std::uint64_t randomBelow(std::uint64_t bound) {
  return drawBelow(static_cast<std::uint64_t>(nowNanos()), bound);
}

void collectProbe(PlayerState& state) {
  if (!state.probeRunning || !state.probeChild.tryWait()) return;
  if (const std::optional<double> answer = probedDuration(state.probeChild)) {
    const double value = *answer;
    state.currentDuration = value;
    if (value > 0) {
      state.durationKnown = true;
      if (auto path = currentTrackPath(state)) {
        std::string p(*path);
        if (auto pos = libraryPosition(state, p); pos && *pos < state.libraryDurations.size())
          state.libraryDurations[*pos] = value;
        (void)savePlayerState(state);
      }
      logInfo("player: duration=", Fixed{value, 1}, "s");
    }
  }
  state.probeChild = Child{};
  state.probeRunning = false;
}

void collectWaveform(PlayerState& state) {
  if (!state.waveJob.running() || !state.waveJob.tryWait()) return;
  state.waveJob = Child{};
  auto path = waveformFilePath();
  if (!path) return;
  // The private folder is ours alone; O_NOFOLLOW is a second guard against a planted link.
  int raw = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) return;
  UniqueFd fd(raw);
  ::unlink(path->c_str());
  auto data = readFdCapped(fd.get(), kWaveformFileCap);
  if (!data || data->size() < kWaveformMinBytes) return;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  state.waveform = computeWaveform(bytes);
  state.waveReady = true;
  logInfo("player: waveform loaded (", data->size(), " samples)");
}

bool canAdvance(const PlayerState& state) {
  if (state.sourceIsPlaylist)
    return state.currentPlaylist < state.playlists.size() &&
           state.playlists[state.currentPlaylist].items.size() >= 2;
  return state.searchHits.size() > 1;
}

// The end of the player. The time it played ends when its ffplay ended (its run's noted end),
// so neither the frames it takes to see or act on it, nor a tab that was not shown, nor the wait
// for the probe adds to it. It is acted on from the 16th frame after the launch, and judged as
// soon as ffplay's report or the duration (a probe still running is waited for) can tell.
void collectPlayerEnd(PlayerState& state) {
  notePlayerEnd(state);
  if (state.playerRun.endSeen() && state.framesSinceLaunch >= kPlayerEndCheckFrames) {
    const double pos = playbackPosition(state);
    logInfo("player: process exited after ", Fixed{pos, 1}, "s playback");
    EndedPlay ended{state.startPosition, pos, state.playerRun.takeFailure()};
    stopPlayerProcess(state);
    state.endedPlay = std::move(ended);
  }
  if (!state.endedPlay || (state.probeRunning && !state.endedPlay->report)) return;
  const EndedPlay ended = std::move(*state.endedPlay);
  state.endedPlay.reset();
  const double duration = state.durationKnown ? state.currentDuration : 0.0;
  if (endedPlayFailed(ended, duration)) {
    const double played = ended.reached - ended.start;
    if (ended.report) {
      logWarn("player: ffplay: ", *ended.report);
      logWarn("player: track died too quickly (", Fixed{played, 1}, "s), not advancing");
    } else if (duration > 0) {
      logWarn("player: track died too quickly (", Fixed{played, 1}, "s, ended at ",
              Fixed{ended.reached, 1}, "s of ", Fixed{duration, 1}, "s), not advancing");
    } else {
      logWarn("player: track died too quickly (", Fixed{played, 1}, "s), not advancing");
    }
    setPlayerStatus(state, "playback failed - check file/codec");
    return;
  }
  if (canAdvance(state)) {
    logInfo("player: advancing to next track");
    advanceTrack(state);
  } else {
    logInfo("player: playback complete (no more tracks)");
  }
}

}  // namespace

std::array<float, kWaveformBars> computeWaveform(std::span<const std::uint8_t> samples) {
  const std::size_t n = samples.size();
  std::array<double, kWaveformBars> peaks{};
  for (std::size_t i = 0; i < kWaveformBars; ++i) {
    std::size_t from = n * i / kWaveformBars;
    std::size_t to = std::min(n * (i + 1) / kWaveformBars, n);
    int best = 0;
    for (std::size_t j = from; j < to; ++j) best = std::max(best, std::abs(samples[j] - 128));
    peaks[i] = best * (1.0 / 128.0);
  }
  // The reference level ignores the two loudest of the twenty largest peaks, so a few spikes do
  // not flatten the rest.
  std::array<double, 20> top{};
  for (double p : peaks) {
    auto smallest = std::min_element(top.begin(), top.end());
    if (p > *smallest) *smallest = p;
  }
  std::sort(top.begin(), top.end(), std::greater<>());
  double sum = 0;
  int count = 0;
  for (std::size_t i = 2; i < top.size(); ++i)
    if (top[i] > 0.001) {
      sum += top[i];
      ++count;
    }
  double reference = count > 0 ? sum / count : *std::max_element(peaks.begin(), peaks.end());
  reference = std::max(reference, 0.035);
  std::array<double, kWaveformBars> shaped{};
  for (std::size_t i = 0; i < kWaveformBars; ++i) {
    double p = peaks[i];
    shaped[i] = p <= 0.001
                    ? 0.03
                    : std::min(0.1 + 0.9 * std::sqrt(std::min(p / reference, 1.35) / 1.35), 1.0);
  }
  std::array<float, kWaveformBars> out{};
  for (std::size_t i = 0; i < kWaveformBars; ++i) {
    double prev = shaped[i == 0 ? 0 : i - 1];
    double next = shaped[i + 1 < kWaveformBars ? i + 1 : i];
    out[i] = static_cast<float>(std::min(0.19 * prev + 0.62 * shaped[i] + 0.19 * next, 1.0));
  }
  return out;
}

void notePlayerEnd(PlayerState& state) { (void)state.playerRun.endedAt(); }

void pollPlayer(PlayerState& state) {
  collectProbe(state);
  collectWaveform(state);
  collectPlayerEnd(state);
}

void advanceTrack(PlayerState& state) {
  if (state.sourceIsPlaylist) {
    if (state.currentPlaylist >= state.playlists.size()) return;
    std::uint64_t c = state.playlists[state.currentPlaylist].items.size();
    if (c == 0) return;
    std::uint64_t next;
    if (c != 1 && state.shuffle) {
      next = randomBelow(c);
      if (next == state.currentItem) next = (next + 1) % c;
    } else {
      next = (state.currentItem + 1) % c;
    }
    state.currentItem = next;
    if (state.currentPlaylist == state.shownPlaylist) state.playlistRow = next;
  } else {
    const auto& hits = state.searchHits;
    if (hits.empty()) return;
    std::uint64_t count = hits.size();
    std::uint64_t row = 0;
    for (std::uint64_t i = 0; i < count; ++i)
      if (hits[i].item == state.currentItem) {
        row = i;
        break;
      }
    std::uint64_t next;
    if (count == 1) {
      next = 0;
    } else if (state.shuffle) {
      next = randomBelow(count);
      if (next == row) next = (next + 1) % count;
    } else {
      next = (row + 1) % count;
    }
    state.libraryRow = next;
    state.currentItem = hits[next].item;
    state.sourceIsPlaylist = false;
  }
  launchCurrent(state, 0.0);
}

}  // namespace orrindal

// Playback: ffplay's argument lists, the position rule, the waveform values, and real ffplay,
// ffprobe and ffmpeg runs on tiny generated media (stub programs where a failure or an argument
// list must be seen).
#include "player/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>

#include "platform/clock.h"
#include "platform/process.h"
#include "player/library_search.h"
#include "player/state_file.h"
#include "tests/support/search_steps.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Silent SDL output for every ffplay the tests start, and a private home for state saves.
struct Env {
  TempDir dir;
  ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
  ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
  ScopedEnv profile{"USERPROFILE", std::nullopt};
  ScopedEnv home{"HOME", dir.path()};
};

// Generates media with ffmpeg from lavfi sources; the audio is a slow, loud wave so that the
// 50-per-second waveform keeps it.
std::string makeMedia(const TempDir& d, const std::string& name, double seconds, bool video,
                      bool audio) {
  std::string out = d.file(name);
  std::string dur = std::to_string(seconds);
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  if (video) {
    for (std::string a : {"-f", "lavfi", "-i"}) args.push_back(a);
    args.push_back("color=c=black:s=32x32:r=10:d=" + dur);
  }
  if (audio) {
    for (std::string a : {"-f", "lavfi", "-i"}) args.push_back(a);
    args.push_back("aevalsrc=0.8*sin(2*PI*2*t):s=8000:d=" + dur);
  }
  if (video)
    for (std::string a : {"-c:v", "mpeg4"}) args.push_back(a);
  if (audio && video)
    for (std::string a : {"-c:a", "flac"}) args.push_back(a);
  args.push_back(out);
  auto r = runQuiet(args, test::toolRun());
  EXPECT_TRUE(r && *r == 0) << name;
  return out;
}

// Polls like the Player tab's frame loop until `done` or the deadline (a guard against a hang,
// not a pacing: each pass checks for evidence).
bool pollUntil(PlayerState& s, const std::function<bool()>& done, double seconds = 60) {
  const test::Deadline deadline(seconds);
  while (!done()) {
    if (deadline.passed()) return false;
    ++s.framesSinceLaunch;
    pollPlayer(s);
    sleepMillis(5);
  }
  return true;
}

// Whether process `pid` has gone, waiting a minute at most: a stopped player is killed at once and
// reaped as soon as it has ended (by a thread of its own when that takes long).
bool processGone(pid_t pid) {
  return test::waitFor([&] { return ::kill(pid, 0) != 0; }, 60);
}

TEST(Playback, FfplayArguments) {
  struct Case {
    const char* path;
    double start;
    std::uint64_t speedIndex;
    float volume;
    bool fullscreen;
    std::vector<std::string> middle;  // between the ffplay path and "-autoexit"
  };
  const std::vector<Case> cases = {
      {"/m/a.mp3",
       0.5,
       0,
       0.72f,
       false,
       {"-hide_banner", "-nostats", "-window_title", "a.mp3", "-volume", "72", "-nodisp", "-vn",
        "-sn"}},
      {"/m/a.mp3",
       0.6,
       4,
       1.3f,
       true,
       {"-ss", "0.6", "-hide_banner", "-nostats", "-window_title", "a.mp3", "-volume", "100",
        "-nodisp", "-vn", "-sn", "-af", "atempo=2.00"}},
      {"/m/v.mkv",
       0.0,
       1,
       -0.2f,
       false,
       {"-hide_banner", "-nostats", "-window_title", "v.mkv", "-volume", "0", "-framedrop", "-sync",
        "audio", "-vf", "setpts=0.800*PTS", "-af", "atempo=1.25"}},
      {"/m/v.mkv",
       12.34,
       2,
       0.125f,
       true,  // 12.5 rounds away from zero
       {"-ss", "12.3", "-hide_banner", "-nostats", "-window_title", "v.mkv", "-volume", "13", "-fs",
        "-framedrop", "-sync", "audio", "-vf", "setpts=0.667*PTS", "-af", "atempo=1.50"}},
      {"/m/v.mkv",
       0.0,
       9,
       0.72f,
       false,  // beyond the table reads as 2.0
       {"-hide_banner", "-nostats", "-window_title", "v.mkv", "-volume", "72", "-framedrop",
        "-sync", "audio", "-vf", "setpts=0.500*PTS", "-af", "atempo=2.00"}},
  };
  for (const Case& c : cases) {
    PlayerState s;
    s.speedIndex = c.speedIndex;
    s.volume = c.volume;
    s.videoFullscreen = c.fullscreen;
    std::vector<std::string> want{"ffplay"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    for (std::string a : {"-autoexit", "-loglevel", "error", "--"}) want.push_back(a);
    want.push_back(c.path);
    EXPECT_EQ(buildFfplayArgs(s, "ffplay", c.path, c.start), want) << c.path << " " << c.start;
  }
}

TEST(Playback, PositionRule) {
  PlayerState s;
  s.playing = true;
  s.speedIndex = 2;
  s.startPosition = 20;
  // Nothing launched: the run's launch is 0 on the steady clock.
  const std::int64_t later = 10'000'000'000;
  EXPECT_DOUBLE_EQ(playbackPositionAt(s, later), 35.0);
  s.durationKnown = true;
  s.currentDuration = 30;
  EXPECT_DOUBLE_EQ(playbackPositionAt(s, later), 30.0);
  EXPECT_DOUBLE_EQ(playbackPositionAt(s, -1), 20.0);  // before the launch
  s.playing = false;
  EXPECT_DOUBLE_EQ(playbackPositionAt(s, later), 20.0);
}

TEST(Playback, WaveformValues) {
  // Silence: every value 0.03.
  std::vector<std::uint8_t> silence(1000, 128);
  for (float v : computeWaveform(silence)) EXPECT_FLOAT_EQ(v, 0.03f);

  // Ten full-scale bytes: bucket 20k+19 holds byte k, every other bucket is empty (0.03). The
  // reference is 1.0, so a full byte shapes to 0.1 + 0.9 * sqrt(1 / 1.35).
  const double level = 0.1 + 0.9 * std::sqrt(1 / 1.35);
  EXPECT_NEAR(level, 0.8746, 1e-4);
  std::vector<std::uint8_t> ten(10, 0);
  auto w10 = computeWaveform(ten);
  EXPECT_NEAR(w10[0], 0.03, 1e-6);
  EXPECT_NEAR(w10[18], 0.19 * level + 0.81 * 0.03, 1e-6);
  EXPECT_NEAR(w10[19], 0.62 * level + 0.38 * 0.03, 1e-6);
  EXPECT_NEAR(w10[199], 0.81 * level + 0.19 * 0.03, 1e-6);

  // Two loud spikes over an even level: the reference is the even level, so the spikes reach 1.0
  // and the rest sit at 0.1 + 0.9 * sqrt(1 / 1.35) before smoothing.
  std::vector<std::uint8_t> bytes(2000, 128 + 32);  // peak 0.25 everywhere
  for (int i = 0; i < 10; ++i) {
    bytes[500 + i] = 255;
    bytes[1500 + i] = 0;
  }
  auto w = computeWaveform(bytes);
  EXPECT_NEAR(w[100], level, 1e-6);
  EXPECT_NEAR(w[50], std::min(0.19 * level + 0.62 * 1.0 + 0.19 * level, 1.0), 1e-6);
  EXPECT_NEAR(w[150], w[50], 1e-6);
}

// Launching, the probe with its save, the waveform of a video, and the end of a played track,
// all with the real tools.
TEST(Playback, RealToolsPlayProbeAndEnd) {
  Env env;
  std::string song = makeMedia(env.dir, "song.flac", 1.0, false, true);
  // At least 200 waveform bytes (50 a second), so that every bar has a sample.
  std::string clip = makeMedia(env.dir, "clip.mkv", 4.5, true, true);
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  appendLibraryItem(s, song);
  appendLibraryItem(s, clip);
  refreshSearchQuery(s);
  ASSERT_TRUE(test::settleSearch(s));

  test::StderrCapture err;
  s.currentItem = 0;
  launchCurrent(s, 0.0);
  ASSERT_TRUE(s.playerRun.active());
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.statusText.view(), "playing song.flac");
  EXPECT_TRUE(s.probeRunning);
  ASSERT_TRUE(pollUntil(s, [&] { return !s.probeRunning; }));
  EXPECT_TRUE(s.durationKnown);
  EXPECT_NEAR(s.currentDuration, 1.0, 0.05);
  EXPECT_NEAR(s.libraryDurations[0], 1.0, 0.05);
  EXPECT_TRUE(test::contains(test::readFile(env.dir.file(".orrindal/player_playlist.m3u")),
                             "\t" + song + "\n"));
  // ffplay ends by itself (-autoexit): the song played to its end, short as it is, so the
  // table moves on to its next row, the video.
  ASSERT_TRUE(pollUntil(s, [&] { return s.currentItem == 1; }));
  EXPECT_EQ(s.libraryRow, 1u);
  ASSERT_TRUE(s.playerRun.active());
  EXPECT_EQ(s.statusText.view(), "playing video clip.mkv");

  // The video gets a waveform from its slow wave; its end moves on to the next row (the first,
  // cycling).
  ASSERT_TRUE(pollUntil(s, [&] { return s.waveReady; }));
  float lo = *std::min_element(s.waveform.begin(), s.waveform.end());
  float hi = *std::max_element(s.waveform.begin(), s.waveform.end());
  EXPECT_GT(hi, 0.7f);
  EXPECT_LT(lo, 0.4f);
  ASSERT_TRUE(pollUntil(s, [&] { return s.currentItem == 0; }));
  EXPECT_EQ(s.libraryRow, 0u);
  EXPECT_TRUE(s.playerRun.active());
  pid_t pid = s.playerRun.pid();
  stopPlayerProcess(s);
  EXPECT_TRUE(processGone(pid));
  std::string text = err.text();
  EXPECT_TRUE(test::contains(text, "info: player: launching song.flac at 0.0s\n"));
  EXPECT_TRUE(test::contains(text, "info: player: duration=1.0s\n"));
  EXPECT_TRUE(test::contains(text, "info: player: waveform loaded ("));
  EXPECT_TRUE(test::contains(text, "info: player: advancing to next track\n"));
  EXPECT_FALSE(test::contains(text, "too quickly")) << text;
  EXPECT_FALSE(test::contains(std::string(s.statusText.view()), "failed"));
  deinitPlayerState(s);
}

// A video without audio gives no waveform, even when a waveform file of an earlier item is
// still lying in the job's place.
TEST(Playback, SilentVideoShowsNoOldWaveform) {
  Env env;
  std::string silent = makeMedia(env.dir, "silent.mkv", 1.0, true, false);
  auto wavePath = waveformFilePath();
  ASSERT_TRUE(wavePath);
  EXPECT_NE(*wavePath, "/tmp/orrindal-wave.raw");
  test::writeFile(*wavePath, std::string(500, '\xff'));
  PlayerState s;
  appendLibraryItem(s, silent);
  launchCurrent(s, 0.0);
  ASSERT_TRUE(s.waveJob.running());
  ASSERT_TRUE(pollUntil(s, [&] { return !s.waveJob.running() && !s.probeRunning; }));
  EXPECT_FALSE(s.waveReady);
  deinitPlayerState(s);
}

// A stub ffplay that records its arguments and waits to be killed.
std::string recordingFfplay(const TempDir& d) {
  return test::writeStub(d.path(), "ffplay-stub",
                         "echo \"$*\" >> " + d.file("calls") + "\nexec sleep 60\n");
}

// Waits until the recording stub has written `n` calls (a child killed before it wrote would
// lose its line).
void waitForCalls(const TempDir& d, std::size_t n) {
  auto lines = [&] {
    std::string t = test::fileExists(d.file("calls")) ? test::readFile(d.file("calls")) : "";
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  };
  ASSERT_TRUE(test::waitFor([&] { return lines() >= n; }, 60))
      << "the ffplay stub noted " << lines() << " runs, not " << n;
}

TEST(Playback, CommandsRelaunchAndReap) {
  Env env;
  std::string song = makeMedia(env.dir, "a.wav", 0.2, false, true);
  std::string movie = makeMedia(env.dir, "m.mkv", 0.2, true, true);
  ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN", recordingFfplay(env.dir));
  PlayerState s;
  appendLibraryItem(s, song);
  appendLibraryItem(s, movie);
  s.libraryDurations[0] = 100;  // known: no probe
  refreshSearchQuery(s);
  ASSERT_TRUE(test::settleSearch(s));

  togglePause(s);  // nothing playing: starts the current item
  waitForCalls(env.dir, 1);
  ASSERT_TRUE(s.playing);
  EXPECT_FALSE(s.probeRunning);
  EXPECT_TRUE(s.durationKnown);
  pid_t first = s.playerRun.pid();
  s.volume = 0.5f;
  setVolume(s);
  waitForCalls(env.dir, 2);
  EXPECT_TRUE(processGone(first));
  EXPECT_EQ(s.statusText.view(), "playing a.wav");  // the relaunch replaced "volume 50%"
  stepSpeed(s);
  EXPECT_EQ(s.statusText.view(), "speed 1.25x");
  waitForCalls(env.dir, 3);
  toggleVideoFullscreen(s);
  EXPECT_EQ(s.statusText.view(), "fullscreen applies to video");
  EXPECT_FALSE(s.videoFullscreen);

  // Paused where the steady clock says the run has reached, at 1.25x.
  const double from = s.startPosition;
  const std::int64_t launch = s.playerRun.launchNs();
  const std::int64_t before = steadyNanos();
  togglePause(s);
  const std::int64_t after = steadyNanos();
  EXPECT_TRUE(s.paused);
  EXPECT_FALSE(s.playerRun.active());
  EXPECT_GE(s.startPosition, from + 1.25 * static_cast<double>(before - launch) / 1e9);
  EXPECT_LE(s.startPosition, from + 1.25 * static_cast<double>(after - launch) / 1e9);
  s.startPosition = 2.5;  // a resume point past the fresh-start limit, whatever the time taken
  EXPECT_EQ(s.statusText.view(), "paused");
  stepSpeed(s);  // while paused only the index changes
  EXPECT_EQ(s.speedIndex, 2u);
  EXPECT_FALSE(s.playerRun.active());
  togglePause(s);  // resume at the stored position with the new speed
  waitForCalls(env.dir, 4);
  EXPECT_TRUE(s.playing);
  seekTo(s, -5);
  waitForCalls(env.dir, 5);
  seekTo(s, 1000);  // beyond the known duration
  waitForCalls(env.dir, 6);
  EXPECT_DOUBLE_EQ(s.startPosition, 100.0);

  s.currentItem = 1;
  launchCurrent(s, 0.0);
  waitForCalls(env.dir, 7);
  toggleVideoFullscreen(s);
  waitForCalls(env.dir, 8);
  EXPECT_TRUE(s.videoFullscreen);
  EXPECT_EQ(s.statusText.view(), "playing video m.mkv");  // the relaunch's own status
  pid_t last = s.playerRun.pid();
  deinitPlayerState(s);
  EXPECT_TRUE(processGone(last));

  std::string calls = test::readFile(env.dir.file("calls"));
  const std::string a = "-hide_banner -nostats -window_title a.wav ";
  const std::vector<std::string> want = {
      a + "-volume 72 -nodisp -vn -sn -autoexit",
      a + "-volume 50 -nodisp -vn -sn -autoexit",
      a + "-volume 50 -nodisp -vn -sn -af atempo=1.25 -autoexit",
      "-ss 2.5 " + a + "-volume 50 -nodisp -vn -sn -af atempo=1.50 -autoexit",
      a + "-volume 50 -nodisp -vn -sn -af atempo=1.50 -autoexit",
      "-ss 100.0 " + a + "-volume 50 -nodisp -vn -sn -af atempo=1.50 -autoexit",
      "-hide_banner -nostats -window_title m.mkv -volume 50 -framedrop",
      "-fs -framedrop -sync audio -vf setpts=0.667*PTS -af atempo=1.50",
  };
  std::size_t at = 0;
  for (const std::string& w : want) {
    auto found = calls.find(w, at);
    ASSERT_NE(found, std::string::npos) << w << "\n" << calls;
    at = found + w.size();
  }
}

TEST(Playback, FailuresAndNothingToPlay) {
  Env env;
  std::string song = makeMedia(env.dir, "a.wav", 0.2, false, true);
  PlayerState s;
  togglePause(s);
  EXPECT_EQ(s.statusText.view(), "no matching media");

  s.libraryPaths = {env.dir.file("gone.mp3"), song};
  s.libraryDurations = {0, 5};
  s.currentItem = 0;
  test::StderrCapture err;
  launchCurrent(s, 0);
  EXPECT_EQ(s.statusText.view(), "file not found");
  EXPECT_FALSE(s.playerRun.active());
  s.currentItem = 7;
  launchCurrent(s, 0);
  EXPECT_EQ(s.currentItem, 0u);

  // A tool file that cannot be executed fails the start.
  std::string notExecutable = env.dir.write("ffplay-noexec", "#!/bin/sh\n", 0644);
  ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN", notExecutable);
  s.currentItem = 1;
  launchCurrent(s, 0);
  EXPECT_EQ(s.statusText.view(), "ffplay launch failed");
  EXPECT_FALSE(s.playing);
  // An ffplay that ends at once: noticed only after 16 frames, and not advanced.
  ScopedEnv quick("ORRINDAL_FFPLAY_BIN",
                  test::writeStub(env.dir.path(), "ffplay-quick", "exit 0\n"));
  s.playlists = {Playlist{"Queue", {song, song + "2"}}};
  s.sourceIsPlaylist = true;
  s.currentItem = 0;
  launchCurrent(s, 0);
  ASSERT_TRUE(s.playerRun.active());
  ASSERT_TRUE(pollUntil(s, [&] { return !s.playerRun.active(); }));
  EXPECT_GE(s.framesSinceLaunch, kPlayerEndCheckFrames);
  EXPECT_EQ(s.statusText.view(), "playback failed - check file/codec");
  EXPECT_EQ(s.currentItem, 0u);
  std::string text = err.text();
  EXPECT_TRUE(test::contains(text, "error: player: file not found: " + env.dir.file("gone.mp3")));
  EXPECT_TRUE(
      test::contains(text, "error: player: ffplay spawn failed for a.wav: error.AccessDenied"));
  EXPECT_TRUE(test::contains(text, "warning: player: track died too quickly (0."));
}

// A truncated track (its header promises 30 s, it holds about two) that ends while the Player
// tab is not shown, so that nothing polls it: when the tab shows again after the promised length,
// the time it played is its ffplay's run time, not the whole absence, so it failed and the list
// stays.
TEST(Playback, ATrackThatEndsWhileTheTabIsHiddenCountsOnlyItsRunTime) {
  Env env;
  // The length the header promises is long beside ffplay's start, which counts as time played:
  // about 80 ms of processor time, which takes seconds at a core's share on a busy machine (5 s
  // with 90 busy processes on two cores).
  constexpr double kPromised = 30;
  const std::string whole = makeMedia(env.dir, "whole.flac", kPromised, false, true);
  const std::string cut = env.dir.file("truncated.flac");
  // Its first tenth: the header's length stays, the sound stops after about two seconds.
  const std::string bytes = test::readFile(whole);
  test::writeFile(cut, bytes.substr(0, bytes.size() / 10));
  const std::string next = makeMedia(env.dir, "next.wav", 30.0, false, true);
  PlayerState s;
  s.playlists = {Playlist{"Queue", {cut, next}}};
  s.sourceIsPlaylist = true;
  test::StderrCapture err;
  launchCurrent(s, 0);
  ASSERT_TRUE(s.playerRun.active());
  const pid_t ffplay = s.playerRun.pid();
  // Shown until the probe has read the promised length; then another tab shows.
  ASSERT_TRUE(pollUntil(s, [&] { return !s.probeRunning; }));
  ASSERT_NEAR(s.currentDuration, kPromised, 0.1);
  // Its end, seen from outside: a zombie nothing has reaped, or gone when a shown frame saw it.
  const std::string stat = "/proc/" + std::to_string(ffplay) + "/stat";
  ASSERT_TRUE(test::waitFor(
      [&] {
        const std::string text = test::fileExists(stat) ? test::readFile(stat) : "";
        return text.empty() || text.find(") Z ") != std::string::npos;
      },
      120));
  // Away for longer than the track promised: a time counted up to the tab's return would reach
  // its end.
  const auto away = static_cast<std::int64_t>((kPromised + 0.5) * 1e9);
  ASSERT_TRUE(
      test::waitFor([&] { return steadyNanos() - s.playerRun.launchNs() > away; }, kPromised + 60));
  ASSERT_TRUE(pollUntil(s, [&] { return !s.playerRun.active(); }));
  const std::string text = err.text();
  EXPECT_EQ(s.statusText.view(), "playback failed - check file/codec") << text;
  EXPECT_EQ(s.currentItem, 0u);
  EXPECT_TRUE(test::contains(text, "warning: player: track died too quickly (")) << text;
  EXPECT_FALSE(test::contains(text, "info: player: advancing")) << text;
  deinitPlayerState(s);
}

TEST(Playback, AdvanceOrder) {
  Env env;
  ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN",
                   test::writeStub(env.dir.path(), "ffplay-wait", "exec sleep 60\n"));
  std::string song = makeMedia(env.dir, "a.wav", 0.2, false, true);
  PlayerState s;
  s.libraryPaths = {song, song, song};
  s.libraryDurations = {1, 1, 1};
  // Shuffle over two playlist items always picks the other one; the shown playlist follows.
  s.playlists = {Playlist{"Queue", {song, song}}};
  s.sourceIsPlaylist = true;
  s.shuffle = true;
  for (int i = 0; i < 20; ++i) {
    std::uint64_t before = s.currentItem;
    advanceTrack(s);
    EXPECT_NE(s.currentItem, before);
    EXPECT_EQ(s.playlistRow, s.currentItem);
  }
  // From the library: the current item not among the hits counts as row 0.
  s.shuffle = false;
  s.sourceIsPlaylist = false;
  s.searchHits = {{2, 5}, {0, 4}, {1, 3}};
  s.currentItem = 9;
  advanceTrack(s);
  EXPECT_EQ(s.libraryRow, 1u);
  EXPECT_EQ(s.currentItem, 0u);
  advanceTrack(s);
  advanceTrack(s);
  EXPECT_EQ(s.libraryRow, 0u);  // after the last row comes the first
  s.searchHits = {{1, 3}};
  advanceTrack(s);
  EXPECT_EQ(s.libraryRow, 0u);
  EXPECT_EQ(s.currentItem, 1u);
  deinitPlayerState(s);
}

}  // namespace
}  // namespace orrindal

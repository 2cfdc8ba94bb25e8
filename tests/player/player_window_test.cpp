// The stand-alone player window: media kinds, ffplay's argument lists (checked against real
// ffmpeg for awkward subtitle names), the shuffle draw, the agents' prompts, the window driven by
// scripted input with a stub ffplay and a stub codex, and one real run under Xvfb with ffplay.
#include "player/player_window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gfx/gfx_test_support.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "player/player_agents.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"
#include "tests/workspace/workspace_run.h"
#include "ui/font_cache.h"
#include "ui/text.h"

namespace orrindal {
namespace {

using gfx::DrawKind;
using gfx::InputScript;
using test::contains;
using test::ScopedEnv;
using test::TempDir;

// Waits for evidence, failing the test when it does not come.
template <typename Pred>
bool waitUntil(Pred pred, double seconds = 60) {
  if (test::waitFor(pred, seconds, 10)) return true;
  ADD_FAILURE() << "evidence never came";
  return false;
}

// True once the process has ended (a zombie not yet reaped counts as ended).
bool processEnded(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return out;
}

TEST(PlayerWindowKinds, VideoAudioAndBaseNames) {
  const std::vector<std::pair<std::string, bool>> kinds{
      {"clip.mkv", true}, {"CLIP.MKV", true}, {"song.MP3", false},     {"archive.tar.webm", true},
      {"a.wmv", true},    {"noext", false},   {"dir.mp4/file", false}, {"x.mp4extra", false}};
  for (auto& [path, video] : kinds) EXPECT_EQ(playerWindowIsVideo(path), video) << path;
  // The window's titles split at "/" only.
  EXPECT_EQ(baseName("/m/a/b.mp3"), "b.mp3");
  EXPECT_EQ(baseName("C:\\m\\b.mp3"), "C:\\m\\b.mp3");
  EXPECT_EQ(baseName("b.mp3"), "b.mp3");
}

TEST(PlayerWindowArgs, ListsForEachKindAndSpeed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(playerWindowArgs("ffplay", "m/a.mp3", 1.0, std::nullopt, true),
            (V{"ffplay", "-nodisp", "-autoexit", "-loglevel", "error", "-window_title", "a.mp3",
               "m/a.mp3"}));
  EXPECT_EQ(playerWindowArgs("ffplay", "a.mp3", 1.25, std::nullopt, true),
            (V{"ffplay", "-nodisp", "-af", "atempo=1.25", "-autoexit", "-loglevel", "error",
               "-window_title", "a.mp3", "a.mp3"}));
  EXPECT_EQ(playerWindowArgs("/x/ffplay", "v/clip.mkv", 1.0, std::string("v/clip.srt"), true),
            (V{"/x/ffplay", "-hwaccel", "auto", "-threads", "0", "-framedrop", "-sync", "audio",
               "-fast", "-vf", "subtitles=v/clip.srt", "-autoexit", "-loglevel", "error",
               "-window_title", "clip.mkv", "v/clip.mkv"}));
  EXPECT_EQ(playerWindowArgs("ffplay", "clip.mkv", 1.25, std::string("clip.srt"), false),
            (V{"ffplay", "-threads", "0", "-framedrop", "-sync", "audio", "-fast", "-vf",
               "subtitles=clip.srt,setpts=0.800*PTS", "-af", "atempo=1.25", "-autoexit",
               "-loglevel", "error", "-window_title", "clip.mkv", "clip.mkv"}));
  EXPECT_EQ(playerWindowArgs("ffplay", "clip.mp4", 2.0, std::nullopt, false)[8],
            "setpts=0.500*PTS");
}

TEST(PlayerWindowArgs, AwkwardSubtitleNamesWorkInRealFfmpeg) {
  TempDir t;
  std::string clip = t.file("clip.mkv");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t",
                       "1", clip},
                      test::toolRun()),
            0);
  const std::string srt = "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
  for (std::string name : {"it's: a, [test];x.srt", "back\\slash 'q'.srt", "plain.srt"}) {
    std::string path = t.write(name, srt);
    auto run = runCollect({"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf",
                           subtitlesFilter(path) + ",setpts=0.800*PTS", "-f", "null", "-"},
                          test::toolRun());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 0) << name << ": " << run->err;
  }
}

TEST(PlayerWindowArgs, HwaccelOnlyWhereFfplayTakesIt) {
  // Debian's ffplay refuses the option; a build that takes it answers -version with 0.
  EXPECT_FALSE(ffplayAcceptsHwaccel("ffplay"));
  TempDir t;
  EXPECT_TRUE(ffplayAcceptsHwaccel(test::writeStub(t.path(), "ffplay", "exit 0")));
  EXPECT_FALSE(ffplayAcceptsHwaccel(t.file("missing")));
}

TEST(PlayerWindowShuffle, DrawsEveryIndexInRange) {
  EXPECT_EQ(playerWindowShuffleIndex(42, 7), playerWindowShuffleIndex(42, 7));
  std::set<std::size_t> seen;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    auto i = playerWindowShuffleIndex(seed, 3);
    ASSERT_LT(i, 3u);
    seen.insert(i);
    EXPECT_EQ(playerWindowShuffleIndex(seed, 1), 0u);
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST(PlayerAgents, PromptsKeepNamesInsideTheirQuotes) {
  EXPECT_EQ(escapeSingleQuoted("it's"), "it'\\''s");
  auto sub = subtitleAgentPrompt("film's.mkv", "C:/media");
  EXPECT_TRUE(sub.starts_with(
      "Find and download subtitles for the video file 'film'\\''s.mkv' in directory 'C:/media'."));
  EXPECT_TRUE(
      sub.ends_with(" Save as .srt file with the same base name in the same directory."
                    " Install any needed tools with pip/apt."));
  EXPECT_EQ(downloadAgentPrompt("three word query", "/dl"),
            "Use yt-dlp to search YouTube for 'three word query' and download the top 5 audio "
            "results as opus to '/dl/'. Use: yt-dlp -x --audio-format opus -o "
            "'/dl/%(title)s.%(ext)s' 'ytsearch5:three word query' If yt-dlp is not found, "
            "install it with pip.");
  EXPECT_TRUE(contains(downloadAgentPrompt("a'; rm -rf ~; '", "/dl"),
                       "'ytsearch5:a'\\''; rm -rf ~; '\\'''"));
  ScopedEnv dl("ORRINDAL_PLAYER_DOWNLOAD_DIR", "/srv/music//");
  EXPECT_EQ(playerDownloadFolder(), "/srv/music");
}

// A stub ffplay and a stub codex: each run appends its arguments (one per line, then "--") and
// its pid under a lock; ffplay holds while the file "hold" exists, until "release" appears.
struct Stubs {
  TempDir dir;
  std::string ffplay, log = dir.file("args"), pids = dir.file("pids");
  // The duration probe answers what the file "duration" holds (nothing when it is missing),
  // after the file "hold-probe" is gone.
  std::string ffprobe, probePids = dir.file("probe-pids");
  Stubs() {
    ffprobe =
        test::writeStub(dir.path(), "ffprobe",
                        "echo $$ >> '" + probePids + "'; while [ -e '" + dir.file("hold-probe") +
                            "' ] && [ -d '" + dir.path() + "' ]; do sleep 0.05; done; cat '" +
                            dir.file("duration") + "' 2>/dev/null; exit 0");
    // Agents start side by side: a lock keeps one run's lines together in the shared log.
    auto record = "exec 9>>'" + dir.file("lock") +
                  "'; flock 9; for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                  "'; done; echo -- >> '" + log + "'; echo $$ >> '" + pids +
                  "'; flock -u 9; exec 9>&-; ";
    ffplay =
        test::writeStub(dir.path(), "ffplay",
                        "case \"$*\" in *-version*) exit 0;; esac; " + record + "if [ -e '" +
                            dir.file("hold") + "' ]; then while [ ! -e '" + dir.file("release") +
                            "' ] && [ -d '" + dir.path() + "' ]; do sleep 0.05; done; fi");
    // The agents outlive the window; they also end once the test's folder is gone.
    test::writeStub(dir.path(), "codex",
                    record + "while [ ! -e '" + dir.file("codex-done") + "' ] && [ -d '" +
                        dir.path() + "' ]; do sleep 0.05; done");
  }
  // Every run's argument list.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out(1);
    for (auto& l : lines(test::fileExists(log) ? test::readFile(log) : "")) {
      if (l == "--")
        out.emplace_back();
      else
        out.back().push_back(l);
    }
    out.pop_back();
    return out;
  }
  std::vector<std::string> allPids() const { return lines(test::readFile(pids)); }
  std::string lastPid() const { return allPids().back(); }
  void waitRuns(std::size_t n) const {
    waitUntil([&] { return runs().size() >= n; });
  }
  // The probes that have started so far. A window that closes right after a launch ends that
  // launch's probe, which may not have got as far as writing its pid: count probes, not runs.
  std::vector<std::string> probes() const {
    return test::fileExists(probePids) ? lines(test::readFile(probePids)) : lines("");
  }
  // Waits until the `n`th probe has answered and ended.
  void waitProbeEnded(std::size_t n) const {
    if (waitUntil([&] { return probes().size() >= n; }))
      waitUntil([&] { return processEnded(probes()[n - 1]); });
  }
};

struct WindowRun {
  std::string err;
  std::vector<gfx::DrawOp> ops;
  long frames = 0;
};

// Runs the window on the scripted platform with `hook` called in every frame.
WindowRun runWindow(const std::vector<std::string>& operands, InputScript script,
                    std::function<void(long)> hook = {}) {
  gfx::useScriptedPlatform(std::move(script));
  gfx::setFrameHook([&](long f) {
    if (hook) hook(f);
    if (f > 2000) gfx::requestWindowClose();  // a guard: no test runs this long
  });
  gfx::startDrawTrace();
  test::StderrCapture capture;
  EXPECT_TRUE(runPlayerWindow(operands));
  WindowRun r;
  r.frames = gfx::windowState().frames;
  r.err = capture.text();
  r.ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  gfx::setFrameHook(nullptr);
  gfx::useRealPlatform();
  return r;
}

std::vector<std::string> textsOfFrame(const WindowRun& r, long frame) {
  std::vector<std::string> out;
  for (auto& op : r.ops)
    if (op.kind == DrawKind::Text && op.frame == frame) out.push_back(op.text);
  return out;
}

bool hasText(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The working folder for as long as it lives.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// The scripted runs name their media relative to the stubs' folder, where these files are (a
// file that is not there is never handed to ffplay).
class PlayerWindowScripted : public ::testing::Test {
 protected:
  Stubs stubs;
  ScopedCwd cwd = [this] {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) stubs.dir.write(name, "");
    for (int i = 0; i < 30; ++i)
      stubs.dir.write("t" + std::to_string(i / 10) + std::to_string(i % 10) + ".mp3", "");
    return ScopedCwd(stubs.dir.path());
  }();
  ScopedEnv ffplayBin{"ORRINDAL_FFPLAY_BIN", stubs.ffplay};
  ScopedEnv ffprobeBin{"ORRINDAL_FFPROBE_BIN", stubs.ffprobe};
  ScopedEnv path{"PATH", stubs.dir.path() + ":" + getEnv("PATH").value_or("/usr/bin:/bin")};
};

TEST_F(PlayerWindowScripted, OperandsTitleAndNoTracks) {
  auto r = runWindow({"a.mp3", "-x", "b.mp3"}, InputScript().at(3).tap(KEY_Q), [&](long f) {
    if (f == 0) stubs.waitRuns(1);
  });
  EXPECT_EQ(stubs.runs()[0], (std::vector<std::string>{"-nodisp", "-autoexit", "-loglevel", "error",
                                                       "-window_title", "a.mp3", "a.mp3"}));
  EXPECT_TRUE(contains(r.err, "info: play: a.mp3\n"));
  auto texts = textsOfFrame(r, 1);
  EXPECT_TRUE(hasText(texts, "1/2  AUDIO  1.00x"));
  EXPECT_TRUE(hasText(texts, "NOW PLAYING"));
  EXPECT_TRUE(hasText(texts, "b.mp3"));
  EXPECT_EQ(r.frames, 4);

  auto empty = runWindow({}, InputScript().at(2).tap(KEY_SPACE).tap(KEY_N).at(3).tap(KEY_ESCAPE));
  EXPECT_TRUE(hasText(textsOfFrame(empty, 2), "(no tracks)"));
  EXPECT_TRUE(hasText(textsOfFrame(empty, 2), "STOPPED"));
  EXPECT_EQ(stubs.runs().size(), 1u);
}

// The end of a track is judged by the time its ffplay ran (the wall clock) against the probed
// duration, and acted on from the 16th frame after the launch.
TEST_F(PlayerWindowScripted, TrackEndRules) {
  // The stub holds until the frame hook lets it end.
  test::writeFile(stubs.dir.file("hold"), "");
  struct Case {
    const char* what;
    std::size_t entries;
    std::string duration;  // what the probe answers ("": nothing, the duration is unknown)
    long endAfterFrame;    // the hook of this frame ends the track
    std::string line;      // expected in the log ("" for none)
    std::size_t launches;
    long probeAfterFrame = 1;  // the probe answers in the hook of this frame
  };
  const std::string died = "warning: player: track died quickly (";
  const std::string advanced = "info: player: track ended, advancing\n";
  const std::vector<Case> cases{
      {"unknown duration, an end at once", 2, "", 2, "s), not advancing\n", 1},
      {"a half-second clip played to its end", 2, "0.5\n", 20, advanced, 2},
      {"a single entry", 1, "0.5\n", 20, "", 1},
      {"a 30-s track that stopped early", 2, "30.000000\n", 20, "s of 30.0s), not advancing\n", 1},
      // The verdict waits for the probe's answer; the time played ends with the player.
      {"an end at once, the probe answering later", 2, "", 19, "s), not advancing\n", 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.duration.empty())
      ::unlink(stubs.dir.file("duration").c_str());
    else
      test::writeFile(stubs.dir.file("duration"), c.duration);
    std::vector<std::string> entries{"a.mp3", "b.mp3"};
    entries.resize(c.entries);
    const std::size_t before = stubs.runs().size(), probesBefore = stubs.probes().size();
    InputScript script;
    script.at(std::max(c.endAfterFrame, c.probeAfterFrame) + 20).tap(KEY_Q);
    test::writeFile(stubs.dir.file("hold-probe"), "");
    auto r = runWindow(entries, script, [&](long f) {
      if (f == c.probeAfterFrame) {
        ::unlink(stubs.dir.file("hold-probe").c_str());
        stubs.waitProbeEnded(probesBefore + 1);  // its answer is read in the next frame
      }
      if (f == c.endAfterFrame) {
        stubs.waitRuns(before + 1);
        test::writeFile(stubs.dir.file("release"), "");
        waitUntil([&] { return processEnded(stubs.lastPid()); });
        ::unlink(stubs.dir.file("release").c_str());
      }
      if (f == c.endAfterFrame + 2 && c.launches == 2) stubs.waitRuns(before + 2);
    });
    if (c.line.empty()) {
      EXPECT_FALSE(contains(r.err, "player: track")) << r.err;
    } else {
      EXPECT_TRUE(contains(r.err, c.line)) << r.err;
      if (c.launches == 1) {
        EXPECT_TRUE(contains(r.err, died)) << r.err;
      }
    }
    auto runs = stubs.runs();
    ASSERT_EQ(runs.size(), before + c.launches);
    EXPECT_EQ(runs.back().back(), c.launches == 2 ? "b.mp3" : "a.mp3");
  }
}

TEST_F(PlayerWindowScripted, SpeedPauseRemoveAndQuery) {
  test::writeFile(stubs.dir.file("hold"), "");
  InputScript script;
  script.at(2)
      .tap(KEY_PERIOD)  // speed 1.25 for the next launch
      .at(4)
      .tap(KEY_SPACE)  // pause
      .at(6)
      .tap(KEY_SPACE)  // plays a.mp3 again from its start, at 1.25
      .at(8)
      .tap(KEY_P)  // previous: the last entry, c.mp3
      .at(10)
      .tap(KEY_X)  // remove the current last entry: a.mp3 plays
      .at(12)
      .tap(KEY_SLASH)
      .at(13)
      .type("q")
      .at(14)
      .tap(KEY_ESCAPE)  // ends typing only
      .at(16)
      .tap(KEY_ESCAPE);  // quits
  // Each launch is waited for, so the stub has recorded it before the next key stops it.
  auto r = runWindow({"a.mp3", "b.mp3", "c.mp3"}, script, [&](long f) {
    if (f == 0) stubs.waitRuns(1);
    if (f == 6) stubs.waitRuns(2);
    if (f == 8) stubs.waitRuns(3);
    if (f == 10) stubs.waitRuns(4);
  });
  EXPECT_EQ(r.frames, 17);
  EXPECT_TRUE(hasText(textsOfFrame(r, 2), "speed: 1.25x (next track)"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 4), "PAUSED"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 13), "q"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 14), "Query:"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 11), "1/2  AUDIO  1.25x"));
  auto runs = stubs.runs();
  ASSERT_EQ(runs.size(), 4u);
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  EXPECT_FALSE(has(runs[0], "-af"));
  EXPECT_TRUE(has(runs[1], "atempo=1.25"));
  EXPECT_EQ(runs[1].back(), "a.mp3");
  EXPECT_EQ(runs[2].back(), "c.mp3");
  EXPECT_EQ(runs[3].back(), "a.mp3");
}

TEST_F(PlayerWindowScripted, SpeedCyclesThroughSevenSteps) {
  InputScript script;
  for (int i = 0; i < 7; ++i) script.at(2 + i).tap(KEY_PERIOD);
  script.at(10).tap(KEY_Q);
  auto r = runWindow({}, script);
  EXPECT_TRUE(hasText(textsOfFrame(r, 7), "speed: 3.00x (next track)"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 8), "speed: 1.00x (next track)"));
}

// The names in the playlist's rows in `frame`, top to bottom (the 1100-pixel window's panel
// starts at x = 740; names are drawn 24 pixels in, at size 12).
std::vector<std::string> playlistRows(const WindowRun& r, long frame) {
  std::vector<std::string> out;
  for (auto& op : r.ops)
    if (op.kind == DrawKind::Text && op.frame == frame && op.rec.x == 764 && op.fontSize == 12)
      out.push_back(op.text);
  return out;
}

// "t00.mp3" to "t29.mp3": more entries than the 700-pixel window shows.
std::vector<std::string> thirtyEntries() {
  std::vector<std::string> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back("t" + std::to_string(i / 10) + std::to_string(i % 10) + ".mp3");
  return entries;
}

// The pointer over the window, then the wheel turned down one notch a frame in frames 2 to 11.
InputScript tenWheelNotchesDown() {
  InputScript script;
  script.at(1).mouseMove(300, 200);
  for (int f = 2; f < 12; ++f) script.at(f).wheel(-1);
  return script;
}

// The wheel anywhere scrolls the playlist a row a frame, no further than the last entry in the
// last row shown: 30 entries in the 700-pixel window, which shows 24 rows (from y = 45, 26 apart,
// while a row's top is at most 660).
TEST_F(PlayerWindowScripted, WheelScrollsThePlaylist) {
  const std::vector<std::string> entries = thirtyEntries();
  InputScript script = tenWheelNotchesDown();
  script.at(13).wheel(1).at(15).tap(KEY_Q);
  auto r = runWindow(entries, script);
  auto firstRow = [&](long frame) {
    const auto rows = playlistRows(r, frame);
    return rows.empty() ? std::string() : rows.front();
  };
  // A wheel movement shows from the next frame on.
  EXPECT_EQ(firstRow(3), "t01.mp3");
  EXPECT_EQ(firstRow(4), "t02.mp3");
  EXPECT_EQ(firstRow(12), "t06.mp3");  // four notches found the last entry in the last row
  EXPECT_EQ(playlistRows(r, 12).size(), 24u);
  EXPECT_EQ(playlistRows(r, 12).back(), "t29.mp3");
  EXPECT_EQ(firstRow(14), "t05.mp3");
}

// A playlist scrolled to its end never shows empty rows below hidden ones: when an entry is
// removed or the window grows, it scrolls back; once every entry fits, the wheel moves nothing.
TEST_F(PlayerWindowScripted, ThePlaylistScrollsBackRatherThanShowEmptyRows) {
  const std::vector<std::string> entries = thirtyEntries();
  InputScript script = tenWheelNotchesDown();
  script.at(13).tap(KEY_X);  // removes the current entry, t00
  script.at(18).wheel(-1).at(20).tap(KEY_Q);
  auto r = runWindow(entries, script, [](long f) {
    if (f == 14) SetWindowSize(1100, 800);   // 28 rows
    if (f == 16) SetWindowSize(1100, 1000);  // 35 rows
  });
  struct Step {
    long frame;
    std::size_t rows;
    std::string first;
  };
  for (const Step& step :
       {Step{12, 24, "t06.mp3"}, Step{13, 24, "t06.mp3"}, Step{15, 28, "t02.mp3"},
        Step{17, 29, "t01.mp3"}, Step{19, 29, "t01.mp3"}}) {
    SCOPED_TRACE(step.frame);
    const auto rows = playlistRows(r, step.frame);
    ASSERT_EQ(rows.size(), step.rows);
    EXPECT_EQ(rows.front(), step.first);
    EXPECT_EQ(rows.back(), "t29.mp3");
  }
}

// A playing track keeps 30 frames a second; paused, the window drops to the idle rate once its
// picture has settled, and any input brings the frame that takes it back to 30, so no input waits
// longer than one idle frame.
TEST_F(PlayerWindowScripted, IdlesAtRestAndWakesOnInput) {
  test::writeFile(stubs.dir.file("hold"), "");
  const std::vector<long> inputs{200, 240, 280, 320};
  InputScript script;
  script.at(90).tap(KEY_SPACE);
  script.at(inputs[0]).tap(KEY_S);
  script.at(inputs[1]).mouseMove(300, 200);
  script.at(inputs[2]).wheel(-1);
  script.at(inputs[3]).click(MOUSE_BUTTON_LEFT);  // on the background: changes nothing
  script.at(360).tap(KEY_Q);
  std::vector<int> fps;
  runWindow({"a.mp3"}, script, [&](long) { fps.push_back(gfx::windowState().targetFps); });
  ASSERT_EQ(fps.size(), 361u);
  for (long f = 0; f < 90; ++f) ASSERT_EQ(fps[f], kPlayerWindowFps) << "playing, frame " << f;
  EXPECT_EQ(fps[inputs[0] - 1], kPlayerWindowIdleFps);
  for (long f : inputs) {
    EXPECT_EQ(fps[f], kPlayerWindowFps) << "the input of frame " << f;
    EXPECT_EQ(fps[f + 39], kPlayerWindowIdleFps) << "idle again before frame " << f + 40;
  }
}

TEST_F(PlayerWindowScripted, SidecarSubtitlesAndAgents) {
  TempDir media;
  std::string clip = media.write("it's here/clip.mkv", "");
  media.write("it's here/clip.srt", "");
  InputScript script;
  script.at(3)
      .tap(KEY_U)
      .at(4)
      .tap(KEY_D)
      .at(5)
      .tap(KEY_SLASH)
      .at(6)
      .type("x")
      .at(7)
      .tap(KEY_ENTER)
      .at(8)
      .tap(KEY_D)
      .at(30)
      .tap(KEY_Q);
  auto r = runWindow({clip}, script, [&](long f) {
    if (f == 0) stubs.waitRuns(1);
    if (f == 20) {
      stubs.waitRuns(3);
      test::writeFile(stubs.dir.file("codex-done"), "");
      for (auto& pid : stubs.allPids()) waitUntil([&] { return processEnded(pid); });
    }
  });
  auto runs = stubs.runs();
  ASSERT_EQ(runs.size(), 3u);  // ffplay, the subtitle agent, one download agent
  EXPECT_TRUE(std::find(runs[0].begin(), runs[0].end(),
                        subtitlesFilter(media.file("it's here/clip.srt"))) != runs[0].end());
  EXPECT_TRUE(hasText(textsOfFrame(r, 1), "subtitles loaded"));
  // The two agents run side by side, so their stub records may land in either order.
  ASSERT_GE(runs[1].size(), 3u);
  ASSERT_GE(runs[2].size(), 3u);
  const bool subtitleFirst = contains(runs[1][2], "directory '");
  const auto& subtitleRun = subtitleFirst ? runs[1] : runs[2];
  const auto& downloadRun = subtitleFirst ? runs[2] : runs[1];
  EXPECT_EQ(subtitleRun[0], "--dangerously-bypass-approvals-and-sandbox");
  EXPECT_TRUE(
      contains(subtitleRun[2], "directory '" + escapeSingleQuoted(media.file("it's here")) + "'"));
  EXPECT_TRUE(hasText(textsOfFrame(r, 3), "subtitle agent searching..."));
  EXPECT_TRUE(contains(downloadRun[2], "'ytsearch5:x'"));
  EXPECT_TRUE(contains(r.err, "info: subtitle agent PID: "));
  EXPECT_TRUE(contains(r.err, "info: download agent PID: "));
  // Both agents ended in the frame after the hook; the later status is the one shown.
  EXPECT_TRUE(hasText(textsOfFrame(r, 21), "download complete! re-index to find new tracks"));
}

// Which pixels of the box (x, y, w, h) of a frame are text: clearly lighter than the window's
// background (10, 22, 40).
std::vector<bool> inkMask(const gfx::Screenshot& shot, int x, int y, int w, int h) {
  std::vector<bool> ink;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) {
      const Color c = shot.at(col, row);
      ink.push_back(c.r + c.g + c.b > 10 + 22 + 40 + 150);
    }
  return ink;
}

// The pixels a fresh real window shows after drawing `text` on the player window's background
// with `style` (the built-in font when its atlas size is 0) where the window draws its title.
gfx::Screenshot drawnAlone(const std::string& text, const ui::TextStyle& style) {
  InitWindow(1100, 700, "text reference");
  EXPECT_TRUE(IsWindowReady());
  gfx::Screenshot shot;
  gfx::setFrameHook([&](long frame) {
    if (frame == 2) shot = gfx::readScreenPixels();
  });
  for (int f = 0; f < 3; ++f) {
    ui::loadFont(style);
    BeginDrawing();
    ClearBackground({10, 22, 40, 255});
    ui::drawText(text, 24, 120, 20, WHITE, style);
    EndDrawing();
  }
  gfx::setFrameHook(nullptr);
  ui::releaseFonts();
  CloseWindow();
  return shot;
}

// The title of a real player window under Xvfb, read back from the screen: its accented letters,
// Polish letters and dash are the glyphs the kit's font draws at the title's size, not the
// built-in font's stand-ins.
TEST(PlayerWindowReal, DrawsAccentedTitlesWithTheKitsFont) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  TempDir t;
  ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN", test::writeStub(t.path(), "ffplay", "exec sleep 60"));
  const std::string title = "Café Müller – Zażółć";
  t.write(title, "");
  const ScopedCwd cwd(t.path());
  gfx::Screenshot window;
  std::optional<std::string> id;
  gfx::setFrameHook([&](long frame) {
    if (frame < 3) return;
    if (window.width == 0) window = gfx::readScreenPixels();
    // Q closes the window; it goes again in every frame until the window has seen it.
    if (!id) id = test::waitForWindow("Orrindal Player");
    if (id) test::pressKey(*id, "q");
  });
  ASSERT_TRUE(runPlayerWindow({title}));
  gfx::setFrameHook(nullptr);
  ASSERT_EQ(window.width, 1100);

  // The title's row: from the left margin past the title's end, between the state word and the
  // information line.
  constexpr int kX = 16, kY = 116, kW = 420, kH = 30;
  const std::vector<bool> shown = inkMask(window, kX, kY, kW, kH);
  const ui::TextStyle kitFont{20, 0.5f, ui::GlyphSet::latin};
  const std::vector<bool> kit = inkMask(drawnAlone(title, kitFont), kX, kY, kW, kH);
  const std::vector<bool> builtIn = inkMask(drawnAlone(title, ui::TextStyle{}), kX, kY, kW, kH);
  auto count = [](const std::vector<bool>& m) { return std::count(m.begin(), m.end(), true); };
  auto differing = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  ASSERT_GT(count(kit), 300);
  EXPECT_EQ(differing(shown, kit), 0) << "window ink " << count(shown) << ", kit " << count(kit);
  // The comparison tells the fonts apart: the built-in font's title differs in many pixels.
  EXPECT_GT(differing(shown, builtIn), count(kit) / 3);

  // The extent: the ink spans the width the kit measures for the title, which is about that of
  // the same letters without their marks (one glyph a character, none dropped or doubled).
  int left = kW, right = -1;
  for (int row = 0; row < kH; ++row)
    for (int col = 0; col < kW; ++col)
      if (shown[row * kW + col]) {
        left = std::min(left, col);
        right = std::max(right, col);
      }
  InitWindow(200, 100, "measure");
  ui::loadFont(kitFont);
  const float width = ui::measureText(title, 20, kitFont);
  const float plainWidth = ui::measureText("Cafe Muller - Zazolc", 20, kitFont);
  ui::releaseFonts();
  CloseWindow();
  EXPECT_NEAR(right - left, width, 4);
  EXPECT_NEAR(width, plainWidth, 8);
}

// Q ends the program, which stops ffplay. A key sent while a busy machine has not yet drawn the
// window's next frame can be lost, so it goes again until the program has ended.
bool quitPlayer(const std::string& window, Child& child, double patience) {
  for (const test::Deadline deadline(patience); !deadline.passed();) {
    test::pressKey(window, "q");
    if (test::waitFor([&] { return playerChildEnded(child); }, 2)) return true;
  }
  return false;
}

// The built program's player window over `media`, with the real ffplay playing silently and
// HOME in `home`; its standard error goes to `errFd` (nowhere when -1).
Result<Child> spawnRealPlayer(const std::vector<std::string>& media, const std::string& home,
                              int errFd = -1) {
  std::vector<std::string> argv{test::binaryPath(), "--player"};
  argv.insert(argv.end(), media.begin(), media.end());
  return Child::spawn(argv, {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = errFd},
                      {.env = {{"SDL_AUDIODRIVER", "dummy"}, {"HOME", home}}});
}

// The real program, a real ffplay playing a generated clip with a subtitle file of an awkward
// name, on the test display.
TEST(PlayerWindowReal, PlaysAClipWithRealFfplay) {
  test::ensureXvfb();
  TempDir t;
  std::string clip = t.file("clip, it's.mkv");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                       "-f", "lavfi", "-i", "sine=frequency=440", "-t", "20", "-shortest", clip},
                      test::toolRun()),
            0);
  t.write("clip, it's.srt", "1\n00:00:00,000 --> 00:00:20,000\nhello\n");
  auto child = spawnRealPlayer({clip}, t.path());
  ASSERT_TRUE(child);
  // Every step waits for its evidence as long as the suite allows: a loaded machine only makes
  // it slower.
  constexpr double kPatience = 240;
  auto window = test::waitForWindow("Orrindal Player", kPatience);
  ASSERT_TRUE(window);
  // ffplay names its window after the clip: it opened the file and the subtitle filter.
  EXPECT_TRUE(test::waitForWindow("clip, it's.mkv", kPatience));
  EXPECT_TRUE(quitPlayer(*window, *child, kPatience)) << "the player never ended";
}

// What two frames of a draw trace drew differs in anything that shows.
bool sameDrawing(const std::vector<gfx::DrawOp>& a, const std::vector<gfx::DrawOp>& b) {
  auto sameColor = [](Color x, Color y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  };
  auto sameRec = [](Rectangle x, Rectangle y) {
    return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
  };
  auto samePoint = [](Vector2 x, Vector2 y) { return x.x == y.x && x.y == y.y; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
    return x.kind == y.kind && sameColor(x.color, y.color) && sameRec(x.rec, y.rec) &&
           samePoint(x.a, y.a) && samePoint(x.b, y.b) && samePoint(x.c, y.c) &&
           x.thick == y.thick && x.radius == y.radius && x.roundness == y.roundness &&
           x.segments == y.segments && x.text == y.text && x.fontSize == y.fontSize &&
           x.textureId == y.textureId;
  });
}

// A paused real window with 30 entries, once it has settled, draws the very same picture in every
// frame of a second, which the kit does not draw again, and has dropped to the idle rate.
TEST(PlayerWindowReal, APausedWindowDrawsNoNewFrame) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  TempDir t;
  ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN", test::writeStub(t.path(), "ffplay", "exec sleep 600"));
  ScopedEnv probe("ORRINDAL_FFPROBE_BIN", test::writeStub(t.path(), "ffprobe", "exit 1"));
  for (const std::string& entry : thirtyEntries()) t.write(entry, "");
  const ScopedCwd cwd(t.path());
  std::optional<std::string> window;
  bool paused = false;
  long pressedIn = -1, pausedIn = -1;
  double settledAt = -1;
  std::vector<gfx::DrawOp> settled;
  long framesCompared = 0, framesDiffering = 0;
  const test::Deadline deadline(240);  // a guard, not a pacing
  gfx::startDrawTrace();
  gfx::setFrameHook([&](long frame) {
    const std::vector<gfx::DrawOp> ops = gfx::takeDrawTrace();
    if (deadline.passed()) gfx::requestWindowClose();
    if (!window) window = test::waitForWindow("Orrindal Player", 1);
    if (!window) return;
    if (!paused) {
      paused = std::any_of(ops.begin(), ops.end(),
                           [](const gfx::DrawOp& op) { return op.text == "PAUSED"; });
      pausedIn = frame;
      // Space again when the window has not taken it in two seconds (a key sent while a busy
      // machine had not yet drawn the window can be lost).
      if (!paused && (pressedIn < 0 || frame - pressedIn > 60)) {
        test::pressKey(*window, "space");
        pressedIn = frame;
      }
      return;
    }
    if (settledAt < 0) {
      // The bars come to rest within about 50 frames, and 30 more at rest drop the rate.
      if (frame - pausedIn > 150) gfx::requestWindowClose();
      if (gfx::windowState().targetFps != kPlayerWindowIdleFps) return;
      settledAt = monotonicSeconds();
      settled = ops;
      return;
    }
    ++framesCompared;
    if (!sameDrawing(ops, settled)) ++framesDiffering;
    if (monotonicSeconds() - settledAt >= 1.0) gfx::requestWindowClose();  // the one wait
  });
  ASSERT_TRUE(runPlayerWindow(thirtyEntries()));
  gfx::setFrameHook(nullptr);
  gfx::stopDrawTrace();
  ASSERT_GE(settledAt, 0) << "the paused window did not settle in 150 frames";
  EXPECT_GT(framesCompared, 0);
  EXPECT_EQ(framesDiffering, 0) << "of " << framesCompared;
}

// A file that is not there, or one ffplay cannot open, fails at once in a real window with the real
// ffplay, however slow the duration probe (a stand-in that answers after 7 s): the window shows
// the failure and STOPPED in the frame that judged it, and the list does not move on to the
// playable file after it. A missing file is never handed to ffplay: its first frame says so.
TEST(PlayerWindowReal, AMissingOrBrokenFileFailsAtOnceWhileTheProbeIsSlow) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  TempDir t;
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  ScopedEnv probe("ORRINDAL_FFPROBE_BIN",
                  test::writeStub(t.path(), "ffprobe", "sleep 7; exec ffprobe \"$@\""));
  const std::string next = t.file("short tone.flac");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=2", next},
                      test::toolRun()),
            0);
  struct Case {
    std::string path;
    std::string status, logged;  // what the window shows and the log says
  };
  const std::string missing = t.file("nonexistent.mp3"), broken = t.write("broken.mp3", "");
  const Case cases[] = {
      {missing, "file not found", "error: player: file not found: " + missing + "\n"},
      {broken, "playback failed - check file/codec", "warning: player: ffplay: " + broken + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::StderrCapture err;
    gfx::startDrawTrace();
    long judgedIn = -1;
    const test::Deadline deadline(240);  // a guard, not a pacing
    gfx::setFrameHook([&](long frame) {
      if (judgedIn < 0 &&
          (contains(err.sofar(), "died quickly") || contains(err.sofar(), "file not found")))
        judgedIn = frame;
      if ((judgedIn >= 0 && frame > judgedIn + 2) || deadline.passed()) gfx::requestWindowClose();
    });
    ASSERT_TRUE(runPlayerWindow({c.path, next}));
    gfx::setFrameHook(nullptr);
    WindowRun r;
    r.ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    r.err = err.text();
    ASSERT_GE(judgedIn, 0) << r.err;
    const auto texts = textsOfFrame(r, judgedIn);
    EXPECT_TRUE(hasText(texts, c.status));
    EXPECT_TRUE(hasText(texts, "STOPPED"));
    EXPECT_TRUE(contains(r.err, c.logged)) << r.err;
    EXPECT_FALSE(contains(r.err, "track ended, advancing")) << r.err;
    EXPECT_FALSE(contains(r.err, "info: play: " + next)) << r.err;
  }
}

// The real program with real ffplay and ffprobe: a 2-second clip played to its end moves the
// playlist on to the next entry, with no failure reported.
TEST(PlayerWindowReal, AShortClipPlayedToItsEndMovesOnToTheNext) {
  test::ensureXvfb();
  TempDir t;
  const std::string clip = t.file("note.wav"), next = t.file("next.wav");
  for (const auto& [path, seconds] : {std::pair{clip, "2"}, std::pair{next, "30"}}) {
    ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-f", "lavfi", "-i",
                         std::string("sine=frequency=440:duration=") + seconds, path},
                        test::toolRun()),
              0);
  }
  const std::string errPath = t.file("stderr");
  UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(err.get(), 0);
  auto child = spawnRealPlayer({clip, next}, t.path(), err.get());
  ASSERT_TRUE(child);
  constexpr double kPatience = 240;
  auto window = test::waitForWindow("Orrindal Player", kPatience);
  ASSERT_TRUE(window);
  auto log = [&] { return test::readFile(errPath); };
  EXPECT_TRUE(
      test::waitFor([&] { return contains(log(), "info: play: " + next + "\n"); }, kPatience))
      << log();
  EXPECT_TRUE(quitPlayer(*window, *child, kPatience)) << "the player never ended";
  const std::string text = log();
  EXPECT_TRUE(contains(text, "info: play: " + clip + "\ninfo: player: track ended, advancing\n"))
      << text;
  EXPECT_FALSE(contains(text, "died")) << text;
}

// The children of process `pid`: their pids by their command names.
std::vector<std::pair<std::string, std::string>> childrenOf(
    int pid, const std::vector<test::ProcessEntry>& listed = test::processes()) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const test::ProcessEntry& p : listed)
    if (p.parent == pid) out.emplace_back(p.name, p.pid);
  return out;
}

// Whether process `pid` holds a process descriptor (a pidfd) open.
bool holdsProcessDescriptor(const std::string& pid) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec).string() == "anon_inode:[pidfd]") return true;
  return false;
}

// The time a track played is its ffplay's run time, not the time until the window's frames see
// its end: the program is held (stopped, as a busy machine holds it up) while its real ffplay, on
// a file that stops long before the length its header promises, ends without a word. Held for
// longer than that length and let go, it still finds that the track died quickly, and the list
// does not move on.
TEST(PlayerWindowReal, ATrackThatEndsWhileTheProgramIsHeldCountsOnlyItsRunTime) {
  test::ensureXvfb();
  TempDir t;
  // The promise is long beside ffplay's start, which counts as time played: about 80 ms of
  // processor time, which takes seconds at a core's share on a busy machine (5 s with 90 busy
  // processes on two cores).
  constexpr double kPromised = 30;
  const std::string whole = t.file("whole.flac"), cut = t.file("cut.flac"),
                    next = t.file("next.wav");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=30", whole},
                      test::toolRun()),
            0);
  // Its first tenth: the header's length stays, the sound stops after about two seconds.
  const std::string bytes = test::readFile(whole);
  test::writeFile(cut, bytes.substr(0, bytes.size() / 10));
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=30", next},
                      test::toolRun()),
            0);
  const std::string errPath = t.file("stderr");
  UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(err.get(), 0);
  auto child = spawnRealPlayer({cut, next}, t.path(), err.get());
  ASSERT_TRUE(child);
  constexpr double kPatience = 240;
  const int pid = child->pid();
  // ffplay is held (stopped) as soon as it shows, so that it cannot end before the watch has been
  // given what notes its end (a process descriptor, which a busy watch may take seconds to read)
  // and the program is held.
  std::string ffplay;
  ASSERT_TRUE(test::waitFor(
      [&] {
        for (const auto& [name, kid] : childrenOf(pid))
          if (name == "ffplay" && ::kill(std::stoi(kid), SIGSTOP) == 0) ffplay = kid;
        return !ffplay.empty();
      },
      kPatience));
  const double shownAt = monotonicSeconds();  // after its launch
  ASSERT_TRUE(test::waitFor(
      [&] { return test::processStopped(std::stoi(ffplay)) || processEnded(ffplay); }, kPatience));
  ASSERT_TRUE(test::processStopped(std::stoi(ffplay))) << "ffplay ended before it could be held";
  EXPECT_TRUE(test::waitFor(
      [&] {
        for (const auto& [name, kid] : childrenOf(pid))
          if (name == "orrindal-watch" && holdsProcessDescriptor(kid)) return true;
        return false;
      },
      kPatience))
      << "the watch was never given ffplay's end to note";
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ASSERT_TRUE(test::waitFor([&] { return test::processStopped(pid); }, 20));
  ::kill(std::stoi(ffplay), SIGCONT);
  EXPECT_TRUE(test::waitFor([&] { return processEnded(ffplay); }, kPatience));
  // The length of the hold is what this case is about: past the promised length, a time counted
  // up to the frame that sees the end would make the track count as played.
  EXPECT_TRUE(test::waitFor([&] { return monotonicSeconds() - shownAt > kPromised + 0.5; },
                            kPromised + 60));
  ::kill(pid, SIGCONT);
  auto log = [&] { return test::readFile(errPath); };
  EXPECT_TRUE(test::waitFor(
      [&] { return contains(log(), "died quickly") || contains(log(), "advancing"); }, kPatience))
      << log();
  auto window = test::waitForWindow("Orrindal Player", kPatience);
  ASSERT_TRUE(window);
  EXPECT_TRUE(quitPlayer(*window, *child, kPatience)) << "the player never ended";
  const std::string text = log();
  EXPECT_TRUE(contains(text, "warning: player: track died quickly (")) << text;
  EXPECT_TRUE(contains(text, "s of 30.0s), not advancing\n")) << text;
  EXPECT_FALSE(contains(text, "info: play: " + next)) << text;
}

// The size of X window `window` once it is `width` x `height` (xdotool's geometry).
bool windowSized(const std::string& window, int width, int height) {
  return test::waitFor(
      [&] {
        auto g = runCollect({"xdotool", "getwindowgeometry", "--shell", window},
                            test::toolRun({.timeout_seconds = 20}));
        return g && contains(g->out, "WIDTH=" + std::to_string(width) + "\n") &&
               contains(g->out, "HEIGHT=" + std::to_string(height) + "\n");
      },
      30);
}

// The real program playing a real clip with the query open survives every size the window
// system gives it, down to 1 x 1 (a window manager that ignores a window's wishes): it draws
// again at a usable size, and the close button ends it.
TEST(PlayerWindowReal, SurvivesEverySizeDownToOnePixel) {
  test::ensureXvfb();
  TempDir t;
  const std::string clip = t.file("long tone.wav");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=60", clip},
                      test::toolRun()),
            0);
  auto child = spawnRealPlayer({clip, clip}, t.path());
  ASSERT_TRUE(child);
  constexpr double kPatience = 240;
  auto window = test::waitForWindow("Orrindal Player", kPatience);
  ASSERT_TRUE(window);
  // The query box, laid out from the window's width too, is open: its accent outline shows. A
  // key sent before the window takes keys is lost, so "/" goes again until the box shows.
  auto outlined = [](const test::ScreenGrab& g) {
    for (int y = 0; y < g.height; ++y)
      if (g.at(40, y)[1] > 150 && g.at(40, y)[0] < 100) return true;
    return false;
  };
  test::ScreenGrab box;
  for (const test::Deadline deadline(kPatience); !outlined(box) && !deadline.passed();) {
    test::pressKey(*window, "slash");
    box = test::waitForScreen(60, 46, 80, 8, outlined, 5);
  }
  ASSERT_TRUE(outlined(box)) << "the query never opened";
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 700}, {1100, 2}, {60, 40}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(test::xdotool({"windowsize", *window, std::to_string(w), std::to_string(h)}));
    ASSERT_TRUE(windowSized(*window, w, h));
  }
  // Still drawing: at 300 x 200 the background shows beside the title again.
  ASSERT_TRUE(test::xdotool({"windowsize", *window, "300", "200"}));
  const test::ScreenGrab shown = test::waitForScreen(
      0, 0, 8, 8,
      [](const test::ScreenGrab& g) {
        return g.at(4, 4) == std::array<int, 3>{10, 22, 40};
      },
      kPatience);
  EXPECT_EQ(shown.at(4, 4), (std::array<int, 3>{10, 22, 40}));
  ASSERT_TRUE(test::xdotool({"windowsize", *window, "1", "1"}));
  ASSERT_TRUE(windowSized(*window, 1, 1));
  // Sent again until it ends: one that arrives before the window listens is not kept.
  bool ended = false;
  for (const test::Deadline deadline(kPatience); !ended && !deadline.passed();) {
    test::sendCloseRequest(*window);
    ended = test::waitFor([&] { return playerChildEnded(*child); }, 2);
  }
  EXPECT_TRUE(ended) << "the close button did not end the player";
}

// Two quick clicks on ">>|" while the program is held: they reach the window in one poll and each
// moves the playlist one entry on, launching it.
TEST(PlayerWindowReal, TwoClicksInOneHeldFrameCountTwice) {
  test::ensureXvfb();
  Stubs stubs;
  stubs.dir.write("hold", "");  // each ffplay plays until the window stops it
  for (const char* name : {"one.mp3", "two.mp3", "three.mp3"}) stubs.dir.write(name, "");
  const std::string errPath = stubs.dir.file("stderr");
  UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_GE(err.get(), 0);
  auto child = Child::spawn({test::binaryPath(), "--player", "one.mp3", "two.mp3", "three.mp3"},
                            {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = err.get()},
                            {.env = {{"ORRINDAL_FFPLAY_BIN", stubs.ffplay},
                                     {"ORRINDAL_FFPROBE_BIN", stubs.ffprobe},
                                     {"HOME", stubs.dir.path()}},
                             .cwd = stubs.dir.path()});
  ASSERT_TRUE(child);
  constexpr double kPatience = 240;
  auto window = test::waitForWindow("Orrindal Player", kPatience);
  ASSERT_TRUE(window);
  // The window is drawn: ">>|" (1100 x 700: at x 430, y 400, 50 x 40) shows its panel fill.
  const test::ScreenGrab shown = test::waitForScreen(
      430, 400, 50, 40,
      [](const test::ScreenGrab& g) {
        return g.at(25, 30) == std::array<int, 3>{15, 30, 52};
      },
      kPatience);
  ASSERT_EQ(shown.at(25, 30), (std::array<int, 3>{15, 30, 52}));
  ASSERT_TRUE(test::sendWhileHeld(child->pid(), [&] {
    return test::xdotool({"mousemove", "--window", *window, "455", "420", "click", "--repeat", "2",
                          "--delay", "60", "1"});
  }));
  // Each launch is logged before its ffplay starts (the next one may stop it before it runs).
  auto log = [&] { return test::readFile(errPath); };
  EXPECT_TRUE(test::waitFor([&] { return contains(log(), "info: play: three.mp3\n"); }, kPatience))
      << log();
  EXPECT_TRUE(quitPlayer(*window, *child, kPatience)) << "the player never ended";
  const std::string text = log();
  EXPECT_TRUE(contains(text, "info: play: one.mp3\ninfo: play: two.mp3\ninfo: play: three.mp3\n"))
      << text;
}

// The processes of process group `group` that have not ended: their pids by command names.
std::vector<std::pair<std::string, std::string>> groupMembers(
    int group, const std::vector<test::ProcessEntry>& listed) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const test::ProcessEntry& p : listed)
    if (p.group == group && p.state != 'Z') out.emplace_back(p.name, p.pid);
  return out;
}

// A 60-s tone for a track that is still playing when the test is done with it.
std::string longTone(const TempDir& t) {
  const std::string path = t.file("long.wav");
  EXPECT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=60", path},
                      test::toolRun()),
            0);
  return path;
}

// However the program ends, SIGKILL included, nothing it started for a track outlives it: its
// real ffplay playing, a duration probe that has not answered and the watch all end. A process
// list names each for what it is; none is a second copy of the program.
TEST(PlayerWindowReal, NothingStartedForATrackOutlivesAKilledProgram) {
  test::ensureXvfb();
  TempDir t;
  const std::string track = longTone(t);
  ScopedEnv probe("ORRINDAL_FFPROBE_BIN", test::writeStub(t.path(), "ffprobe", "sleep 600\n"));
  auto child = spawnRealPlayer({track}, t.path());
  ASSERT_TRUE(child);
  const int pid = child->pid();
  constexpr double kPatience = 240;
  std::map<std::string, std::string> started;
  std::vector<std::pair<std::string, std::string>> members;
  std::set<std::string> names;
  const std::set<std::string> all{"ffplay", "ffprobe", "orrindal-watch", "sleep"};
  // The group of the watch comes to hold them all, the probe's own child too. Children and group
  // are read from one list: a player started between two lists would be in the group but not
  // yet among the children.
  EXPECT_TRUE(test::waitFor(
      [&] {
        const std::vector<test::ProcessEntry> listed = test::processes();
        for (const auto& [name, kid] : childrenOf(pid, listed)) started[name] = kid;
        if (!started.contains("orrindal-watch")) return false;
        members = groupMembers(std::stoi(started["orrindal-watch"]), listed);
        names.clear();
        for (const auto& member : members) names.insert(member.first);
        return names == all;
      },
      kPatience));
  EXPECT_EQ(names, all);
  EXPECT_EQ(started.size(), 3u);  // ffplay, the probe and the watch: no copy of the program

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(child->wait(test::withinTest(test::kToolSeconds)));
  for (const auto& [name, kid] : members)
    EXPECT_TRUE(test::waitFor([&] { return processEnded(kid); }, kPatience)) << name;
}

// The time a track played is the steady clock's: the wall clock stepped 30 s back while a 4-s
// track plays (as an NTP correction or a hand may) changes nothing, and the track that played
// whole moves the list on, in the player window and in the workspace's Player tab. The program
// runs under libfaketime, whose wall clock follows a file; ffplay itself runs on the real clock.
TEST(PlayerReal, AStepOfTheWallClockChangesNoTrackTime) {
  const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  ASSERT_TRUE(test::fileExists(faketime)) << "libfaketime is not installed";
  test::ensureXvfb();
  struct Case {
    const char* what;
    bool workspace;
  };
  for (const Case c : {Case{"player window", false}, Case{"workspace Player tab", true}}) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string first = t.file("first.wav"), next = t.file("next.wav");
    ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=4", first},
                        test::toolRun()),
              0);
    ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "sine=frequency=660:duration=60", next},
                        test::toolRun()),
              0);
    const std::string clock = t.write("wall-clock", "+0\n");
    const std::string ffplay =
        test::writeStub(t.path(), "ffplay-real-clock",
                        "unset LD_PRELOAD FAKETIME_TIMESTAMP_FILE\nexec ffplay \"$@\"\n");
    std::vector<std::string> argv{test::binaryPath()};
    if (c.workspace)
      t.write(".orrindal/player_playlist.m3u",
              "#orrindal-player-v2\n[L]\n" + first + "\n" + next + "\n[/L]\n");
    else
      argv.insert(argv.end(), {"--player", first, next});
    const std::string errPath = t.file("stderr");
    UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(err.get(), 0);
    auto child =
        Child::spawn(argv, {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = err.get()},
                     {.env = {{"SDL_AUDIODRIVER", "dummy"},
                              {"HOME", t.path()},
                              {"ORRINDAL_FFPLAY_BIN", ffplay},
                              {"LD_PRELOAD", faketime},
                              {"FAKETIME_TIMESTAMP_FILE", clock},
                              {"FAKETIME_NO_CACHE", "1"},
                              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}},
                      .cwd = t.path()});
    ASSERT_TRUE(child);
    constexpr double kPatience = 240;
    if (c.workspace) {
      auto window = test::waitForWindow("Orrindal", kPatience);
      ASSERT_TRUE(window);
      ASSERT_TRUE(test::waitViewable(*window));
      test::pressKey(*window, "F4");
      test::pressKey(*window, "space");
    }
    auto log = [&] { return test::readFile(errPath); };
    // Stepped back once the first track's ffplay plays.
    ASSERT_TRUE(test::waitFor(
        [&] {
          for (const auto& [name, kid] : childrenOf(child->pid()))
            if (name == "ffplay") return true;
          return false;
        },
        kPatience))
        << log();
    test::writeFile(clock, "-30\n");
    EXPECT_TRUE(test::waitFor(
        [&] { return contains(log(), "died quickly") || contains(log(), "advancing"); }, kPatience))
        << log();
    child->kill();
    const std::string text = log();
    EXPECT_FALSE(contains(text, "died quickly")) << text;
    EXPECT_TRUE(contains(
        text, c.workspace ? "info: player: advancing to next track" : "info: play: " + next))
        << text;
  }
}

}  // namespace
}  // namespace orrindal

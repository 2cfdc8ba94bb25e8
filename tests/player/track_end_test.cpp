// The rule that tells a track played to its end from one that failed, and what the duration
// probe's answers read as (from stand-in probes printing each answer).
#include "player/track_end.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

TEST(TrackEnd, FailedOnlyWhenClearlyShortOfItsEnd) {
  struct Case {
    const char* what;
    double start, reached, duration;  // seconds; a duration of 0 or NaN is unknown
    bool failed;
  };
  const double unknown = 0, nan = std::nan("");
  const std::vector<Case> cases{
      {"a 2-s clip played to its end", 0, 2.0, 2.0, false},
      {"a 2-s clip whose player took longer to start", 0, 2.6, 2.0, false},
      {"a 2-s clip whose player ended at once", 0, 0.5, 2.0, true},
      {"a 3-s clip played to its end", 0, 3.0, 3.0, false},
      {"a 5-s clip on a busy machine", 0, 5.4, 5.0, false},
      {"a 3:00 track resumed at 2:58", 178, 180, 180, false},
      {"a 30-s track that stopped at 3 s", 0, 3.0, 30, true},
      {"a 30-s track a tenth short of its end", 0, 27.0, 30, false},
      {"a 30-s track more than a tenth short", 0, 26.9, 30, true},
      {"an hour-long track four minutes short", 0, 3360, 3600, false},
      {"an hour-long track half played", 0, 1800, 3600, true},
      {"unknown duration, 4.9 s played", 0, 4.9, unknown, true},
      {"unknown duration, 5 s played", 0, 5.0, unknown, false},
      {"unknown duration, 3 s after a resume at 100 s", 100, 103, unknown, true},
      {"a duration that is not a number, 4 s played", 0, 4.0, nan, true},
      {"a duration that is not a number, 6 s played", 0, 6.0, nan, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trackEndedEarly(c.start, c.reached, c.duration), c.failed) << c.what;
}

// The process group of `pid`; 0 when it is gone.
pid_t groupOf(pid_t pid) {
  for (const test::ProcessEntry& p : test::processes())
    if (p.pid == std::to_string(pid)) return p.group;
  return 0;
}

// The processes of group `group` that have not ended, by their command names.
std::vector<std::string> groupMembers(pid_t group) {
  std::vector<std::string> names;
  for (const test::ProcessEntry& p : test::processes())
    if (p.group == group && p.state != 'Z') names.push_back(p.name);
  return names;
}

// A run notes its ffplay's end when it happens, not when it is asked: asked two seconds after a
// stand-in that exits at once was seen to have ended, it says it ended before that, on the steady
// clock. ffplay runs in the group of the watch ("orrindal-watch", a program of its own that holds
// none of the program's descriptors), and a run stopped while it plays leaves nothing in that
// group but the watch.
TEST(TrackEnd, ARunNotesItsEndWhenItHappens) {
  // A pipe made before the watch starts (this test starts the program's first player) and without
  // close-on-exec, as a library's descriptor may be: the watch and every player are started
  // while it is open, and hold it only if a descriptor of the program reaches them.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  test::TempDir dir;
  TrackRun run;
  EXPECT_FALSE(run.endedAt());
  ASSERT_TRUE(run.start({test::writeStub(dir.path(), "quick", "exit 0"), "a.mp3"}));
  const std::string stat = "/proc/" + std::to_string(run.pid()) + "/stat";
  // Ended and not yet reaped: nothing has asked the run.
  ASSERT_TRUE(
      test::waitFor([&] { return test::readFile(stat).find(") Z ") != std::string::npos; }, 60));
  const std::int64_t seen = steadyNanos();
  ASSERT_TRUE(test::waitFor([&] { return steadyNanos() - seen > 2'000'000'000; }, 10));
  const std::optional<std::int64_t> end = run.endedAt();
  ASSERT_TRUE(end);
  EXPECT_LT(*end, seen + 2'000'000'000);
  EXPECT_GE(*end, run.launchNs());
  EXPECT_EQ(run.endedAt(), end);  // the same answer every frame

  // The pipe, closed by the program while a track plays, reaches its end: no process it started
  // holds it.
  ASSERT_TRUE(run.start({test::writeStub(dir.path(), "long", "while :; do :; done"), "a.mp3"}));
  const pid_t pid = run.pid();
  const pid_t group = groupOf(pid);
  ASSERT_NE(group, ::getpgrp());
  EXPECT_EQ(test::readFile("/proc/" + std::to_string(group) + "/comm"), "orrindal-watch\n");
  writeEnd.reset();
  pollfd p{readEnd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(test::withinTest(60) * 1000)), 1)
      << "a process the program started holds the pipe";
  char byte;
  EXPECT_EQ(::read(readEnd.get(), &byte, 1), 0);
  EXPECT_FALSE(run.endedAt());
  run.stop();
  EXPECT_FALSE(run.active());
  // Killed at once, reaped as soon as it has ended (by a thread of its own when that takes long).
  EXPECT_TRUE(test::waitFor(
      [&] {
        return ::kill(pid, 0) != 0 &&
               groupMembers(group) == std::vector<std::string>{"orrindal-watch"};
      },
      60))
      << "the stopped player was left in the watch's group";
}

TEST(TrackEnd, ProbeAnswers) {
  struct Case {
    const char* printed;
    std::optional<double> duration;
  };
  const std::vector<Case> cases{
      {"183.42\n", 183.42}, {"12.5\t \r\n", 12.5}, {"N/A\n", 0.0},
      {"inf\n", 0.0},       {"", std::nullopt},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::ScopedEnv probe(
        "ORRINDAL_FFPROBE_BIN",
        test::writeStub(dir.path(), "probe", "printf '" + std::string(c.printed) + "'"));
    auto child = startDurationProbe("clip.wav");
    ASSERT_TRUE(child);
    ASSERT_TRUE(test::waitFor([&] { return child->tryWait(); }, 60));
    EXPECT_EQ(probedDuration(*child), c.duration) << c.printed;
  }
}

// What ffplay's error output says about the file it was started for (from stand-in players
// printing each output and exiting 0, as ffplay does after such a report).
TEST(TrackEnd, FfplayReportsAFileItCouldNotPlay) {
  const std::string path = "media/it's a.mp3";
  struct Case {
    const char* what;
    std::string printed;
    std::optional<std::string> report;
    std::string started = "media/it's a.mp3";  // the path ffplay was started for
  };
  // A report longer than 4 KiB whose 4096th byte falls inside a two-byte letter.
  std::string letters;
  for (int i = 0; i < 3000; ++i) letters += "é";
  const std::string failedOpen = "Failed to open file '";
  const std::vector<Case> cases{
      {"a missing file", path + ": No such file or directory\n",
       path + ": No such file or directory"},
      {"an empty file after its demuxer's own line",
       "[mp3 @ 0x55d] Failed to read frame size: Could not seek to 1026.\n" + path +
           ": Invalid argument\n",
       path + ": Invalid argument"},
      {"the sound system's warnings first",
       "ALSA lib confmisc.c:767:(parse_card) cannot find card '0'\n" + path +
           ": Permission denied\n",
       path + ": Permission denied"},
      {"no stream it could decode", failedOpen + path + "' or configure filtergraph\n",
       failedOpen + path + "' or configure filtergraph"},
      {"an empty operand", ": No such file or directory\n", ": No such file or directory", ""},
      {"a report cut at a whole letter", failedOpen + letters + "' or configure filtergraph\n",
       failedOpen + letters.substr(0, 4096 - failedOpen.size() - 1)},
      {"errors while decoding", "[mp3float @ 0x7f] Header missing\n", std::nullopt},
      {"another file named", "other.mp3: No such file or directory\n", std::nullopt},
      {"another file, with an empty operand", "other.mp3: No such file or directory\n",
       std::nullopt, ""},
      {"nothing at all", "", std::nullopt},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    test::writeFile(dir.file("printed"), c.printed);
    // Shell built-ins only: the fast tests run with a PATH that finds nothing.
    const std::string ffplay =
        test::writeStub(dir.path(), "ffplay",
                        "while IFS= read -r l; do printf '%s\\n' \"$l\" >&2; done < '" +
                            dir.file("printed") + "'; exit 0");
    FfplayReport report;
    auto child = startFfplay({ffplay, "-nodisp", c.started}, report);
    ASSERT_TRUE(child);
    ASSERT_TRUE(test::waitFor([&] { return child->tryWait(); }, 60));
    EXPECT_EQ(report.takeFailure(), c.report) << c.what;
    EXPECT_EQ(report.takeFailure(), std::nullopt) << c.what;  // read once
  }
  // A player that writes far more than a pipe holds is never held up by it.
  const std::string chatty =
      test::writeStub(dir.path(), "ffplay-chatty",
                      "i=0; while [ $i -lt 20000 ]; do printf '%s\\n' '" + std::string(50, 'e') +
                          "' >&2; i=$((i + 1)); done; exit 0");
  FfplayReport report;
  auto child = startFfplay({chatty, path}, report);
  ASSERT_TRUE(child);
  EXPECT_TRUE(test::waitFor([&] { return child->tryWait(); }, 60));
}

}  // namespace
}  // namespace orrindal

// The watch program that ends the players with the program: which file the program may run (the
// rules, on planted files), the real program copied beside planted watches, and the watch ending
// its group after the program was killed while the watch was stopped or hung up.
#include "platform/child_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/process.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::TempDir;

constexpr uid_t kNobody = 65534;

// Folders as an install makes them: mode 0755 whatever the umask.
void makeFolders(const fs::path& path) {
  if (fs::exists(path)) return;
  makeFolders(path.parent_path());
  fs::create_directory(path);
  fs::permissions(path, static_cast<fs::perms>(0755));
}

// A watch program as an install puts it: an executable file of the running user, mode 0755.
void plantWatch(const std::string& path, const std::string& body = "exit 0") {
  makeFolders(fs::path(path).parent_path());
  test::writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

void chownOrFail(const std::string& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}

// The folder layout of an installed program: <d>/bin (the program's folder) and the private
// folder <d>/lib/orrindal; each case plants what it needs.
TEST(ChildWatch, RunsOnlyAWatchInstalledWhereNobodyElseCouldPutIt) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const std::string& d)> plant;
    std::optional<std::string> named;  // ORRINDAL_WATCH_BIN, under <d>
    std::string chosen;                // under <d>; empty when none may run
    std::string problem;               // what the refusal says, "<d>" standing for the folder
    bool needsRoot = false;            // gives a file to another user
  };
  const auto inLib = [](const std::string& d) { return d + "/lib/orrindal/orrindal-watch"; };
  const auto beside = [](const std::string& d) { return d + "/bin/orrindal-watch"; };
  const std::vector<Case> cases{
      {"nothing installed", [](auto&) {}, {}, "", "not found in <d>/bin or <d>/lib/orrindal"},
      {"beside the program", [&](auto& d) { plantWatch(beside(d)); }, {}, "/bin/orrindal-watch"},
      {"in the private folder",
       [&](auto& d) { plantWatch(inLib(d)); },
       {},
       "/lib/orrindal/orrindal-watch"},
      {"in both places",
       [&](auto& d) {
         plantWatch(beside(d));
         plantWatch(inLib(d));
       },
       {},
       "/bin/orrindal-watch"},
      {"only in the folder above the program",
       [](auto& d) { plantWatch(d + "/orrindal-watch"); },
       {},
       "",
       "not found in <d>/bin or <d>/lib/orrindal"},
      {"a symbolic link to a good watch",
       [&](auto& d) {
         plantWatch(d + "/real");
         makeFolders(d + "/lib/orrindal");
         fs::create_symlink(d + "/real", inLib(d));
       },
       {},
       "",
       "<d>/lib/orrindal/orrindal-watch is a symbolic link; not found in <d>/bin"},
      {"a folder in its place",
       [&](auto& d) { makeFolders(beside(d)); },
       {},
       "",
       "<d>/bin/orrindal-watch is not a regular file; not found in <d>/lib/orrindal"},
      {"writable by its group",
       [&](auto& d) {
         plantWatch(inLib(d));
         ::chmod(inLib(d).c_str(), 0775);
       },
       {},
       "",
       "<d>/lib/orrindal/orrindal-watch is writable by its group or others (mode 0775)"},
      {"writable by others",
       [&](auto& d) {
         plantWatch(inLib(d));
         ::chmod(inLib(d).c_str(), 0757);
       },
       {},
       "",
       "<d>/lib/orrindal/orrindal-watch is writable by its group or others (mode 0757)"},
      {"in a folder others may write",
       [&](auto& d) {
         plantWatch(inLib(d));
         ::chmod((d + "/lib/orrindal").c_str(), 0777);
       },
       {},
       "",
       "the folder of <d>/lib/orrindal/orrindal-watch is writable by its group or others (mode "
       "0777)"},
      {"in a sticky folder others may write",
       [&](auto& d) {
         plantWatch(inLib(d));
         ::chmod((d + "/lib/orrindal").c_str(), 01777);
       },
       {},
       "",
       "(mode 1777)"},
      {"owned by another user",
       [&](auto& d) {
         plantWatch(inLib(d));
         chownOrFail(inLib(d), kNobody);
       },
       {},
       "",
       "<d>/lib/orrindal/orrindal-watch is owned by another user (uid 65534)",
       true},
      {"in a folder another user owns",
       [&](auto& d) {
         plantWatch(inLib(d));
         chownOrFail(d + "/lib/orrindal", kNobody);
       },
       {},
       "",
       "the folder of <d>/lib/orrindal/orrindal-watch is owned by another user (uid 65534)",
       true},
      {"refused beside the program, good in the private folder",
       [&](auto& d) {
         plantWatch(beside(d));
         ::chmod(beside(d).c_str(), 0777);
         plantWatch(inLib(d));
       },
       {},
       "/lib/orrindal/orrindal-watch"},
      {"named", [](auto& d) { plantWatch(d + "/build/orrindal-watch"); }, "/build/orrindal-watch",
       "/build/orrindal-watch"},
      {"named, missing, with a good one beside the program",
       [&](auto& d) { plantWatch(beside(d)); }, "/build/orrindal-watch", "",
       "ORRINDAL_WATCH_BIN names <d>/build/orrindal-watch, which does "
       "not exist"},
      {"named, in a folder others may write",
       [](auto& d) {
         plantWatch(d + "/build/orrindal-watch");
         ::chmod((d + "/build").c_str(), 0777);
       },
       "/build/orrindal-watch", "", "ORRINDAL_WATCH_BIN: the folder of <d>/build/orrindal-watch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;  // only root may give a file away
    TempDir dir;
    const std::string& d = dir.path();
    makeFolders(d + "/bin");
    c.plant(d);
    const ChildWatchChoice choice =
        childWatchChoice(c.named ? std::optional(d + *c.named) : std::nullopt, d + "/bin");
    EXPECT_EQ(choice.path, c.chosen.empty() ? "" : d + c.chosen);
    std::string problem = c.problem;
    for (std::size_t at; (at = problem.find("<d>")) != std::string::npos;)
      problem.replace(at, 3, d);
    EXPECT_TRUE(contains(choice.problem, problem)) << choice.problem;
    EXPECT_EQ(choice.problem.empty(), !choice.path.empty()) << choice.problem;
  }
  // A relative name is never looked up (on PATH or in the working folder).
  EXPECT_EQ(childWatchChoice("orrindal-watch", "/usr/bin").problem,
            "ORRINDAL_WATCH_BIN is not absolute: orrindal-watch");
}

// Run by another user, the program trusts a watch root installed and one of the user's own, and
// no other user's. The choice runs in a forked child that drops to nobody.
TEST(ChildWatch, TrustsRootAndTheUserRunningTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  struct Case {
    const char* what;
    uid_t owner;
    bool runs;
  };
  for (const Case& c : {Case{"installed by root", 0, true}, Case{"the user's own", kNobody, true},
                        Case{"a third user's", kNobody - 1, false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string watch = dir.file("lib/orrindal/orrindal-watch");
    plantWatch(watch);
    makeFolders(dir.file("bin"));
    ASSERT_EQ(::chown(watch.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
      ::_exit(childWatchChoice(std::nullopt, dir.file("bin")).path == watch ? 0 : 1);
    }
    const std::optional<int> status = test::reapChild(child, 60);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.runs ? 0 : 1);
  }
}

// Which of the two players a run plays its list in.
enum class Player { Window, Tab };

// The built program copied to <d>/<bin>/orrindal, run as a user would (ORRINDAL_WATCH_BIN
// unset) over two tracks, in the stand-alone player window or the workspace's Player tab; its
// standard error goes to <d>/stderr. It leads a process group of its own, as a shell's job does.
// Stand-in players: ffprobe says a track lasts a second, ffplay runs `ffplay` (shell code).
struct CopiedProgram {
  TempDir dir;
  std::string program, err = dir.file("stderr");
  CopiedProgram(const std::string& bin, const std::string& ffplay) {
    program = dir.file(bin + "/orrindal");
    makeFolders(dir.file(bin));
    fs::copy_file(test::binaryPath(), program);
    test::writeStub(dir.path(), "ffprobe", "echo 1.0");
    test::writeStub(dir.path(), "ffplay", "case \"$*\" in *-version*) exit 1;; esac; " + ffplay);
    dir.write("one.mp3", "");
    dir.write("two.mp3", "");
    dir.write(".orrindal/player_playlist.m3u", "#orrindal-player-v2\n[L]\n" + dir.file("one.mp3") +
                                                   "\n" + dir.file("two.mp3") + "\n[/L]\n");
  }
  std::string log() const { return test::fileExists(err) ? test::readFile(err) : ""; }
  // Starts the program; in the workspace, its Player tab is shown and set playing.
  Result<Child> start(const std::string& watchBin = "", Player player = Player::Window) {
    test::ensureXvfb();
    const test::ScopedEnv named("ORRINDAL_WATCH_BIN",
                                watchBin.empty() ? std::nullopt : std::optional(watchBin));
    const UniqueFd fd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    std::vector<std::string> argv{"setsid", program};
    if (player == Player::Window) argv.insert(argv.end(), {"--player", "one.mp3", "two.mp3"});
    auto child =
        Child::spawn(argv, {.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = fd.get()},
                     {.env = {{"ORRINDAL_FFPLAY_BIN", dir.file("ffplay")},
                              {"ORRINDAL_FFPROBE_BIN", dir.file("ffprobe")},
                              {"HOME", dir.path()}},
                      .cwd = dir.path()});
    if (child && player == Player::Tab) {
      const auto window = test::waitForWindow("Orrindal");
      EXPECT_TRUE(window && test::waitViewable(*window)) << "no workspace window: " << log();
      // Keys sent while the workspace still loads are lost: sent again until a track launches.
      if (window) {
        EXPECT_TRUE(test::repeatUntil(
            [&] {
              test::pressKey(*window, "F4");
              test::pressKey(*window, "space");
            },
            [&] { return contains(log(), "info: player: launching "); }, 10))
            << log();
      }
    }
    return child;
  }
};

// The players (stand-in ffplay) that `program` runs now.
std::vector<test::ProcessEntry> playersOf(int program) {
  std::vector<test::ProcessEntry> out;
  for (const test::ProcessEntry& p : test::processes())
    if (p.parent == program && p.name == "ffplay" && p.state != 'Z') out.push_back(p);
  return out;
}

const char* playerName(Player player) {
  return player == Player::Window ? "player window" : "workspace Player tab";
}

const std::string kNoWatch = "warning: orrindal-watch not started (";

// A watch planted where the program must not take it from (above a copied program, owned by
// another user, in a folder others may write) never runs: the planted script would leave a mark
// before running the real watch. The program says so once and why. The last case, planted as an
// install would put it, shows that a planted watch that may run does leave its mark.
TEST(ChildWatchProgram, APlantedWatchRunsOnlyWhereItIsInstalled) {
  struct Case {
    const char* what;
    std::string bin;    // the program's folder
    std::string watch;  // where the watch is planted
    std::function<void(const std::string& d)> then;
    std::string said;  // why, in the warning ("<d>" standing for the folder); empty: it runs
    bool needsRoot = false;
  };
  const std::vector<Case> cases{
      {"above a copied program", "a", "orrindal-watch", [](auto&) {},
       "not found in <d>/a or <d>/lib/orrindal"},
      {"owned by another user", "bin", "lib/orrindal/orrindal-watch",
       [](auto& d) { chownOrFail(d + "/lib/orrindal/orrindal-watch", kNobody); },
       "<d>/lib/orrindal/orrindal-watch is owned by another user (uid 65534); not found in "
       "<d>/bin",
       true},
      {"in a folder others may write", "bin", "lib/orrindal/orrindal-watch",
       [](auto& d) { ::chmod((d + "/lib/orrindal").c_str(), 0777); },
       "the folder of <d>/lib/orrindal/orrindal-watch is writable by its group or others (mode "
       "0777); not found in <d>/bin"},
      {"installed", "bin", "lib/orrindal/orrindal-watch", [](auto&) {}, ""},
  };
  const std::string realWatch = test::buildDir() + "/orrindal-watch";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root may give a file away
    CopiedProgram run(c.bin, "exit 0");
    const std::string& d = run.dir.path();
    const std::string mark = run.dir.file("mark");
    plantWatch(run.dir.file(c.watch), "echo ran > '" + mark + "'\nexec '" + realWatch + "'");
    c.then(d);
    auto child = run.start();
    ASSERT_TRUE(child);
    EXPECT_TRUE(
        test::waitFor([&] { return test::fileExists(mark) || contains(run.log(), kNoWatch); },
                      test::kStartSeconds))
        << "neither the planted watch nor the warning came: " << run.log();
    ::kill(child->pid(), SIGKILL);
    EXPECT_TRUE(child->wait(test::withinTest(60)));
    std::string said = c.said;
    for (std::size_t at; (at = said.find("<d>")) != std::string::npos;) said.replace(at, 3, d);
    if (said.empty()) {
      EXPECT_TRUE(test::fileExists(mark));
      EXPECT_FALSE(contains(run.log(), kNoWatch)) << run.log();
    } else {
      EXPECT_FALSE(test::fileExists(mark)) << "the planted watch ran";
      EXPECT_TRUE(test::hasLine(run.log(), kNoWatch + said +
                                               "): the players (ffplay and its helper jobs) will "
                                               "not end with the program if it is killed"))
          << run.log();
    }
  }
}

// The process whose parent is `parent` and whose command name is `name`, or 0.
int childNamed(int parent, const std::string& name) {
  for (const test::ProcessEntry& p : test::processes())
    if (p.parent == parent && p.name == name && p.state != 'Z') return std::stoi(p.pid);
  return 0;
}

bool processGone(int pid) {
  const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// The watch still ends its group when the program is killed after the watch was stopped (its
// group, orphaned then, is sent SIGHUP and SIGCONT), stopped and continued, or hung up, also
// hung up as it starts, before it has set its handlers (a stand-in hangs itself up, then runs the
// real watch); asked to end, it ends the group at once, while the program still runs. The stand-in
// ffplay ignores hang-ups, as a player started under nohup does.
TEST(ChildWatchProgram, AStoppedOrHungUpWatchStillEndsItsGroup) {
  struct Case {
    const char* what;
    std::vector<int> signals;
    bool hungUpAsItStarts = false;
    bool endsBeforeTheKill = false;  // the group ends with the program still running
  };
  const std::vector<Case> cases{{"stopped", {SIGSTOP}},
                                {"stopped and continued", {SIGSTOP, SIGCONT}},
                                {"hung up", {SIGHUP}},
                                {"hung up as it starts", {}, true},
                                {"asked to end", {SIGTERM}, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopiedProgram run("bin", "");
    std::string watchBin = test::buildDir() + "/orrindal-watch";
    if (c.hungUpAsItStarts) {
      plantWatch(run.dir.file("early/orrindal-watch"), "kill -HUP $$; exec '" + watchBin + "'");
      watchBin = run.dir.file("early/orrindal-watch");
    }
    const std::string pidFile = run.dir.file("ffplay.pid");
    // Plays until its folder is gone, so that a stand-in the watch failed to end ends with the
    // test.
    test::writeStub(run.dir.path(), "ffplay",
                    "trap '' HUP; echo $$ > '" + pidFile + "'.new; mv '" + pidFile + "'.new '" +
                        pidFile + "'; while [ -d '" + run.dir.path() + "' ]; do sleep 0.05; done");
    // The copy has no watch of its own: it is given the build's by name.
    auto child = run.start(watchBin);
    ASSERT_TRUE(child);
    int watch = 0, ffplay = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
          watch = childNamed(child->pid(), "orrindal-watch");
          if (!test::fileExists(pidFile)) return false;
          ffplay = std::stoi(test::readFile(pidFile));
          for (const test::ProcessEntry& p : test::processes())
            if (p.pid == std::to_string(ffplay)) return watch != 0 && p.group == watch;
          return false;
        },
        test::kStartSeconds))
        << "the stand-in ffplay never played in the watch's group: " << run.log();
    for (int sig : c.signals) {
      ASSERT_EQ(::kill(watch, sig), 0);
      if (sig == SIGSTOP) {
        ASSERT_TRUE(test::waitFor([&] { return test::processStopped(watch); }, 60));
      }
    }
    if (c.endsBeforeTheKill) {
      EXPECT_TRUE(test::waitFor([&] { return processGone(ffplay) && processGone(watch); }, 60))
          << "the watch asked to end left its group running";
    }
    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    EXPECT_TRUE(child->wait(test::withinTest(60)));
    EXPECT_TRUE(test::waitFor([&] { return processGone(ffplay); }, 60))
        << "the stand-in ffplay outlived the killed program";
    EXPECT_TRUE(test::waitFor([&] { return processGone(watch); }, 60))
        << "the watch outlived the killed program";
    if (!processGone(watch)) ::kill(watch, SIGKILL);
  }
}

// Plays until its folder is gone, so that a stand-in nothing ended ends with the test.
std::string playsOn(const CopiedProgram& run) {
  return "while [ -d '" + run.dir.path() + "' ]; do sleep 0.05; done";
}

// A watch that ends as it starts (a named program that ends at once; an installed one that cannot
// start, as when its shared library is missing: exit 127) is reaped and said once, with how it
// ended, and no player goes into the group it leaves behind: they run in the program's own group,
// so that a kill of that group (as a shell ends a job) ends them with the program. In both players.
TEST(ChildWatchProgram, AWatchThatEndsAsItStartsIsSaidAndLeadsNoPlayer) {
  struct Case {
    const char* what;
    std::string named;  // ORRINDAL_WATCH_BIN; else a watch planted in <d>/lib/orrindal
    std::string said;   // why, in the warning ("<d>" standing for the folder)
  };
  const std::vector<Case> cases{
      {"a named program that ends", "/usr/bin/true", "/usr/bin/true ended as it started (exit 0)"},
      {"an installed watch that cannot start", "",
       "<d>/lib/orrindal/orrindal-watch ended as it started (exit 127)"}};
  for (const Player player : {Player::Window, Player::Tab}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(playerName(player)) + ", " + c.what);
      CopiedProgram run("bin", "");
      test::writeStub(run.dir.path(), "ffplay", playsOn(run));
      const std::string& d = run.dir.path();
      if (c.named.empty()) plantWatch(run.dir.file("lib/orrindal/orrindal-watch"), "exit 127");
      auto child = run.start(c.named, player);
      ASSERT_TRUE(child);
      const int program = child->pid();
      std::vector<test::ProcessEntry> players;
      EXPECT_TRUE(test::waitFor(
          [&] { return !(players = playersOf(program)).empty() && contains(run.log(), kNoWatch); },
          test::kStartSeconds))
          << run.log();
      std::string said = c.said;
      for (std::size_t at; (at = said.find("<d>")) != std::string::npos;) said.replace(at, 3, d);
      const std::string log = run.log();
      EXPECT_TRUE(test::hasLine(log, kNoWatch + said +
                                         "): the players (ffplay and its helper jobs) will not "
                                         "end with the program if it is killed"))
          << log;
      EXPECT_EQ(log.find(kNoWatch), log.rfind(kNoWatch)) << "said more than once: " << log;
      // The watch that ended was reaped (a probe may be caught ending).
      for (const test::ProcessEntry& p : test::processes()) {
        if (p.parent == program && p.name != "ffprobe") {
          EXPECT_NE(p.state, 'Z') << p.name << " left unreaped";
        }
      }
      for (const test::ProcessEntry& p : players) EXPECT_EQ(p.group, program) << "player " << p.pid;
      ASSERT_EQ(::kill(-program, SIGKILL), 0);
      EXPECT_TRUE(child->wait(test::withinTest(60)));
      for (const test::ProcessEntry& p : players)
        EXPECT_TRUE(test::waitFor([&] { return processGone(std::stoi(p.pid)); }, 60))
            << "player " << p.pid << " outlived the killed program";
    }
  }
}

// The watch asked to end (SIGTERM) ends its group, the playing track's ffplay with it, and the
// list moves on: the next track's ffplay runs in the group of a new watch that runs, and ends
// with the program when that is killed. In both players.
TEST(ChildWatchProgram, AfterTheWatchIsAskedToEndTheNextTrackPlaysUnderANewOne) {
  for (const Player player : {Player::Window, Player::Tab}) {
    SCOPED_TRACE(playerName(player));
    CopiedProgram run("bin", "");
    test::writeStub(run.dir.path(), "ffplay", playsOn(run));
    auto child = run.start(test::buildDir() + "/orrindal-watch", player);
    ASSERT_TRUE(child);
    const int program = child->pid();
    // The player playing now, led by a watch of the program that runs: the watch's pid.
    auto ledBy = [&](const test::ProcessEntry& ffplay) {
      for (const test::ProcessEntry& p : test::processes())
        if (p.pid == std::to_string(ffplay.group) && p.parent == program &&
            p.name == "orrindal-watch" && p.state != 'Z')
          return ffplay.group;
      return 0;
    };
    std::vector<test::ProcessEntry> players;
    int watch = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
          players = playersOf(program);
          return players.size() == 1 && (watch = ledBy(players[0])) != 0;
        },
        test::kStartSeconds))
        << "the first track never played under a watch: " << run.log();
    const test::ProcessEntry first = players[0];
    ASSERT_EQ(::kill(watch, SIGTERM), 0);
    int next = 0;
    EXPECT_TRUE(test::waitFor(
        [&] {
          players = playersOf(program);
          return processGone(std::stoi(first.pid)) && players.size() == 1 &&
                 (next = ledBy(players[0])) != 0;
        },
        test::kStartSeconds))
        << "the next track never played under a live watch: " << run.log();
    EXPECT_NE(next, watch);
    EXPECT_FALSE(contains(run.log(), kNoWatch)) << run.log();
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    EXPECT_TRUE(child->wait(test::withinTest(60)));
    for (const test::ProcessEntry& p : players)
      EXPECT_TRUE(test::waitFor([&] { return processGone(std::stoi(p.pid)); }, 60))
          << "the next track's player outlived the killed program";
  }
}

}  // namespace
}  // namespace orrindal

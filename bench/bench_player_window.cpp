// The stand-alone player window at rest: the CPU share of a paused player window with a 30-item
// playlist next to that of the untouched workspace window, both run as this build's program (or
// ORRINDAL_BIN) on the same private Xvfb in the same run (goal: the player within 2x of the
// workspace). Each is measured over ORRINDAL_IDLE_SECONDS (default 10) after a few seconds in
// which its picture settles and its frame rate drops. The player plays through a stand-in ffplay
// that waits to be stopped, so only the window itself is measured.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

constexpr double kSettleSeconds = 4;
constexpr double kPatience = 60;

// User + system CPU seconds of a process (all its threads: the software renderer's included).
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string f;
  double ticks = 0;  // utime + stime (fields 14 and 15)
  for (int i = 3; i <= 15 && rest >> f; ++i)
    if (i >= 14) ticks += std::stod(f);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The process's CPU share in percent of one core over `seconds` of wall time.
double cpuSharePct(pid_t pid, double seconds) {
  const double cpu0 = cpuSeconds(pid), t0 = monotonicSeconds();
  sleepMillis(static_cast<std::int64_t>(seconds * 1000));
  return 100.0 * (cpuSeconds(pid) - cpu0) / (monotonicSeconds() - t0);
}

// The X id of the window titled exactly `title` on `display`, once it shows.
std::optional<std::string> waitForWindow(const std::string& display, const std::string& title) {
  for (const double end = monotonicSeconds() + kPatience; monotonicSeconds() < end;
       sleepMillis(100)) {
    auto run = runCollect({"xdotool", "search", "--name", "^" + title + "$"},
                          {.env = {{"DISPLAY", display}}, .timeout_seconds = 10});
    if (run && run->exit_code == 0 && !run->out.empty())
      return run->out.substr(0, run->out.find('\n'));
  }
  return std::nullopt;
}

bool pressKey(const std::string& display, const std::string& window, const std::string& key) {
  auto run = runQuiet({"xdotool", "windowfocus", "--sync", window, "key", key},
                      {.env = {{"DISPLAY", display}}, .timeout_seconds = 10});
  return run && *run == 0;
}

bool processGone(const std::string& pid) { return !pid.empty() && ::kill(std::stoi(pid), 0) != 0; }

void BM_PausedPlayerWindowBesideIdleWorkspace(benchmark::State& state) {
  double seconds = 10;
  if (auto v = getEnvNonEmpty("ORRINDAL_IDLE_SECONDS")) seconds = std::stod(*v);
  const std::string bin = getEnvNonEmpty("ORRINDAL_BIN").value_or(ORRINDAL_PROGRAM);
  for (auto _ : state) {
    bench::PrivateDisplay display;
    if (!display.ok()) {
      state.SkipWithError(display.why().c_str());
      return;
    }
    std::string tmpl = (fs::temp_directory_path() / "orrindal-bench-pw-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    const std::string dir = tmpl, pidFile = dir + "/ffplay.pid";
    (void)writeFile(dir + "/ffplay", "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n",
                    0755);
    (void)writeFile(dir + "/ffprobe", "#!/bin/sh\nexit 1\n", 0755);
    (void)makeDir(dir + "/player-home");
    (void)makeDir(dir + "/workspace-home");
    auto fail = [&](const std::string& why) {
      fs::remove_all(dir);
      state.SkipWithError(why.c_str());
    };

    // The player window with 30 entries, paused once its first entry plays.
    std::vector<std::string> argv{bin, "--player"};
    for (int i = 0; i < 30; ++i)
      argv.push_back(dir + "/track " + std::to_string(100 + i).substr(1) + ".mp3");
    auto player = Child::spawn(argv, {.stdin_pipe = false, .stdout_pipe = false},
                               {.env = {{"HOME", dir + "/player-home"},
                                        {"DISPLAY", display.name()},
                                        {"ORRINDAL_FFPLAY_BIN", dir + "/ffplay"},
                                        {"ORRINDAL_FFPROBE_BIN", dir + "/ffprobe"}}});
    if (!player) return fail("cannot start " + bin);
    auto window = waitForWindow(display.name(), "Orrindal Player");
    auto ffplayPid = [&] { return readFileCapped(pidFile, 64).value_or(""); };
    for (const double end = monotonicSeconds() + kPatience;
         ffplayPid().empty() && monotonicSeconds() < end;)
      sleepMillis(50);
    if (!window || ffplayPid().empty()) return fail("the player window did not start playing");
    const std::string playing = ffplayPid().substr(0, ffplayPid().find('\n'));
    // Space pauses, which ends the stand-in; a key the window missed goes again, one that
    // resumed would start a new stand-in.
    for (int tries = 0; tries < 10 && !processGone(playing); ++tries) {
      (void)pressKey(display.name(), *window, "space");
      for (const double end = monotonicSeconds() + 5;
           !processGone(playing) && monotonicSeconds() < end;)
        sleepMillis(50);
    }
    if (!processGone(playing) || ffplayPid().find(playing) != 0)
      return fail("the player window did not pause");
    sleepMillis(static_cast<std::int64_t>(kSettleSeconds * 1000));
    const double playerShare = cpuSharePct(player->pid(), seconds);
    (void)pressKey(display.name(), *window, "q");
    (void)player->wait(10);

    // The workspace window, untouched once it shows.
    auto workspace =
        Child::spawn({bin}, {.stdin_pipe = false, .stdout_pipe = false},
                     {.env = {{"HOME", dir + "/workspace-home"}, {"DISPLAY", display.name()}}});
    if (!workspace) return fail("cannot start " + bin);
    if (!waitForWindow(display.name(), "Orrindal")) return fail("no workspace window");
    sleepMillis(static_cast<std::int64_t>(kSettleSeconds * 1000));
    const double workspaceShare = cpuSharePct(workspace->pid(), seconds);
    workspace->kill();
    fs::remove_all(dir);

    state.counters["player_paused_cpu_pct"] = playerShare;
    state.counters["workspace_idle_cpu_pct"] = workspaceShare;
    state.counters["ratio"] = workspaceShare > 0 ? playerShare / workspaceShare : 0;
    state.counters["seconds_each"] = seconds;
  }
}
BENCHMARK(BM_PausedPlayerWindowBesideIdleWorkspace)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

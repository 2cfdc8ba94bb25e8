// Start-up of modes that run no model and open no window (--version, --help), interleaved with a
// one-line C program built in the same run: each round starts the anchor, then the program, and
// waits for each to end. Wall time and CPU time (user + system of each whole process, with any
// child it waited for, from the kernel's accounting) are reported for both.
// Goal: within 2x the C program.
// Also cloud dictation's time from start to its recording window on the screen (the libraries
// for sound and windows load on the way), which must not grow, with the CPU the program had used
// when it was stopped there. It needs the sound server that scripts/bench starts, and starts its
// own X server.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_display.h"
#include "bench/child_usage.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/temp.h"

// Last: Xlib defines short macro names that our headers use as names.
#include <X11/Xlib.h>

extern char** environ;

namespace orrindal {
namespace {

std::string& anchorPath() {
  static std::string path;
  return path;
}

bool buildAnchor() {
  auto src = makeTempPath("bench-startup", "c");
  auto bin = makeTempPath("bench-startup", "bin");
  if (!src || !bin) return false;
  (void)writeFile(*src, "int main(void) { return 0; }\n", 0600);
  auto run = runCollect({"cc", "-O2", "-o", *bin, *src});
  (void)removeFile(*src);
  if (!run || run->exit_code != 0) return false;
  anchorPath() = *bin;
  return true;
}

// The program timed: ORRINDAL_BIN when set (to compare two builds in one run), else this build's.
std::string programPath() {
  const char* bin = std::getenv("ORRINDAL_BIN");
  return bin && *bin ? bin : std::string(ORRINDAL_BINARY_DIR) + "/orrindal";
}

void BM_StartupBesideC(benchmark::State& state, const char* arg) {
  if (anchorPath().empty() && !buildAnchor()) {
    state.SkipWithError("cc failed");
    return;
  }
  const std::vector<std::string> env = bench::environWith({});
  const std::vector<std::string> anchor{anchorPath()};
  const std::vector<std::string> program{programPath(), arg};
  double anchorWall = 0, anchorCpu = 0, programWall = 0, programCpu = 0;
  double bestAnchorWall = 1e9, bestProgramWall = 1e9;
  for (auto _ : state) {
    auto a = bench::runMeasured(anchor, env);
    auto p = bench::runMeasured(program, env);
    if (!a || !p || a->exitCode != 0 || p->exitCode != 0) {
      state.SkipWithError("a run failed");
      return;
    }
    anchorWall += a->wallSeconds;
    anchorCpu += a->cpuSeconds;
    programWall += p->wallSeconds;
    programCpu += p->cpuSeconds;
    bestAnchorWall = std::min(bestAnchorWall, a->wallSeconds);
    bestProgramWall = std::min(bestProgramWall, p->wallSeconds);
    state.SetIterationTime(p->wallSeconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["program_wall_ms"] = programWall / n * 1e3;
  state.counters["program_cpu_ms"] = programCpu / n * 1e3;
  state.counters["anchor_wall_ms"] = anchorWall / n * 1e3;
  state.counters["anchor_cpu_ms"] = anchorCpu / n * 1e3;
  state.counters["wall_x_anchor"] = programWall / anchorWall;
  state.counters["best_wall_x_anchor"] = bestProgramWall / bestAnchorWall;
  // CPU is summed over the rounds: a process this short often shows less than a clock tick.
  state.counters["cpu_x_anchor"] = anchorCpu > 0 ? programCpu / anchorCpu : 0;
}

// Starts `args` with HOME set to `home` and the rest of this process's environment.
pid_t spawnWithHome(const std::vector<std::string>& args, const std::string& home) {
  std::vector<std::string> env{"HOME=" + home};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void BM_CloudFirstWindow(benchmark::State& state) {
  bench::ensureDisplay();
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  // Every window mapped on the private server is reported, so the recording window's arrival
  // is seen as it happens.
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  auto home = privateTempDir();
  const std::string dir = *home + "/first-window-home";
  (void)makeDir(dir);
  (void)makeDir(dir + "/.orrindal");
  // The service is never reached: each run is ended while it records.
  (void)writeFile(dir + "/.orrindal/config.json",
                  R"({"api_url":"http://127.0.0.1:9","api_key":"sk-bench"})");
  const std::vector<std::string> args{programPath(), "--cloud"};
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = spawnWithHome(args, dir);
    if (pid < 0) {
      state.SkipWithError("cannot start");
      break;
    }
    bool mapped = false;
    while (!mapped) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      mapped = ev.type == MapNotify;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::kill(pid, SIGKILL);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // The window's unmap and destroy arrive later; drop them before the next start.
    XSync(dpy, False);
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1e3;
  XCloseDisplay(dpy);
  (void)runCollect({"rm", "-rf", dir});
}

BENCHMARK_CAPTURE(BM_StartupBesideC, version, "--version")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_StartupBesideC, help, "--help")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
BENCHMARK(BM_CloudFirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

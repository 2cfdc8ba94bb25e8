// The listen daemon over time: an idle daemon's CPU share and resident memory (goal: under 1% of
// one core, memory flat), and fifty actions in a row in one daemon through trigger files (goal:
// the same open descriptors, threads and resident memory after the fiftieth as after the first,
// and nothing left in the temporary folder).
//
// The soak runs this build's program (ORRINDAL_BIN selects another) as a child for
// ORRINDAL_SOAK_SECONDS (default 30; an hour is 3600), the way users run it: on a display (a
// private Xvfb), where it watches the clipboard owner instead of reading the clipboard on every
// check, with a clipboard owner that offers text. The idle time starts once the daemon has
// taken that text into its snippets log. helpers_cpu_share_pct is the part of the CPU share
// spent in the programs the daemon ran (the clipboard reader).
// The actions run in this process with scripted window input: the history and snippets
// windows, and dictations recorded from the default microphone when a sound server answers
// (mode local without a model, so each one records, keeps and compresses its audio and ends
// without a transcript).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_display.h"
#include "gfx/gfx_test_support.h"
#include "listen/listen_daemon.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "speech/mic_capture.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

std::string makeTempHome() {
  std::string tmpl = (fs::temp_directory_path() / "orrindal-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  fs::create_directories(tmpl + "/.cache");
  return tmpl;
}

// Resident set in KiB and thread count from /proc/<pid>/status.
void procStatus(const std::string& pid, double& rss_kib, double& threads) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) rss_kib = std::stod(line.substr(6));
    if (line.starts_with("Threads:")) threads = std::stod(line.substr(8));
  }
}

// User + system CPU seconds of the process itself and of its reaped children.
struct CpuSeconds {
  double own = 0, children = 0;
};
CpuSeconds cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string f;
  double ticks[4] = {};  // utime, stime, cutime, cstime (fields 14 to 17)
  for (int i = 3; i <= 17 && rest >> f; ++i)
    if (i >= 14) ticks[i - 14] = std::stod(f);
  const auto hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {(ticks[0] + ticks[1]) / hz, (ticks[2] + ticks[3]) / hz};
}

std::size_t countEntries(const std::string& dir) {
  std::size_t n = 0;
  if (auto d = DirHandle::open(dir)) {
    while (const dirent* e = d->next())
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++n;
  }
  return n;
}

constexpr std::string_view kClipboardText = "idle soak clipboard text";

// Whether the snippets log in `home` holds kClipboardText.
bool snippetTaken(const std::string& home) {
  auto log = readFileCapped(home + "/.orrindal/snippets.jsonl", 1 << 20);
  return log && log->find(kClipboardText) != std::string::npos;
}

void BM_ListenIdleSoak(benchmark::State& state) {
  double seconds = 30;
  if (auto v = getEnvNonEmpty("ORRINDAL_SOAK_SECONDS")) seconds = std::stod(*v);
  const std::string bin = getEnvNonEmpty("ORRINDAL_BIN").value_or(ORRINDAL_PROGRAM);
  for (auto _ : state) {
    bench::PrivateDisplay display;
    if (!display.ok()) {
      state.SkipWithError(display.why().c_str());
      return;
    }
    std::string home = makeTempHome();
    RunOptions opts;
    opts.env = {{"HOME", home}, {"USERPROFILE", home}, {"DISPLAY", display.name()}};
    auto owner = Child::spawn({ORRINDAL_CLIPBOARD_OWNER, std::string(kClipboardText)},
                              {.stdin_pipe = false, .stdout_pipe = true}, opts);
    bool owns = false;
    if (owner) {
      auto line = owner->readLine(30);
      owns = line && *line == "owning";
    }
    if (!owns) {
      fs::remove_all(home);
      state.SkipWithError("the clipboard owner did not take the clipboard");
      return;
    }
    auto child = Child::spawn({bin, "--listen"}, {.stdin_pipe = false, .stdout_pipe = false}, opts);
    if (!child) {
      fs::remove_all(home);
      state.SkipWithError(("cannot start " + bin).c_str());
      return;
    }
    // Start-up is over once the daemon has taken the clipboard's text (on its 8th idle pass);
    // from then on the idle loop runs alone.
    const double give_up = monotonicSeconds() + 60;
    while (!snippetTaken(home) && !child->tryWait() && monotonicSeconds() < give_up)
      sleepMillis(50);
    if (!snippetTaken(home) || child->tryWait()) {
      fs::remove_all(home);
      state.SkipWithError("the daemon did not take the clipboard's text into its snippets log");
      return;
    }
    const pid_t pid = child->pid();
    double rss0 = 0, thr0 = 0, rss1 = 0, thr1 = 0;
    procStatus(std::to_string(pid), rss0, thr0);
    const CpuSeconds cpu0 = cpuSeconds(pid);
    const double t0 = monotonicSeconds();
    sleepMillis(static_cast<std::int64_t>(seconds * 1000));
    const CpuSeconds cpu1 = cpuSeconds(pid);
    const double t1 = monotonicSeconds();
    procStatus(std::to_string(pid), rss1, thr1);
    const bool ended = child->tryWait();
    child->kill();
    ::kill(owner->pid(), SIGTERM);
    (void)owner->wait(10);
    fs::remove_all(home);
    if (ended) {
      state.SkipWithError("the daemon ended during the soak");
      return;
    }
    const double total = (cpu1.own + cpu1.children) - (cpu0.own + cpu0.children);
    state.counters["cpu_share_pct"] = 100.0 * total / (t1 - t0);
    state.counters["helpers_cpu_share_pct"] = 100.0 * (cpu1.children - cpu0.children) / (t1 - t0);
    state.counters["rss_start_kib"] = rss0;
    state.counters["rss_growth_kib"] = rss1 - rss0;
    state.counters["threads"] = thr1;
    state.counters["idle_seconds"] = t1 - t0;
  }
}
BENCHMARK(BM_ListenIdleSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ListenFiftyActions(benchmark::State& state) {
  std::string home = makeTempHome();
  std::string tmp = home + "/tmp";
  fs::create_directories(tmp);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("USERPROFILE");
  ::setenv("TMPDIR", tmp.c_str(), 1);
  bool mic = false;
  if (auto probe = openMicCapture(16000)) {
    closeMicCapture(*probe);
    mic = true;
  }
  Config config;  // local mode, no model: dictations end after keeping their audio
  ListenDaemon daemon(config);
  if (!daemon.start()) {
    state.SkipWithError("start failed");
    return;
  }
  const ListenAction cycle[] = {ListenAction::history, ListenAction::snippets,
                                ListenAction::transcribe};
  double fds1 = 0, thr1 = 0, rss1 = 0, rss3 = 0, fds50 = 0, thr50 = 0, rss50 = 0;
  for (auto _ : state) {
    for (int i = 1; i <= 50; ++i) {
      ListenAction a = cycle[i % (mic ? 3 : 2)];
      // A dictation records for half a second (15 frames at 30 per second) before Enter.
      long enter_at = a == ListenAction::transcribe ? 15 : 2;
      gfx::useScriptedPlatform(gfx::InputScript().at(enter_at).tap(
          a == ListenAction::transcribe ? KEY_ENTER : KEY_ESCAPE));
      std::ofstream(*triggerFilePath(a)).close();
      while (daemon.runPass(0) != a) {
      }
      double rss = 0, thr = 0;
      procStatus("self", rss, thr);
      double fds = static_cast<double>(countEntries("/proc/self/fd"));
      if (i == 1) fds1 = fds, thr1 = thr, rss1 = rss;
      if (i == 3) rss3 = rss;  // every kind of action has run once
      if (i == 50) fds50 = fds, thr50 = thr, rss50 = rss;
    }
  }
  state.counters["fds_after_1"] = fds1;
  state.counters["fds_after_50"] = fds50;
  state.counters["threads_after_1"] = thr1;
  state.counters["threads_after_50"] = thr50;
  state.counters["rss_after_1_kib"] = rss1;
  state.counters["rss_growth_kib"] = rss50 - rss1;
  state.counters["rss_growth_after_3_kib"] = rss50 - rss3;
  state.counters["temp_entries_left"] = static_cast<double>(countEntries(tmp));
  state.counters["dictations"] = mic ? 16 : 0;
  fs::remove_all(home);
}
BENCHMARK(BM_ListenFiftyActions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

// The listen daemon over time: an idle daemon's CPU share and resident memory (goal: under 1% of
// one core, memory flat), and fifty actions in a row in one daemon through trigger files (goal:
// the same open descriptors, threads and resident memory after the fiftieth as after the first,
// and nothing left in the temporary folder).
//
// The soak runs the real program as a child for ORRINDAL_SOAK_SECONDS (default 30; an hour is
// 3600). The actions run in this process with scripted window input: the history and snippets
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

// User + system CPU seconds of the process and its reaped children.
double cpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 17 && rest >> f; ++i)
    if (i >= 14) ticks += std::stod(f);  // utime, stime, cutime, cstime
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t countEntries(const std::string& dir) {
  std::size_t n = 0;
  if (auto d = DirHandle::open(dir)) {
    while (const dirent* e = d->next())
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") ++n;
  }
  return n;
}

std::string binaryPath() { return std::string(ORRINDAL_SOURCE_DIR) + "/build-bench/orrindal"; }

void BM_ListenIdleSoak(benchmark::State& state) {
  double seconds = 30;
  if (auto v = getEnvNonEmpty("ORRINDAL_SOAK_SECONDS")) seconds = std::stod(*v);
  std::string bin = getEnvNonEmpty("ORRINDAL_BIN").value_or(binaryPath());
  for (auto _ : state) {
    std::string home = makeTempHome();
    RunOptions opts;
    opts.env = {{"HOME", home}};
    auto child = Child::spawn({bin, "--listen"}, {.stdin_pipe = false, .stdout_pipe = false}, opts);
    if (!child) {
      state.SkipWithError("cannot start the program (set ORRINDAL_BIN)");
      return;
    }
    std::string pid = std::to_string(child->pid());
    sleepMillis(2000);  // start-up done; what follows is the idle loop alone
    double rss0 = 0, thr0 = 0, rss1 = 0, thr1 = 0;
    procStatus(pid, rss0, thr0);
    double cpu0 = cpuSeconds(pid), t0 = monotonicSeconds();
    sleepMillis(static_cast<std::int64_t>(seconds * 1000));
    double cpu1 = cpuSeconds(pid), t1 = monotonicSeconds();
    procStatus(pid, rss1, thr1);
    child->kill();
    fs::remove_all(home);
    state.counters["cpu_share_pct"] = 100.0 * (cpu1 - cpu0) / (t1 - t0);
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

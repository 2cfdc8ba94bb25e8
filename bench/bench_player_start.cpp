// The Player tab's start with a large library: from the moment the player loader starts reading
// the state file (100,000 and 1,000,000 items) to the moment the list can show (time_to_list: the
// loader's ready flag seen by the window's thread, which polls it every millisecond here), then a
// search typed at once ("love") run frame after frame, back to back, until it settles
// (time_to_settled), and idle frames until the library's search keys are whole (time_to_keys).
// Each run is a child process of its own, so its peak resident size (peak_MiB) is its own; the
// CPU figures are the whole child's (all its threads) at each point, and worst_frame_ms is the
// window thread's longest search frame by its CPU clock.
//
// The child uses only the load and the search's public steps, so the same file builds against
// older code: ORRINDAL_PLAYER_START_CHILD names another build of this benchmark to run as the
// child (to compare two builds in one run); by default the child is this program.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "player/library_search.h"
#include "player/state_file.h"

namespace orrindal {
namespace {

constexpr const char* kChildFlag = "--player-start-child";
constexpr const char* kQuery = "love";

double processCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto sec = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The child: load, show, search, settle; one line of figures on standard output.
int runChild(const char* home) {
  ::setenv("HOME", home, 1);
  ::unsetenv("USERPROFILE");
  setPlayerFolders(PlayerFolders{std::string(home) + "/no-root", {}, {}});
  auto s = std::make_unique<PlayerState>();
  const double t0 = monotonicSeconds();
  std::atomic<bool> ready{false};
  std::thread loader([&] {
    (void)loadPlayerState(*s);
    ready.store(true, std::memory_order_release);
  });
  while (!ready.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double list = monotonicSeconds() - t0, listCpu = processCpuSeconds();
  double worst = 0;
  long frames = 0;
  auto frame = [&](auto&& step) {
    const double c0 = threadCpuSeconds();
    step();
    worst = std::max(worst, threadCpuSeconds() - c0);
    ++frames;
  };
  frame([&] {
    s->searchText.assign(kQuery);
    refreshSearchQuery(*s);
    updateSearch(*s);
  });
  while (s->searchDirty) frame([&] { updateSearch(*s); });
  const double settled = monotonicSeconds() - t0, settledCpu = processCpuSeconds();
  const std::size_t hits = s->searchHits.size();
  // Idle frames (at 60 a second) until the keys cover the library, as the tab's frames go on.
  while (s->librarySearchKeys.size() < s->libraryPaths.size()) {
    updateSearch(*s);
    std::this_thread::sleep_for(std::chrono::microseconds(16'667));
  }
  const double keys = monotonicSeconds() - t0;
  loader.join();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%f %f %f %f %f %f %f %ld %zu %zu\n", list, settled, keys, listCpu, settledCpu,
              static_cast<double>(ru.ru_maxrss) / 1024, worst, frames, hits,
              s->libraryPaths.size());
  return 0;
}

// A state file of `count` short paths (a 1,000,000-item file must stay below the reader's
// 64 MiB), with durations for one item in twenty.
std::string writeStateFile(const std::string& home, std::size_t count) {
  static const char* words[] = {"love",  "night", "day",   "heart", "time", "light", "dream",
                                "fire",  "rain",  "blue",  "home",  "road", "song",  "girl",
                                "world", "life",  "dance", "city",  "star", "moon"};
  static const char* exts[] = {".mp3", ".flac", ".m4a", ".ogg", ".mkv", ".mp3", ".opus"};
  std::string text = "#orrindal-player-v2\n[L]\n";
  std::string durations = "[M]\n";
  std::uint64_t r = 42;
  auto next = [&r](std::uint32_t n) {
    r = r * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(r >> 33) % n;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "/m/Artist " + std::to_string(i / 160) + "/" + words[(i / 16) % 20] + " " +
                       std::to_string(i / 16 % 10) + "/" + std::to_string(i % 16) + " " +
                       words[next(20)];
    if (next(2) == 0) path += std::string(" ") + words[next(20)];
    path += exts[next(7)];
    text += path + "\n";
    if (i % 20 == 0) durations += std::to_string(120 + next(300)) + ".000\t" + path + "\n";
  }
  text += "[/L]\n" + durations + "[/M]\n[P]Queue\n[/P]\n";
  std::filesystem::create_directories(home + "/.orrindal");
  (void)writeFile(home + "/.orrindal/player_playlist.m3u", text);
  return home;
}

std::string homeFor(std::size_t count) {
  static std::map<std::size_t, std::string> homes;
  static std::string dir = [] {
    char tmpl[] = "/tmp/bench-player-start-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  auto& home = homes[count];
  if (home.empty()) home = writeStateFile(dir + "/home-" + std::to_string(count), count);
  return home;
}

std::string childProgram() {
  const char* other = std::getenv("ORRINDAL_PLAYER_START_CHILD");
  if (other && *other) return other;
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

void BM_PlayerStart(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string home = homeFor(count);
  const std::string program = childProgram();
  std::vector<double> v(10, 0.0);
  for (auto _ : state) {
    auto out = runCollect({program, kChildFlag, home});
    if (!out || out->exit_code != 0) {
      state.SkipWithError("the child failed");
      return;
    }
    std::istringstream in(out->out);
    for (double& x : v) in >> x;
    state.SetIterationTime(v[1]);
  }
  state.counters["time_to_list_ms"] = v[0] * 1e3;
  state.counters["time_to_settled_ms"] = v[1] * 1e3;
  state.counters["time_to_keys_ms"] = v[2] * 1e3;
  state.counters["cpu_to_list_ms"] = v[3] * 1e3;
  state.counters["cpu_to_settled_ms"] = v[4] * 1e3;
  state.counters["peak_MiB"] = v[5];
  state.counters["worst_frame_ms"] = v[6] * 1e3;
  state.counters["frames"] = v[7];
  state.counters["hits"] = v[8];
  state.counters["items"] = v[9];
  state.counters["file_MiB"] =
      static_cast<double>(fileSize(home + "/.orrindal/player_playlist.m3u").value_or(0)) /
      (1 << 20);
}
BENCHMARK(BM_PlayerStart)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == orrindal::kChildFlag) return orrindal::runChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

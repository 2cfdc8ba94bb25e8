// The library search over 100,000 and 1,000,000 realistic names whose hits spread over many
// scores (artist and album folders, numbered tracks, episodes, mixed extensions, durations for a
// third of the items). Per query ("t", a common word, two words, no hit, many words) it types the
// query into a library searched before (BM_LibrarySearch), into one just loaded whose keys a
// worker thread has then built, as the Player tab's first step has them built (the cold first
// keystroke after the keys are ready, the search's own lists not yet made:
// BM_LibrarySearchColdKeys), and into one just loaded at once, the search running while the
// worker builds the keys (BM_LibrarySearchWhileKeysBuild); each searches until the hit list
// settles. `fzf --filter` runs over the same names in the same run when fzf is installed.
// BM_KeyCatchUp times the frames after a load while nobody searches (the worker builds the keys).
//
// The goal is a frame budget: no frame of the search above 8 ms at 1,000,000 items, cold or
// warm. So every figure is a worst case over all runs, never a best: per query the keystroke's
// frame (first_frame_ms, or cold_first_ms just after a load), the worst frame of any run with its
// page faults (worst_faults) and the 99th percentile of all frames, the frames over the goal
// (over_goal), and the median CPU until the search settled. Frames are timed by the thread's CPU
// clock (page faults included), so a frame that the machine merely takes away is not counted
// long; pin the run to one idle core (taskset). A virtual machine on a busy host still stalls a
// frame now and then without the guest seeing it: BM_FixedWorkFrames repeats one frame of
// fixed work, and its worst against its median shows how much of a worst frame is the
// machine's. The iteration time is the wall clock until the search settled (frames back to
// back, no pacing); fzf is timed by the wall clock and by the CPU of the child.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "player/library_search.h"

namespace orrindal {
namespace {

// "t", a common word, two words, no hit, and sixteen words (each word is one more search in
// every name).
const char* const kQueries[] = {
    "t", "love", "love night", "qqxzv",
    "love night day heart time light dream fire rain blue home road summer song girl world"};

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Page faults of this thread so far (the first touch of a fresh page is one).
long threadFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt + ru.ru_majflt;
}

double childrenCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto sec = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
  };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// A small deterministic generator, so every run searches the same names.
struct Lcg {
  std::uint64_t s;
  std::uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Library paths as a music and video collection holds them, with the durations a player keeps
// for what it has played (a third of the items, 2 to 7 minutes).
struct Names {
  std::vector<std::string> paths;
  std::vector<double> durations;
};

Names makeNames(std::size_t count) {
  static const char* syllables[] = {"ka", "ro",  "mi",  "lo",  "ve", "na", "tr", "el",
                                    "ia", "sun", "dar", "bel", "on", "ex", "ta", "ri"};
  static const char* words[] = {
      "love",    "night", "day",   "heart",  "time",    "light", "dream",    "fire",   "rain",
      "blue",    "home",  "road",  "summer", "song",    "girl",  "world",    "life",   "baby",
      "dance",   "city",  "star",  "moon",   "river",   "sky",   "gold",     "wild",   "young",
      "sweet",   "cold",  "ocean", "run",    "away",    "back",  "forever",  "again",  "alone",
      "tonight", "mind",  "soul",  "stone",  "wind",    "storm", "paradise", "shadow", "kiss",
      "angel",   "lo-fi", "remix", "live",   "acoustic"};
  static const char* audio[] = {".mp3", ".mp3", ".mp3", ".flac", ".m4a", ".ogg", ".opus", ".wav"};
  static const char* video[] = {".mkv", ".mp4", ".webm", ".avi"};
  Lcg r{42};
  auto capital = [](std::string w) {
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  };
  auto phrase = [&](int words_, bool title) {
    std::string out;
    for (int i = 0; i < words_; ++i) {
      if (i) out += ' ';
      std::string w = words[r.below(std::size(words))];
      out += title ? capital(w) : w;
    }
    return out;
  };
  std::vector<std::string> artists;
  for (int i = 0; i < 5000; ++i) {
    std::string a;
    for (std::uint32_t n = 1 + r.below(3), k = 0; k < n; ++k) {
      if (k) a += ' ';
      a += capital(std::string(syllables[r.below(16)]) + syllables[r.below(16)]);
    }
    artists.push_back(a);
  }
  Names names;
  names.paths.reserve(count);
  names.durations.reserve(count);
  while (names.paths.size() < count) {
    const std::string& artist = artists[r.below(5000)];
    if (r.below(10) == 0) {  // a show with its seasons
      for (std::uint32_t season = 1, seasons = 1 + r.below(4); season <= seasons; ++season)
        for (std::uint32_t ep = 1, eps = 6 + r.below(8); ep <= eps; ++ep) {
          char code[16];
          std::snprintf(code, sizeof code, "S%02uE%02u", season, ep);
          names.paths.push_back("/home/user/Videos/" + artist + "/Season " +
                                std::to_string(season) + "/" + artist + " " + code + " - " +
                                phrase(1 + static_cast<int>(r.below(3)), true) +
                                video[r.below(std::size(video))]);
        }
    } else {
      std::string album = "/home/user/Music/" + artist + "/" +
                          phrase(1 + static_cast<int>(r.below(3)), true) + " (" +
                          std::to_string(1965 + r.below(60)) + ")/";
      for (std::uint32_t t = 1, tracks = 8 + r.below(9); t <= tracks; ++t) {
        char num[8];
        std::snprintf(num, sizeof num, "%02u", t);
        names.paths.push_back(album + num + " - " + phrase(1 + static_cast<int>(r.below(4)), true) +
                              audio[r.below(std::size(audio))]);
      }
    }
    while (names.durations.size() < names.paths.size())
      names.durations.push_back(r.below(3) == 0 ? 120.0 + r.below(300) : 0.0);
  }
  names.paths.resize(count);
  names.durations.resize(count);
  return names;
}

// A library is loaded into a settled heap (the worker's strings live in its own thread's
// arena). After freeing millions of small strings here, the next large allocation would first
// make the allocator merge them all, a stall that belongs to this benchmark, not to a frame.
void settleHeap() {
  void* volatile block = std::malloc(4096);
  std::free(block);
}

// Has the missing keys built as the Player tab's first search step has them built: by a worker
// thread (whose allocations come from an arena of its own); returns the wall time until every
// key was ready. The next step takes them over.
double buildKeysAsTheWorkerDoes(PlayerState& s) {
  const double wall0 = monotonicSeconds();
  if (startSearchKeyWorker(s))
    while (searchKeysReady(s) < s.libraryPaths.size())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  return monotonicSeconds() - wall0;
}

// One library per size, keys built as a load builds them, and its names in a file for fzf.
struct Library {
  std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();
  std::string namesFile;
};

std::string benchDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/bench-search-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return dir;
}

Library& library(std::size_t items) {
  static std::map<std::size_t, std::unique_ptr<Library>> libs;
  auto& lib = libs[items];
  if (!lib) {
    lib = std::make_unique<Library>();
    Names names = makeNames(items);
    std::string text;
    for (const auto& p : names.paths) (text += p) += '\n';
    lib->namesFile = benchDir() + "/names-" + std::to_string(items) + ".txt";
    (void)writeFile(lib->namesFile, text);
    PlayerState& s = *lib->state;
    s.searchKeysOnAdd = false;
    for (std::size_t i = 0; i < names.paths.size(); ++i) {
      appendLibraryItem(s, std::move(names.paths[i]));
      s.libraryDurations[i] = names.durations[i];
    }
    s.searchKeysOnAdd = true;
    buildKeysAsTheWorkerDoes(s);
    stopSearchKeyWorker(s);
    names = Names{};
    settleHeap();
  }
  return *lib;
}

// Every frame of every run of one benchmark, in seconds of thread CPU.
struct Frames {
  std::vector<double> all;        // every frame, the keystroke's included
  std::vector<long> faults;       // the page faults of each frame of `all`
  std::vector<double> keystroke;  // the keystroke's frame of each run
  std::vector<double> settleCpu;  // per run: the CPU of every frame until the search settled
  int perRun = 0;                 // frames of the last run

  // Runs one frame and keeps its CPU time and page faults; returns the time.
  template <class Frame>
  double time(Frame&& frame) {
    const long faults0 = threadFaults();
    const double cpu0 = threadCpuSeconds();
    frame();
    const double cpu = threadCpuSeconds() - cpu0;
    all.push_back(cpu);
    faults.push_back(threadFaults() - faults0);
    ++perRun;
    return cpu;
  }

  static double worstOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
  // The frame time that `share` of the frames do not exceed (nearest rank).
  static double percentile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
  }
  static double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

  // The frame goal: no frame of the search above kGoalMs of thread CPU at 1,000,000 items.
  static constexpr double kGoalMs = 8.0;

  // `keystrokeName` names the keystroke's counter (none when null).
  void report(benchmark::State& state, const char* keystrokeName) const {
    if (keystrokeName) state.counters[keystrokeName] = worstOf(keystroke) * 1000;
    const auto worst = std::max_element(all.begin(), all.end());
    state.counters["worst_frame_ms"] = worst == all.end() ? 0 : *worst * 1000;
    // Faults in the worst frame point at first touches of fresh memory (slow where a virtual
    // machine's host backs its memory lazily); a long frame without any points at the machine.
    state.counters["worst_faults"] =
        worst == all.end() ? 0 : static_cast<double>(faults[worst - all.begin()]);
    state.counters["p99_frame_ms"] = percentile(all, 0.99) * 1000;
    if (!settleCpu.empty()) state.counters["settle_cpu_ms"] = median(settleCpu) * 1000;
    state.counters["frames"] = perRun;
    state.counters["over_goal"] = static_cast<double>(
        std::count_if(all.begin(), all.end(), [](double f) { return f * 1000 > kGoalMs; }));
  }
};

// Drops the keys.
void dropKeys(PlayerState& s) {
  stopSearchKeyWorker(s);
  std::vector<SearchKeys>().swap(s.librarySearchKeys);
  settleHeap();
}

// Leaves the library as a load does: no keys, the search's own lists not yet made.
void asJustLoaded(PlayerState& s) {
  clearSearchHits(s);
  s.searchRun = LibrarySearchRun{};
  std::vector<SearchHit>().swap(s.searchHits);
  dropKeys(s);
}

// How a run starts: from a library searched before, from one just loaded whose keys a worker
// has then built (the first keystroke after the keys are ready), or from one just loaded with
// the keystroke at once (the worker starts with it and the search runs beside it).
enum class Start { warm, keysJustBuilt, justLoaded };

// A query typed into the search box, searched until it settles, frame after frame, every run
// from the same start.
void runSearch(benchmark::State& state, Start start) {
  const bool justLoaded = start != Start::warm;
  const auto items = static_cast<std::size_t>(state.range(0));
  const char* query = kQueries[state.range(1)];
  PlayerState& s = *library(items).state;
  Frames f;
  std::vector<double> workerKeys;
  for (auto _ : state) {
    if (justLoaded) asJustLoaded(s);
    if (start == Start::keysJustBuilt) workerKeys.push_back(buildKeysAsTheWorkerDoes(s));
    const double wall0 = monotonicSeconds();
    const double cpu0 = threadCpuSeconds();
    f.perRun = 0;
    f.keystroke.push_back(f.time([&] {
      s.searchText.assign(query);
      refreshSearchQuery(s);
      updateSearch(s);
    }));
    while (s.searchDirty) f.time([&] { updateSearch(s); });
    state.SetIterationTime(monotonicSeconds() - wall0);
    f.settleCpu.push_back(threadCpuSeconds() - cpu0);
  }
  // Leave the keys whole for the next benchmark.
  while (s.librarySearchKeys.size() < s.libraryPaths.size()) updateSearch(s);
  state.SetLabel(std::string("\"") + query + "\"");
  f.report(state, justLoaded ? "cold_first_ms" : "first_frame_ms");
  if (start == Start::keysJustBuilt)
    state.counters["worker_keys_ms"] = Frames::median(workerKeys) * 1000;
  state.counters["hits"] = static_cast<double>(s.searchHits.size());
}

void BM_LibrarySearch(benchmark::State& state) { runSearch(state, Start::warm); }
void BM_LibrarySearchColdKeys(benchmark::State& state) { runSearch(state, Start::keysJustBuilt); }
void BM_LibrarySearchWhileKeysBuild(benchmark::State& state) {
  runSearch(state, Start::justLoaded);
}

// The frames after a load while nobody searches, until the keys cover the library: the first
// starts the worker, the last takes its keys over.
void BM_KeyCatchUp(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  PlayerState& s = *library(items).state;
  s.searchText.clear();
  refreshSearchQuery(s);
  while (s.searchDirty) updateSearch(s);
  Frames f;
  for (auto _ : state) {
    dropKeys(s);
    const double wall0 = monotonicSeconds();
    const double cpu0 = threadCpuSeconds();
    f.perRun = 0;
    while (s.librarySearchKeys.size() < s.libraryPaths.size()) f.time([&] { updateSearch(s); });
    state.SetIterationTime(monotonicSeconds() - wall0);
    f.settleCpu.push_back(threadCpuSeconds() - cpu0);
  }
  f.report(state, nullptr);
}

// An anchor for the worst frames: a frame of fixed work, about as long as a search step (the
// first 4096 items scored against the sixteen words, on one library with keys), repeated for as
// long as a search benchmark runs. Its work never changes and touches no fresh memory, so its
// worst frames and its frames over the goal are the machine's own.
void BM_FixedWorkFrames(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  PlayerState& s = *library(items).state;
  s.searchText.assign(kQueries[4]);
  refreshSearchQuery(s);
  while (s.searchDirty) updateSearch(s);
  const std::string_view q = s.searchQuery.view(), a = s.searchKey.view();
  Frames f;
  std::int64_t sum = 0;
  for (auto _ : state) {
    const double wall0 = monotonicSeconds();
    f.time([&] {
      for (std::size_t i = 0; i < kSearchBatch; ++i)
        sum += scoreSearchItem(s.librarySearchKeys[i], q, a);
    });
    state.SetIterationTime(monotonicSeconds() - wall0);
  }
  benchmark::DoNotOptimize(sum);
  f.report(state, nullptr);
  state.counters["median_frame_ms"] = Frames::median(f.all) * 1000;
  state.counters.erase("frames");
}

// The same names through `fzf --filter`, one process per run.
void BM_FzfFilter(benchmark::State& state) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const char* query = kQueries[state.range(1)];
  const std::string& file = library(items).namesFile;
  double bestCpu = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const double wall0 = monotonicSeconds();
    const double cpu0 = childrenCpuSeconds();
    auto r = runQuiet({"/bin/sh", "-c", "exec fzf --filter \"$1\" < \"$2\"", "sh", query, file});
    state.SetIterationTime(monotonicSeconds() - wall0);
    bestCpu = std::min(bestCpu, childrenCpuSeconds() - cpu0);
    if (!r || *r > 1) {  // 1: nothing matched
      state.SkipWithError("fzf --filter failed");
      return;
    }
  }
  state.SetLabel(std::string("\"") + query + "\"");
  state.counters["cpu_ms"] = bestCpu * 1000;
}

bool fzfInstalled() {
  auto r = runQuiet({"/bin/sh", "-c", "command -v fzf"});
  return r && *r == 0;
}

void registerAll() {
  const bool fzf = fzfInstalled();
  auto add = [](const char* name, void (*fn)(benchmark::State&), std::int64_t items, std::int64_t q,
                int iterations) {
    benchmark::RegisterBenchmark(name, fn)
        ->Args({items, q})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(iterations);
  };
  constexpr auto kQueryCount = static_cast<std::int64_t>(std::size(kQueries));
  for (std::int64_t items : {100'000, 1'000'000}) {
    // The searches of a library whose keys were built once come first: the cold runs free and
    // rebuild every key, each time on a heap that the frees before left scattered, which a
    // program that builds them once never meets.
    for (std::int64_t q = 0; q < kQueryCount; ++q)
      add("BM_LibrarySearch", BM_LibrarySearch, items, q, 5);
    for (std::int64_t q = 0; q < kQueryCount; ++q) {
      add("BM_LibrarySearchColdKeys", BM_LibrarySearchColdKeys, items, q, 3);
      add("BM_LibrarySearchWhileKeysBuild", BM_LibrarySearchWhileKeysBuild, items, q, 3);
      if (fzf) add("BM_FzfFilter", BM_FzfFilter, items, q, 3);
    }
    benchmark::RegisterBenchmark("BM_KeyCatchUp", BM_KeyCatchUp)
        ->Args({items})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_FixedWorkFrames", BM_FixedWorkFrames)
        ->Args({items})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(600);
  }
}

}  // namespace
}  // namespace orrindal

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orrindal::registerAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(orrindal::benchDir(), ec);
  return 0;
}

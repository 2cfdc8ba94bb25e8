// The library search over 100,000 and 1,000,000 realistic names whose hits spread over many
// scores (artist and album folders, numbered tracks, episodes, mixed extensions, durations for a
// third of the items). Per query ("t", a common word, two words, no hit, many words) it reports the
// keystroke's frame (the query refresh with the first search step), the worst frame and the
// time until the search settles, and runs `fzf --filter` over the same names in the same run
// when fzf is installed. The common word is also searched in a library whose keys are not built
// yet (the first search after loading).
//
// Frames are timed by the thread's CPU clock, so a frame that the busy machine interrupts is
// not counted long; each figure is the best of the repetitions. The settle is timed both by the
// wall clock (frames back to back, no pacing) and by CPU; fzf by the wall clock and by the CPU
// of the child.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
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

// One library per size, keys built, and its names in a file for fzf.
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
    for (std::size_t i = 0; i < names.paths.size(); ++i) {
      appendLibraryItem(s, std::move(names.paths[i]));
      s.libraryDurations[i] = names.durations[i];
    }
    while (s.librarySearchKeys.size() < s.libraryPaths.size()) updateSearch(s);
  }
  return *lib;
}

struct Best {
  double first = std::numeric_limits<double>::infinity();
  double worst = std::numeric_limits<double>::infinity();
  double settleCpu = std::numeric_limits<double>::infinity();
};

// A query typed into the search box, searched until it settles, frame after frame. With
// `coldKeys` every run starts from a library without search keys, as loading leaves it, so
// the search builds them as it goes.
void runSearch(benchmark::State& state, bool coldKeys) {
  const auto items = static_cast<std::size_t>(state.range(0));
  const char* query = kQueries[state.range(1)];
  PlayerState& s = *library(items).state;
  Best best;
  int frames = 0;
  for (auto _ : state) {
    if (coldKeys) {
      std::vector<SearchKeys>().swap(s.librarySearchKeys);  // as a load leaves it
      // A load starts from a settled heap; without this the first frame's first large allocation
      // would pay for the allocator merging the millions of strings just freed here.
      void* volatile settle = std::malloc(4096);
      std::free(settle);
    }
    const double wall0 = monotonicSeconds();
    const double cpu0 = threadCpuSeconds();
    double frameStart = cpu0, worst = 0, first = 0;
    s.searchText.assign(query);
    refreshSearchQuery(s);
    frames = 0;
    do {
      updateSearch(s);
      const double now = threadCpuSeconds();
      if (frames == 0) first = now - frameStart;
      worst = std::max(worst, now - frameStart);
      frameStart = now;
      ++frames;
    } while (s.searchDirty);
    state.SetIterationTime(monotonicSeconds() - wall0);
    best.first = std::min(best.first, first);
    best.worst = std::min(best.worst, worst);
    best.settleCpu = std::min(best.settleCpu, threadCpuSeconds() - cpu0);
  }
  // Leave the keys whole for the next benchmark.
  while (s.librarySearchKeys.size() < s.libraryPaths.size()) updateSearch(s);
  state.SetLabel(std::string("\"") + query + "\"");
  state.counters["first_frame_ms"] = best.first * 1000;
  state.counters["worst_frame_ms"] = best.worst * 1000;
  state.counters["settle_cpu_ms"] = best.settleCpu * 1000;
  state.counters["frames"] = frames;
  state.counters["hits"] = static_cast<double>(s.searchHits.size());
}

void BM_LibrarySearch(benchmark::State& state) { runSearch(state, false); }
void BM_LibrarySearchColdKeys(benchmark::State& state) { runSearch(state, true); }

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
  for (std::int64_t items : {100'000, 1'000'000}) {
    for (std::int64_t q = 0; q < static_cast<std::int64_t>(std::size(kQueries)); ++q) {
      benchmark::RegisterBenchmark("BM_LibrarySearch", BM_LibrarySearch)
          ->Args({items, q})
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(5);
      if (q == 1)
        benchmark::RegisterBenchmark("BM_LibrarySearchColdKeys", BM_LibrarySearchColdKeys)
            ->Args({items, q})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
      if (fzf)
        benchmark::RegisterBenchmark("BM_FzfFilter", BM_FzfFilter)
            ->Args({items, q})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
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

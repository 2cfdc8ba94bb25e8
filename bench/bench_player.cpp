// The media library at 100,000 files: scanning a generated tree (against `find | xargs realpath`
// over the same tree, in the same run), and saving and loading the state file. The search has
// its own benchmark (bench_search.cpp). Two shapes of tree: the flat one (1,100 folders of which
// 1,000 hold 100 files each) and the deep one of the reindex benchmark (2,275 folders, 104,525
// files: albums of 50 tracks with covers, notes, hidden files and hidden folders);
// BM_ScanTree/BM_FindTree scan each shape first into an empty library (first:1) and again into
// the library that already holds it (first:0, a rescan), beside `find ROOT -type f`, both by CPU
// time (this thread's for the scan, the child's for find).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/state_file.h"

namespace orrindal {
namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// 100 artist folders with 10 album folders of 100 files each: 100,000 media files (one in ten a
// video), plus a cover image per album that the scan skips.
struct Tree {
  std::string dir, root;
  Tree() {
    char tmpl[] = "/tmp/bench-player-XXXXXX";
    dir = ::mkdtemp(tmpl);
    root = dir + "/library";
    for (int a = 0; a < kFolders; ++a) {
      for (int b = 0; b < 10; ++b) {
        std::string album = root + "/Artist " + std::to_string(a) + "/Album " + std::to_string(b);
        std::filesystem::create_directories(album);
        (void)writeFile(album + "/cover.jpg", "");
        for (int t = 0; t < kFilesPerFolder / 10; ++t) {
          std::string name = "Track " + std::to_string(t) + " of artist " + std::to_string(a) +
                             (t % 10 == 0 ? ".mkv" : ".mp3");
          (void)writeFile(album + "/" + name, "");
        }
      }
    }
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("USERPROFILE");
    setPlayerFolders(PlayerFolders{dir + "/no-root", {}, {}});
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

// A state holding the whole library with its keys.
PlayerState& scanned() {
  static std::unique_ptr<PlayerState> s = [] {
    auto p = std::make_unique<PlayerState>();
    (void)scanLibraryRoot(*p, tree().root);
    while (p->librarySearchKeys.size() < p->libraryPaths.size()) updateSearch(*p);
    return p;
  }();
  return *s;
}

void BM_ScanLibraryRoot(benchmark::State& state) {
  const std::string& root = tree().root;
  std::uint64_t added = 0;
  for (auto _ : state) {
    PlayerState s;
    auto n = scanLibraryRoot(s, root);
    if (!n) {
      state.SkipWithError("scan failed");
      return;
    }
    added = *n;
  }
  state.counters["files"] = static_cast<double>(added);
}
BENCHMARK(BM_ScanLibraryRoot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The anchor: list and resolve the same files with the standard tools.
void BM_FindXargsRealpath(benchmark::State& state) {
  const std::string cmd =
      "find '" + tree().root + "' -type f | xargs -d '\\n' realpath > /dev/null";
  for (auto _ : state) {
    auto r = runQuiet({"/bin/sh", "-c", cmd});
    if (!r || *r != 0) {
      state.SkipWithError("find | xargs realpath failed");
      return;
    }
  }
}
BENCHMARK(BM_FindXargsRealpath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The reindex benchmark's tree: 250 artist folders (every tenth with a hidden .thumbnails folder
// holding a video), 8 album folders each with a cover, a .DS_Store, every fourth a notes.txt, and
// 50 tracks of mixed extensions: 2,275 folders and 104,525 files, 100,000 of them media.
struct DeepTree {
  std::string dir, root;
  DeepTree() {
    static const char* const words[] = {
        "velvet", "Arches", "midnight", "Harbor", "paper",    "Lanterns", "silver",   "Meadow",
        "broken", "Radio",  "golden",   "Hour",   "quiet",    "Engines",  "northern", "Lights",
        "hollow", "Pines",  "static",   "Bloom",  "electric", "Tide",     "lo-fi",    "Beats"};
    static const char* const exts[] = {".mp3",  ".mp3", ".mp3", ".mp3",  ".mp3", ".mp3",  ".flac",
                                       ".flac", ".m4a", ".ogg", ".opus", ".mp3", ".flac", ".wav",
                                       ".mkv",  ".mp4", ".MP3", ".webm", ".mp3", ".aac"};
    auto phrase = [](int seed, int count) {
      std::string out;
      for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += words[(seed * 7 + i * 13 + seed / 5) % 24];
      }
      return out;
    };
    auto two = [](int n) {
      std::string digits = std::to_string(n);
      if (n < 10) digits.insert(digits.begin(), '0');
      return digits;
    };
    auto touch = [](const std::string& path) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    };
    char tmpl[] = "/tmp/bench-player-deep-XXXXXX";
    dir = ::mkdtemp(tmpl);
    root = dir + "/library";
    int track = 0;
    for (int a = 0; a < 250; ++a) {
      std::string artist = root + "/" + phrase(a, 2 + a % 2) + " " + std::to_string(a);
      if (a % 10 == 0) {
        std::filesystem::create_directories(artist + "/.thumbnails");
        touch(artist + "/.thumbnails/preview.mp4");
      }
      for (int b = 0; b < 8; ++b) {
        std::string album = artist + "/" + two(b + 1) + " " + phrase(a + b, 1 + b % 3) + " (" +
                            std::to_string(1970 + (a + b) % 50) + ")";
        std::filesystem::create_directories(album);
        touch(album + "/cover.jpg");
        touch(album + "/.DS_Store");
        if (b % 4 == 0) touch(album + "/notes.txt");
        for (int t = 0; t < 50; ++t, ++track)
          touch(album + "/" + two(t + 1) + " - " + phrase(track, 1 + t % 4) + exts[track % 20]);
      }
    }
  }
  ~DeepTree() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::string& treeRoot(std::int64_t shape) {
  static DeepTree deep;
  return shape == 0 ? tree().root : deep.root;
}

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

// Scans one shape (0 flat, 1 deep) into a fresh library (first:1) or into the library a first
// scan filled (first:0); the iteration time is the scan's CPU time.
void BM_ScanTree(benchmark::State& state) {
  const std::string& root = treeRoot(state.range(0));
  const bool first = state.range(1) != 0;
  PlayerState filled;
  filled.searchKeysOnAdd = false;  // as the reindex, which never searches
  (void)scanLibraryRoot(filled, root);
  std::uint64_t added = 0;
  for (auto _ : state) {
    PlayerState fresh;
    fresh.searchKeysOnAdd = false;
    PlayerState& s = first ? fresh : filled;
    const double cpu0 = threadCpuSeconds();
    auto n = scanLibraryRoot(s, root);
    state.SetIterationTime(threadCpuSeconds() - cpu0);
    if (!n) {
      state.SkipWithError("scan failed");
      return;
    }
    added = *n;
  }
  state.counters["added"] = static_cast<double>(added);
  state.counters["items"] = static_cast<double>(filled.libraryPaths.size());
}
BENCHMARK(BM_ScanTree)
    ->ArgNames({"deep", "first"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

// The anchor for BM_ScanTree: `find ROOT -type f` over the same shape, by the child's CPU time.
void BM_FindTree(benchmark::State& state) {
  const std::string& root = treeRoot(state.range(0));
  for (auto _ : state) {
    const double cpu0 = childrenCpuSeconds();
    auto r = runQuiet({"/usr/bin/find", root, "-type", "f"});
    state.SetIterationTime(childrenCpuSeconds() - cpu0);
    if (!r || *r != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
}
BENCHMARK(BM_FindTree)
    ->ArgName("deep")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2);

void BM_StateSave(benchmark::State& state) {
  PlayerState& s = scanned();
  for (auto _ : state) {
    if (!savePlayerState(s)) {
      state.SkipWithError("save failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(fileSize(playlistFilePath().value()).value_or(0));
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_StateLoad(benchmark::State& state) {
  (void)savePlayerState(scanned());
  std::size_t items = 0;
  for (auto _ : state) {
    auto s = std::make_unique<PlayerState>();
    if (!loadPlayerState(*s)) {
      state.SkipWithError("load failed");
      return;
    }
    items = s->libraryPaths.size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

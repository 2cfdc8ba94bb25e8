// The media library at 100,000 files: scanning a generated tree (against `find | xargs realpath`
// over the same tree, in the same run), and saving and loading the state file. The search has
// its own benchmark (bench_search.cpp).
#include <benchmark/benchmark.h>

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

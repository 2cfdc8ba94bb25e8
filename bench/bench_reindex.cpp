// `--player-reindex` over a generated library of 100,000 media files, paired with
// `find ROOT -type f` (and, when installed, `fdfind`) over the same warm tree. Two shapes
// (shape:0 and shape:1): a deep tree of artist and album folders (2,275 folders, 104,525 files:
// numbered tracks, mixed extensions, covers, notes and hidden files beside them), and a flat one
// of the same 100,000 track names in one folder (numbered so they stay distinct).
// Each repetition is one pair: the anchor, then the program, back to back, so a load that comes
// and goes on the machine falls on both sides of a pair alike. Each pair reports its own figures
// and ratio (cpu_x_find); the aggregate rows after the pairs give the median ratio and its spread
// (min, max, stddev, cv over the pairs). CPU is user + system time of each whole process (all its
// threads), from the kernel's accounting; wall time is reported beside it.
// "first" (rerun:0) starts from a state file naming only the root (every file is added), "rerun"
// (rerun:1) from the file a first run wrote (nothing is added), and rerun:2 from that file with
// its index block repeated 10,002 times, as a damaged or hand-edited file may hold it (the root
// is still walked once).
// Goals: the program's CPU within 2x find's (the median cpu_x_find), and its peak memory within
// 2x the state file's size plus a few MiB.
// ORRINDAL_BIN selects the program timed (to compare two builds in one run); by default it is
// the program of this build.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_usage.h"
#include "platform/fs.h"

namespace orrindal {
namespace {

constexpr int kArtists = 250;
constexpr int kAlbumsPerArtist = 8;
constexpr int kTracksPerAlbum = 50;  // 100,000 media files in all
constexpr int kPairs = 11;           // odd, so the median is one pair's ratio
constexpr int kRepeatedBlocks = 10'002;

const char* const kWords[] = {"velvet", "Arches",  "midnight", "Harbor", "paper",  "Lanterns",
                              "silver", "Meadow",  "broken",   "Radio",  "golden", "Hour",
                              "quiet",  "Engines", "northern", "Lights", "hollow", "Pines",
                              "static", "Bloom",   "electric", "Tide",   "lo-fi",  "Beats"};
constexpr int kWordCount = static_cast<int>(std::size(kWords));
// Weighted like a real collection: mostly mp3 and flac, some of everything else.
const char* const kExtensions[] = {".mp3",  ".mp3", ".mp3", ".mp3",  ".mp3", ".mp3",  ".flac",
                                   ".flac", ".m4a", ".ogg", ".opus", ".mp3", ".flac", ".wav",
                                   ".mkv",  ".mp4", ".MP3", ".webm", ".mp3", ".aac"};
constexpr int kExtensionCount = static_cast<int>(std::size(kExtensions));

std::string words(int seed, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ' ';
    s += kWords[(seed * 7 + i * 13 + seed / 5) % kWordCount];
  }
  return s;
}

std::string twoDigits(int n) {
  std::string s = std::to_string(n);
  if (n < 10) s.insert(s.begin(), '0');
  return s;
}

void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

struct Library {
  bool flat = false;
  std::string dir, root, home, stateFile;
  std::string firstState;   // names only the root
  std::string rerunState;   // what a first run wrote
  std::string blocksState;  // the same with its index block repeated
  std::vector<std::string> env;
  std::string program;
  std::optional<std::string> fd;
  bool ok = false;
  bool warm = false;  // the tree is in the kernel's caches

  explicit Library(bool flatShape) : flat(flatShape) {
    char tmpl[] = "/tmp/bench-reindex-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    root = dir + "/library";
    home = dir + "/home";
    stateFile = home + "/.orrindal/player_playlist.m3u";
    std::filesystem::create_directories(home + "/.orrindal");
    int track = 0;
    if (flat) std::filesystem::create_directories(root);
    for (int a = 0; a < kArtists && flat; ++a)
      for (int b = 0; b < kAlbumsPerArtist; ++b)
        for (int t = 0; t < kTracksPerAlbum; ++t, ++track)
          touch(root + "/" + std::to_string(track) + " " + twoDigits(t + 1) + " - " +
                words(track, 1 + t % 4) + kExtensions[track % kExtensionCount]);
    for (int a = 0; a < kArtists && !flat; ++a) {
      std::string artist = root + "/" + words(a, 2 + a % 2) + " " + std::to_string(a);
      if (a % 10 == 0) {
        // A hidden folder the scan walks but never indexes.
        std::filesystem::create_directories(artist + "/.thumbnails");
        touch(artist + "/.thumbnails/preview.mp4");
      }
      for (int b = 0; b < kAlbumsPerArtist; ++b) {
        std::string album = artist + "/" + twoDigits(b + 1) + " " + words(a + b, 1 + b % 3) + " (" +
                            std::to_string(1970 + (a + b) % 50) + ")";
        std::filesystem::create_directories(album);
        touch(album + "/cover.jpg");
        touch(album + "/.DS_Store");
        if (b % 4 == 0) touch(album + "/notes.txt");
        for (int t = 0; t < kTracksPerAlbum; ++t, ++track) {
          touch(album + "/" + twoDigits(t + 1) + " - " + words(track, 1 + t % 4) +
                kExtensions[track % kExtensionCount]);
        }
      }
    }
    const char* bin = std::getenv("ORRINDAL_BIN");
    program = bin && *bin ? bin : std::string(ORRINDAL_PROGRAM);
    fd = bench::findOnPath("fdfind");
    env = bench::environWith({"HOME=" + home}, {"USERPROFILE"});
    firstState = "#orrindal-player-v2\n[I]Local Media\n" + root + "\n[/I]\n";
    ok = true;
  }
  ~Library() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Library& library(bool flat) {
  if (flat) {
    static Library lib(true);
    return lib;
  }
  static Library lib(false);
  return lib;
}

void BM_Reindex(benchmark::State& state) {
  Library& lib = library(state.range(1) != 0);
  if (!lib.ok) {
    state.SkipWithError("cannot make the library");
    return;
  }
  const std::vector<std::string> reindex{lib.program, "--player-reindex"};
  const std::vector<std::string> find{"/usr/bin/find", lib.root, "-type", "f"};
  std::vector<std::string> fd;
  if (lib.fd) fd = {*lib.fd, "--type", "f", "--hidden", "--no-ignore", ".", lib.root};
  // Warm the tree's folders and files in the kernel's caches, and make the rerun's state file.
  if (!lib.warm) {
    for (int i = 0; i < 2; ++i) (void)bench::runMeasured(find, lib.env);
    lib.warm = true;
  }
  if (lib.rerunState.empty()) {
    (void)writeFile(lib.stateFile, lib.firstState);
    auto made = bench::runMeasured(reindex, lib.env);
    if (!made || made->exitCode != 0) {
      state.SkipWithError("the first reindex failed");
      return;
    }
    lib.rerunState = readFileCapped(lib.stateFile, 1u << 30).value_or("");
    const std::size_t from = lib.rerunState.find("[I]"), to = lib.rerunState.find("[L]\n");
    if (from == std::string::npos || to == std::string::npos) {
      state.SkipWithError("the first reindex wrote no index block");
      return;
    }
    lib.blocksState = lib.rerunState.substr(0, from);
    for (int i = 0; i < kRepeatedBlocks; ++i)
      lib.blocksState += lib.rerunState.substr(from, to - from);
    lib.blocksState += lib.rerunState.substr(to);
  }
  state.counters["folders"] = lib.flat ? 1 : kArtists * (kAlbumsPerArtist + 1) + kArtists / 10;
  const std::string& start = state.range(0) == 0   ? lib.firstState
                             : state.range(0) == 1 ? lib.rerunState
                                                   : lib.blocksState;
  for (auto _ : state) {
    auto f = bench::runMeasured(find, lib.env);
    std::optional<bench::ChildUsage> d;
    if (!fd.empty()) d = bench::runMeasured(fd, lib.env);
    (void)writeFile(lib.stateFile, start);
    auto p = bench::runMeasured(reindex, lib.env);
    if (!f || !p || p->exitCode != 0 || (!fd.empty() && !d)) {
      state.SkipWithError("a run failed");
      return;
    }
    const double fileMiB = static_cast<double>(fileSize(lib.stateFile).value_or(0)) / (1 << 20);
    state.SetIterationTime(p->cpuSeconds);
    state.counters["find_cpu_ms"] = f->cpuSeconds * 1e3;
    state.counters["find_wall_ms"] = f->wallSeconds * 1e3;
    if (d) {
      state.counters["fdfind_cpu_ms"] = d->cpuSeconds * 1e3;
      state.counters["fdfind_wall_ms"] = d->wallSeconds * 1e3;
    }
    state.counters["reindex_cpu_ms"] = p->cpuSeconds * 1e3;
    state.counters["reindex_wall_ms"] = p->wallSeconds * 1e3;
    state.counters["cpu_x_find"] = p->cpuSeconds / f->cpuSeconds;
    state.counters["wall_x_find"] = p->wallSeconds / f->wallSeconds;
    state.counters["peak_MiB"] = p->peakRssMiB;
    state.counters["file_MiB"] = fileMiB;
    state.counters["peak_minus_2x_file_MiB"] = p->peakRssMiB - 2 * fileMiB;
  }
}
BENCHMARK(BM_Reindex)
    ->ArgNames({"rerun", "shape"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(kPairs)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::ranges::min_element(v); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::ranges::max_element(v); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

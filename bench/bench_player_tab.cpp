// The Player tab's frame with 100,000 library items while the user types a search: each frame
// runs the tab's input step (one typed character, the search step, the poll) and draws the whole
// tab on a scripted window. The first frame of the process loads the tab's font and is timed on
// its own (first_frame_ms); the mean frame time and the counters worst_frame_ms and p99_frame_ms
// are those of the steady frames after it. Frame times are the thread's CPU clock, so a frame the
// busy machine interrupts is not counted long. frames_until_settled: the frames it took until the
// typed query's search settled.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "player/library_search.h"
#include "player/player_tab_input.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"

namespace orrindal {
namespace {

constexpr std::uint64_t kItems = 100000;

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
constexpr Rectangle kTab{0, 60, 1920, 1000};

void fillLibrary(PlayerState& s) {
  const char* words[] = {"lofi", "meeting", "tutorial", "jazz", "night", "drive", "piano", "rain"};
  for (std::uint64_t i = 0; i < kItems; ++i) {
    std::string path = "/media/library/" + std::string(words[i % 8]) + "/" + words[(i / 8) % 8] +
                       " track " + std::to_string(i) + (i % 5 == 0 ? ".mkv" : ".mp3");
    appendLibraryItem(s, std::move(path));
  }
  s.playlists.push_back(Playlist{"Queue", {}});
  s.libraryIndexes.push_back(LibraryIndex{"Local Media", {}});
  refreshSearchQuery(s);
  while (s.searchDirty) updateSearch(s);
}

void BM_PlayerTabFrameWhileTyping(benchmark::State& state) {
  PlayerState s;
  fillLibrary(s);
  s.savingEnabled = false;
  gfx::useScriptedPlatform({}, {.monitors = {{0, 0, 1920, 1080}}});
  InitWindow(1920, 1080, "player tab bench");
  s.searchFocused = true;
  const std::string query = "tutorial night 4";
  std::size_t typed = 0;
  std::uint64_t frames = 0, framesToSettle = 0;
  // One frame: the next character of the query (or, once it is typed and its search has
  // settled, a fresh start, so that every frame is a frame of typing or searching), the input
  // step and the drawing. Its thread CPU time in milliseconds.
  auto frame = [&] {
    if (typed < query.size()) {
      gfx::addScriptedInput(gfx::InputScript().at(0).type(query.substr(typed, 1)));
      ++typed;
    } else if (!s.searchDirty && framesToSettle == 0) {
      framesToSettle = frames;
    }
    if (typed == query.size() && !s.searchDirty && framesToSettle != 0) {
      s.searchText.clear();
      refreshSearchQuery(s);
      typed = 0;
    }
    const double cpu0 = threadCpuSeconds();
    playerTabInputStep(s);
    BeginDrawing();
    drawPlayerTab(kTab, s);
    EndDrawing();
    ++frames;
    return (threadCpuSeconds() - cpu0) * 1000;
  };
  // The process's first frame of the tab also loads its font: a one-time cost, kept apart.
  const double firstMs = frame();
  std::vector<double> steadyMs;
  steadyMs.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) steadyMs.push_back(frame());
  std::sort(steadyMs.begin(), steadyMs.end());
  // Nearest rank: the smallest frame time that at least 99 % of the steady frames do not exceed.
  const auto p99Rank = (steadyMs.size() * 99 + 99) / 100;
  state.counters["first_frame_ms"] = firstMs;
  state.counters["worst_frame_ms"] = steadyMs.empty() ? 0 : steadyMs.back();
  state.counters["p99_frame_ms"] = steadyMs.empty() ? 0 : steadyMs[p99Rank - 1];
  state.counters["frames_until_settled"] = static_cast<double>(framesToSettle);
  state.counters["hits"] = static_cast<double>(s.searchHits.size());
  ptab::unloadPlayerFont();
  CloseWindow();
  gfx::useRealPlatform();
  deinitPlayerState(s);
}
BENCHMARK(BM_PlayerTabFrameWhileTyping)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

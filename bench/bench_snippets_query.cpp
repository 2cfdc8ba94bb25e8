// The snippets window's query: the cost of one keystroke (the results recomputed for the new
// query) over 4,096 entries of 200 bytes and of 16 KiB, for a query that matches early in every
// text ("l"), only at its end ("q") and never ("j").
//
//   prev     the matcher of the code before the last round, copied here as the reference: ASCII
//            case folding byte by byte, stopping at the first whole match
//   fold     the last round's: every entry's text folded (case and accents) on every keystroke
//   now      the window's: the texts folded once when the log is read, the folded query looked
//            for with memchr
//
// BM_SnippetsFoldOnLoad is what "now" pays once, when the window opens, beside
// BM_SnippetsLoadLog, the reading of the same log that precedes it. allocs_per_key counts
// the heap allocations of one keystroke.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "listen/snippets_log.h"
#include "listen/snippets_window.h"
#include "platform/fs.h"

namespace orrindal {
namespace {

constexpr std::size_t kEntries = 4096;

// Texts of mixed case with Polish and German letters; no 'j' or 'q' but the one 'q' that ends
// each text.
std::vector<Snippet> makeEntries(std::size_t bytes) {
  static const char* words[] = {"Lodz ",          "\u0141\u00f3d\u017a ",
                                "Kaliska ",       "Stra\u00dfe ",
                                "Br\u00f6tchen ", "Krak\u00f3w ",
                                "dictated ",      "Meeting ",
                                "notes ",         "tomorrow "};
  std::vector<Snippet> out(kEntries);
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::string& t = out[i].text;
    t.reserve(bytes);
    for (std::size_t w = i; t.size() + 12 < bytes; ++w) t += words[w % std::size(words)];
    t.resize(bytes - 1, 'x');
    t += 'q';
  }
  return out;
}

const std::vector<Snippet>& entries(std::size_t bytes) {
  static const std::vector<Snippet> small = makeEntries(200);
  static const std::vector<Snippet> large = makeEntries(16 * 1024);
  return bytes == 200 ? small : large;
}

const char* const kQueries[] = {"l", "q", "j"};  // early, late, never

// The previous code's matcher and results loop, as they were.
unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool prevMatch(std::string_view text, std::string_view query) {
  std::size_t q = 0;
  for (std::size_t i = 0; i < text.size() && q < query.size(); ++i) {
    if (foldAscii(static_cast<unsigned char>(text[i])) ==
        foldAscii(static_cast<unsigned char>(query[q])))
      ++q;
  }
  return q == query.size();
}

template <typename Keystroke>
void runKeystrokes(benchmark::State& state, Keystroke keystroke) {
  long allocs = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const long before = gAllocations.load();
    found = keystroke();
    allocs += gAllocations.load() - before;
    benchmark::DoNotOptimize(found);
  }
  state.counters["results"] = static_cast<double>(found);
  state.counters["allocs_per_key"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

// A keystroke of a matcher that looks at each entry's text on its own, as the older windows did.
template <typename Match>
void runPerEntryMatcher(benchmark::State& state, Match match) {
  const auto& e = entries(static_cast<std::size_t>(state.range(0)));
  const std::string query = kQueries[state.range(1)];
  std::vector<std::size_t> results;
  runKeystrokes(state, [&] {
    results.clear();
    for (std::size_t i = 0; i < e.size() && results.size() < kSnippetsMaxEntries; ++i)
      if (match(e[i].text, query)) results.push_back(i);
    return results.size();
  });
}

void BM_SnippetsQueryPrev(benchmark::State& state) {
  runPerEntryMatcher(state,
                     [](const auto& text, const auto& query) { return prevMatch(text, query); });
}

void BM_SnippetsQueryFold(benchmark::State& state) {
  runPerEntryMatcher(
      state, [](const auto& text, const auto& query) { return subsequenceMatch(text, query); });
}

void BM_SnippetsQueryNow(benchmark::State& state) {
  SnippetsView view(entries(static_cast<std::size_t>(state.range(0))));
  view.query = kQueries[state.range(1)];
  runKeystrokes(state, [&] {
    view.recompute();
    return view.results.size();
  });
}

void BM_SnippetsFoldOnLoad(benchmark::State& state) {
  const auto& e = entries(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<Snippet> copy = e;  // the loaded entries; only the view's construction counts
    ::malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    SnippetsView view(std::move(copy));
    const auto took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(view.results.data());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}

// For scale: reading and parsing the log that holds these entries, which the window did before
// the fold as well.
void BM_SnippetsLoadLog(benchmark::State& state) {
  const auto& e = entries(static_cast<std::size_t>(state.range(0)));
  char dir[] = "/tmp/orrindal-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return state.SkipWithError("mkdtemp");
  const std::string path = std::string(dir) + "/snippets.jsonl";
  std::string log;
  for (auto it = e.rbegin(); it != e.rend(); ++it) log += snippetLine(1, it->kind, it->text);
  if (!writeFile(path, log)) return state.SkipWithError("write");
  for (auto _ : state) {
    ::malloc_trim(0);  // as in a program just started, the memory is new to the process
    const auto start = std::chrono::steady_clock::now();
    auto loaded = loadSnippets(path);
    const auto took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(loaded);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
}

void queryArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "query"});
  for (long bytes : {200L, 16L * 1024})
    for (long q = 0; q < 3; ++q) b->Args({bytes, q});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SnippetsQueryPrev)->Apply(queryArgs);
BENCHMARK(BM_SnippetsQueryFold)->Apply(queryArgs);
BENCHMARK(BM_SnippetsQueryNow)->Apply(queryArgs);
BENCHMARK(BM_SnippetsLoadLog)
    ->Arg(200)
    ->Arg(16 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsFoldOnLoad)
    ->Arg(200)
    ->Arg(16 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();

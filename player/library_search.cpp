// Search keys, item scoring, the per-frame search step and the hit list.
//
// Sections: [keys and scores] [the key worker] [near-duplicates]
//           [the run: scan, best rows, placing] [hit list]
//
// Why a run keeps its own lists: a broad query over a large library has hundreds of thousands
// of hits with scores all over the range, and inserting each into the sorted table moves the
// rows after it, which made single frames take seconds. A run instead appends each hit to
// `found` (in library order) and counts it per score; the table meanwhile shows the best rows
// found so far, and once every item is examined the hits are put in their final rows by score
// (a counting sort, stable, so ties stay in library order) and swapped in whole.
#include "player/library_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace orrindal {

// [keys and scores] ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

bool isWordBreak(char c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_';
}

// The first occurrence of `needle` in `hay` (as string_view::find), through memchr on its first
// byte: most positions of a path are skipped without a compare.
std::size_t findIn(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return kNotFound;
  const char* begin = hay.data();
  const char* last = begin + (hay.size() - needle.size());  // the last possible start
  const char first = needle[0];
  const std::size_t rest = needle.size() - 1;
  for (const char* p = begin; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return kNotFound;
    if (std::memcmp(p + 1, needle.data() + 1, rest) == 0)
      return static_cast<std::size_t>(p - begin);
  }
  return kNotFound;
}

bool contains(std::string_view hay, std::string_view needle) {
  return findIn(hay, needle) != kNotFound;
}

// 'base' minus the match position (at most 120 off), or 0 when `needle` does not occur.
int positionPoints(std::string_view hay, std::string_view needle, int base) {
  std::size_t k = findIn(hay, needle);
  if (k == kNotFound) return 0;
  return base - static_cast<int>(std::min<std::size_t>(k, 120));
}

// What every item's score needs from the query, worked out once per search step.
struct PreparedQuery {
  std::string_view q;           // trimmed, lower-cased
  std::string_view a;           // its letters and digits
  bool keyHasLofi = false;      // a contains "lofi"
  bool textHasLoAndFi = false;  // q contains "lo" and "fi"
  bool queryIsOneWord = false;  // the only word is q itself: its name test is the contains test
  std::size_t wordCount = 0;
  // Each distinct word once, with how often it occurs: a repeated word scores each time.
  std::vector<std::pair<std::string_view, int>> words;
};

PreparedQuery prepareQuery(std::string_view q, std::string_view a) {
  PreparedQuery p;
  p.q = q;
  p.a = a;
  p.keyHasLofi = contains(a, "lofi");
  p.textHasLoAndFi = contains(q, "lo") && contains(q, "fi");
  std::size_t i = 0;
  while (i < q.size()) {
    while (i < q.size() && isWordBreak(q[i])) ++i;
    std::size_t start = i;
    while (i < q.size() && !isWordBreak(q[i])) ++i;
    if (i == start) continue;
    const std::string_view word = q.substr(start, i - start);
    ++p.wordCount;
    auto same = std::find_if(p.words.begin(), p.words.end(),
                             [&](const auto& w) { return w.first == word; });
    if (same != p.words.end())
      ++same->second;
    else
      p.words.emplace_back(word, 1);
  }
  p.queryIsOneWord = p.wordCount == 1 && p.words[0].first.size() == q.size();
  return p;
}

std::int32_t scoreKeys(const SearchKeys& k, const PreparedQuery& p) {
  const std::string_view q = p.q, a = p.a;
  if (q.empty()) return 1;
  int score = 0;
  if (!a.empty()) {
    if (k.nameAlnum == a) score += 900;
    if (k.pathAlnum == a) score += 700;
    if (startsWith(k.nameAlnum, a)) score += 420;
    score += positionPoints(k.nameAlnum, a, 340);
    score += positionPoints(k.pathAlnum, a, 200);
  }
  if (startsWith(k.nameLower, q)) score += 520;
  if (startsWith(k.pathLower, q)) score += 280;
  const std::size_t inName = findIn(k.nameLower, q);
  if (inName != kNotFound) score += 360 - static_cast<int>(std::min<std::size_t>(inName, 120));
  bool allInName = true;
  for (const auto& [word, times] : p.words) {
    if (p.queryIsOneWord ? inName != kNotFound : contains(k.nameLower, word)) {
      score += 80 * times;
    } else {
      allInName = false;
      if (contains(k.pathLower, word)) score += 35 * times;
    }
  }
  if (p.wordCount > 0 && allInName) score += 180;
  if (p.keyHasLofi && (contains(k.nameAlnum, "lofi") || contains(k.pathAlnum, "lofi")))
    score += 220;
  if (p.textHasLoAndFi && (contains(k.nameLower, "lo-fi") || contains(k.pathLower, "lo-fi")))
    score += 80;
  return score;
}

}  // namespace

std::string_view searchItemName(std::string_view path) {
  std::string_view base = baseName(path, kMediaPathSeparators);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

SearchKeys buildSearchKeys(std::string_view path) {
  std::string_view name = searchItemName(path);
  return SearchKeys{lowerLatin(name), lowerLatin(path), foldedLettersAndDigits(name),
                    foldedLettersAndDigits(path)};
}

std::int32_t scoreSearchItem(const SearchKeys& k, std::string_view q, std::string_view a) {
  return scoreKeys(k, prepareQuery(q, a));
}

void refreshSearchQuery(PlayerState& state) {
  std::string_view text = trim(state.searchText.view(), "\t\n\r ");
  state.searchQuery.assign(lowerLatin(text));
  state.searchKey.assign(foldedLettersAndDigits(text));
  clearSearchHits(state);
  state.searchCursor = 0;
  state.searchDirty = true;
  state.libraryRow = 0;
  state.libraryScroll = 0;
}

// [the key worker] ----------------------------------------------------------------------------

// Builds the keys of library items [first, first + total) in order. Only the worker's thread
// writes `keys` (reserved whole before it starts, so it never moves) and `built`; the window's
// thread reads keys[i] for i below `built` (acquire), which the worker raises after each key
// (release). The paths are read through the library's item records, which stay in place while
// the library does not change (and it does not: the worker is stopped first).
class SearchKeyWorker {
 public:
  SearchKeyWorker(const std::string_view* paths, std::uint64_t first, std::uint64_t total)
      : paths_(paths), first_(first), total_(total) {
    keys_.reserve(total);
    published_ = keys_.data();
  }
  ~SearchKeyWorker() { stop(); }
  SearchKeyWorker(const SearchKeyWorker&) = delete;
  SearchKeyWorker& operator=(const SearchKeyWorker&) = delete;

  bool start(std::function<void()> hold) {
    auto t = startThread([this, hold = std::move(hold)] {
      // Behind the window's thread: a key, a click or a relaunch must not wait for the keys.
      lowerThreadPriority();
      if (hold) hold();
      for (std::uint64_t i = 0; i < total_ && !stop_.load(std::memory_order_relaxed); ++i) {
        keys_.push_back(buildSearchKeys(paths_[first_ + i]));
        built_.store(i + 1, std::memory_order_release);
      }
    });
    if (!t) return false;
    thread_ = std::move(*t);
    return true;
  }
  // Asks the thread to end after the key it is building and waits for it.
  void stop() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_) thread_->join();
    thread_.reset();
  }

  std::uint64_t first() const { return first_; }
  bool done() const { return built_.load(std::memory_order_acquire) == total_; }
  // The end of the items whose keys are published.
  std::uint64_t readyEnd() const { return first_ + built_.load(std::memory_order_acquire); }
  // The keys of library item `item`, when published.
  const SearchKeys* keysOf(std::uint64_t item) const {
    if (item < first_ || item - first_ >= built_.load(std::memory_order_acquire)) return nullptr;
    return published_ + (item - first_);
  }
  // After stop(): the keys built, to be moved out.
  std::vector<SearchKeys>& keys() { return keys_; }

 private:
  const std::string_view* paths_;
  std::uint64_t first_, total_;
  std::vector<SearchKeys> keys_;
  const SearchKeys* published_;  // keys_'s storage, read by the window's thread
  std::atomic<std::uint64_t> built_{0};
  std::atomic<bool> stop_{false};
  std::optional<Thread> thread_;
};

void SearchKeyWorkerStop::operator()(SearchKeyWorker* worker) const noexcept { delete worker; }

namespace {

std::mutex& holdMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& workerHold() {
  static std::function<void()> hold;
  return hold;
}

// Stops the worker and appends what it built to the library's keys, where they continue them.
void takeWorkerKeys(PlayerState& state) {
  SearchKeyWorker* w = state.keyWorker.get();
  if (w == nullptr) return;
  w->stop();
  auto& keys = state.librarySearchKeys;
  std::vector<SearchKeys>& built = w->keys();
  if (keys.size() >= w->first() && keys.size() - w->first() < built.size()) {
    const auto from = static_cast<std::ptrdiff_t>(keys.size() - w->first());
    if (keys.empty()) {
      keys = std::move(built);  // the common case, after a load: no key moves
    } else {
      keys.insert(keys.end(), std::make_move_iterator(built.begin() + from),
                  std::make_move_iterator(built.end()));
    }
  }
  state.keyWorker.reset();
}

// Once per step: a finished worker's keys are taken over; many missing keys start one.
void tendKeyWorker(PlayerState& state) {
  if (state.keyWorker) {
    if (state.keyWorker->done()) takeWorkerKeys(state);
    return;
  }
  const std::uint64_t have = state.librarySearchKeys.size(), n = state.libraryPaths.size();
  if (n > have && n - have > kSearchKeyWorkerFrom) startSearchKeyWorker(state);
}

}  // namespace

bool startSearchKeyWorker(PlayerState& state) {
  if (state.keyWorker) return true;
  const std::uint64_t have = state.librarySearchKeys.size(), n = state.libraryPaths.size();
  if (n <= have) return false;
  std::function<void()> hold;
  {
    std::lock_guard lock(holdMutex());
    hold = workerHold();
  }
  std::unique_ptr<SearchKeyWorker, SearchKeyWorkerStop> w(
      new SearchKeyWorker(state.libraryPaths.begin(), have, n - have));
  // A thread that cannot start leaves the keys to the steps, as for a small library.
  if (!w->start(std::move(hold))) return false;
  state.keyWorker = std::move(w);
  return true;
}

std::uint64_t searchKeysReady(const PlayerState& state) {
  const std::uint64_t have = state.librarySearchKeys.size();
  const SearchKeyWorker* w = state.keyWorker.get();
  if (w == nullptr || have < w->first()) return have;
  return std::max(have, w->readyEnd());
}

void stopSearchKeyWorker(PlayerState& state) { takeWorkerKeys(state); }

void setSearchKeyWorkerHold(std::function<void()> hold) {
  std::lock_guard lock(holdMutex());
  workerHold() = std::move(hold);
}

// [near-duplicates] ---------------------------------------------------------------------------

void HitNameIndex::clear(std::size_t expected) {
  entries_.clear();
  if (entries_.capacity() < expected) entries_.reserve(std::max(expected, 2 * entries_.capacity()));
  // Up to four entries a bucket: a small table, as each page of it costs a fault when first used.
  std::size_t buckets = 1024;
  while (4 * buckets < expected) buckets *= 2;
  if (buckets_ < buckets) {
    heads_.reset(static_cast<std::uint32_t*>(std::calloc(buckets, sizeof(std::uint32_t))));
    if (!heads_) throw std::bad_alloc();
    buckets_ = buckets;
  }
}

void HitNameIndex::rehash(std::size_t buckets) {
  heads_.reset(static_cast<std::uint32_t*>(std::calloc(buckets, sizeof(std::uint32_t))));
  if (!heads_) throw std::bad_alloc();
  buckets_ = buckets;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::uint32_t& head = heads_[entries_[i].key & (buckets - 1)];
    entries_[i].next = head;
    head = static_cast<std::uint32_t>(i + 1);
  }
}

void HitNameIndex::add(std::uint64_t key, std::uint64_t item) {
  if (entries_.size() >= 4 * buckets_) rehash(std::max<std::size_t>(1024, 2 * buckets_));
  const std::size_t bucket = key & (buckets_ - 1);
  entries_.push_back(Entry{key, item, head(bucket)});
  heads_[bucket] = static_cast<std::uint32_t>(entries_.size());
}

namespace {

double durationOf(const PlayerState& state, std::uint64_t item) {
  return item < state.libraryDurations.size() ? state.libraryDurations[item] : 0.0;
}

// FNV-1a over the lower-cased name (platform/text's lowerLatin): names equal ignoring ASCII case
// hash alike (so do some that the rule holds apart, such as É and é, which sameName then tells
// apart).
std::uint64_t lowerNameHash(std::string_view lowerName) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : lowerName) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Items within the library only. The keys hold the lower-cased name already.
std::uint64_t itemNameHash(const PlayerState& state, std::uint64_t item) {
  if (item < state.librarySearchKeys.size())
    return lowerNameHash(state.librarySearchKeys[item].nameLower);
  return lowerNameHash(lowerLatin(searchItemName(state.libraryPaths[item])));
}

// The index key of a name hash and a 4-second duration slot (a whole number of slots, or
// infinity, as a double).
std::uint64_t nameSlotKey(std::uint64_t name, double slot) {
  std::uint64_t bits;
  slot += 0.0;  // -0 and +0 are one slot
  std::memcpy(&bits, &slot, sizeof bits);
  std::uint64_t h = name ^ (bits * 0x9e3779b97f4a7c15ull);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// A duration's slot and the neighbouring slot that could hold a duration less than 2 s away:
// d / 4 and floor(d / 4) are exact, so a duration within 2 s lies in the slot itself or in the
// one on the side d is nearer to.
struct DurationSlots {
  double own, near;
};
DurationSlots durationSlots(double d) {
  const double quarter = d / 4;
  const double own = std::floor(quarter);
  return {own, quarter - own < 0.5 ? own - 1 : own + 1};
}

// Plain ASCII names lower-cased alike are equal ignoring ASCII case. A name is plain when its
// lower-cased form is ASCII and the path kept its length when lower-cased: the only letter that
// lowers to ASCII, İ (to i), shortens it.
bool plainName(const PlayerState& state, std::uint64_t item) {
  const SearchKeys& k = state.librarySearchKeys[item];
  return k.pathLower.size() == state.libraryPaths[item].size() &&
         std::all_of(k.nameLower.begin(), k.nameLower.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The rule compares names ignoring ASCII case alone; the keys fold more than that, so names
// with other letters are compared from the paths.
bool sameName(const PlayerState& state, std::uint64_t x, std::uint64_t y) {
  const auto& keys = state.librarySearchKeys;
  if (x < keys.size() && y < keys.size()) {
    if (keys[x].nameLower != keys[y].nameLower) return false;
    if (plainName(state, x) && plainName(state, y)) return true;
  }
  return equalsIgnoreCaseAscii(searchItemName(state.libraryPaths[x]),
                               searchItemName(state.libraryPaths[y]));
}

// Fills the index from searchHits when someone else changed the list (its size differs from
// what the index covers).
void syncHitNames(PlayerState& state) {
  LibrarySearchRun& run = state.searchRun;
  if (run.namesCover == state.searchHits.size()) return;
  run.names.clear(state.libraryPaths.size());
  for (const SearchHit& h : state.searchHits)
    if (h.item < state.libraryPaths.size() && durationOf(state, h.item) > 0)
      run.names.add(
          nameSlotKey(itemNameHash(state, h.item), durationSlots(durationOf(state, h.item)).own),
          h.item);
  run.namesCover = state.searchHits.size();
}

// The near-duplicate rule for a hit about to be listed: false when an item already listed has
// the same name ignoring ASCII case and both have stored durations less than 2 s apart. Items
// without a stored duration are never dropped. A hit that stays is indexed.
bool admitHit(PlayerState& state, std::uint64_t item) {
  if (item >= state.libraryPaths.size()) return true;
  const double d = durationOf(state, item);
  if (!(d > 0)) return true;
  const std::uint64_t name = itemNameHash(state, item);
  const DurationSlots slots = durationSlots(d);
  auto nearDuplicate = [&](std::uint64_t other) {
    if (other >= state.libraryPaths.size()) return false;
    const double od = durationOf(state, other);
    // Written as "not 2 s or more apart", as two infinite durations have always counted.
    return od > 0 && !(std::fabs(od - d) >= 2.0) && sameName(state, other, item);
  };
  if (state.searchRun.names.any(nameSlotKey(name, slots.own), nearDuplicate) ||
      state.searchRun.names.any(nameSlotKey(name, slots.near), nearDuplicate))
    return false;
  state.searchRun.names.add(nameSlotKey(name, slots.own), item);
  return true;
}

// [the run: scan, best rows, placing] ---------------------------------------------------------

bool byScore(const SearchHit& x, const SearchHit& y) { return x.score > y.score; }

// Scores down, equal scores in library order: the order of hits scanned in one step.
bool byScoreThenItem(const SearchHit& x, const SearchHit& y) {
  return x.score > y.score || (x.score == y.score && x.item < y.item);
}

// Lists that may hold a hit per item are sized for the whole library. Found, placed and the hit
// list trade buffers as runs settle; sized once, no later run reallocates one of them, which
// would take a block of fresh memory (a page fault per page) wherever the heap has none free.
// Reserving writes nothing.
void reserveFor(std::vector<SearchHit>& list, std::size_t n) {
  if (list.capacity() < n) list.reserve(std::max(n, 2 * list.capacity()));
}

// The run begins on the first step of a query. searchHits is normally empty then; hits it
// already holds (a search marked dirty without a refresh) stay ahead of equal-scored new ones.
void beginRun(PlayerState& state) {
  LibrarySearchRun& run = state.searchRun;
  syncHitNames(state);
  run.scanning = true;
  run.placing = false;
  run.steps = 0;
  run.found.clear();
  run.candidates.clear();
  run.placed.clear();
  run.perScore.clear();
  run.earlier.assign(state.searchHits.begin(), state.searchHits.end());
  reserveFor(run.found, state.libraryPaths.size());
  reserveFor(run.placed, state.libraryPaths.size());
  if (state.searchHits.size() > kSearchRowsWhileRunning)
    state.searchHits.resize(kSearchRowsWhileRunning);
}

// Builds the keys of the next item that has none. The key list is sized for the whole library
// while it is still short (as a load leaves it): growing it later moves every key built so far,
// a stall of its own in a large library.
void buildNextKeys(PlayerState& state) {
  auto& keys = state.librarySearchKeys;
  if (keys.capacity() < state.libraryPaths.size() && keys.size() <= kSearchBatch)
    keys.reserve(state.libraryPaths.size());
  keys.push_back(buildSearchKeys(state.libraryPaths[keys.size()]));
}

// The keys of `item` for scoring it. Without a worker the missing keys are built in item order
// up to it; while a worker runs, keys it has not published yet are made on the spot in a scratch
// record (the same keys, so the same score) and left for the worker to keep.
const SearchKeys& keysFor(PlayerState& state, std::uint64_t item) {
  if (item < state.librarySearchKeys.size()) return state.librarySearchKeys[item];
  if (const SearchKeyWorker* w = state.keyWorker.get()) {
    if (const SearchKeys* k = w->keysOf(item)) return *k;
    state.searchRun.scratchKeys = buildSearchKeys(state.libraryPaths[item]);
    return state.searchRun.scratchKeys;
  }
  while (state.librarySearchKeys.size() <= item) buildNextKeys(state);
  return state.librarySearchKeys[item];
}

// Examines items from the cursor on, building the keys they lack, until `maxItems` were examined
// or the clock passes `deadline` (read every 16 items, so a step always advances).
void scanItems(PlayerState& state, const PreparedQuery& query, std::size_t maxItems,
               double deadline) {
  LibrarySearchRun& run = state.searchRun;
  const auto& hits = state.searchHits;
  // A hit enters the rows shown only when it beats the last of them (ties go after it).
  const bool rowsFull = hits.size() >= kSearchRowsWhileRunning;
  const std::int32_t floor =
      rowsFull ? hits.back().score : std::numeric_limits<std::int32_t>::min();
  const std::size_t n = state.libraryPaths.size();
  for (std::size_t examined = 0; state.searchCursor < n && examined < maxItems; ++examined) {
    if (examined % 16 == 0 && examined != 0 && monotonicSeconds() >= deadline) break;
    const std::uint64_t item = state.searchCursor++;
    const std::int32_t score = scoreKeys(keysFor(state, item), query);
    if (score <= 0 || !admitHit(state, item)) continue;
    const SearchHit hit{item, score};
    run.found.push_back(hit);
    const auto slot = static_cast<std::size_t>(score);
    if (slot >= run.perScore.size()) run.perScore.resize(slot + 1, 0);
    ++run.perScore[slot];
    if (!rowsFull || score > floor) run.candidates.push_back(hit);
  }
}

// Merges this step's candidates into the rows shown, which keep the best hits found so far.
void showBestRows(PlayerState& state) {
  auto& cand = state.searchRun.candidates;
  if (cand.empty()) return;
  constexpr std::size_t keep = kSearchRowsWhileRunning;
  if (cand.size() > keep) {
    std::partial_sort(cand.begin(), cand.begin() + keep, cand.end(), byScoreThenItem);
    cand.resize(keep);
  } else {
    std::sort(cand.begin(), cand.end(), byScoreThenItem);
  }
  // Merged into the hit list from a copy of its rows (kept, so no step allocates); of equal
  // scores the rows shown, found earlier, stay first.
  auto& hits = state.searchHits;
  auto& shown = state.searchRun.shown;
  shown.assign(hits.begin(), hits.end());
  const std::size_t rows = std::min(keep, shown.size() + cand.size());
  hits.resize(rows);
  for (std::size_t row = 0, i = 0, j = 0; row < rows; ++row) {
    if (j == cand.size() || (i < shown.size() && !byScore(cand[j], shown[i])))
      hits[row] = shown[i++];
    else
      hits[row] = cand[j++];
  }
  cand.clear();
}

// Every item is examined: plans the sort of `found` from the counts per score. The sort key is
// (topScore - score), so rows go by descending score; a pass per byte of the key's range, each
// stable, keeps equal scores in the order found. One score for all (the empty query) needs none.
void beginPlacing(PlayerState& state) {
  LibrarySearchRun& run = state.searchRun;
  const auto& perScore = run.perScore;
  std::size_t low = 1;
  while (low < perScore.size() && perScore[low] == 0) ++low;
  run.lowScore = static_cast<std::int32_t>(low);
  run.topScore = static_cast<std::int32_t>(perScore.empty() ? 0 : perScore.size() - 1);
  std::uint32_t passes = 0;
  for (auto range = static_cast<std::uint64_t>(std::max(0, run.topScore - run.lowScore));
       range != 0; range >>= 8)
    ++passes;
  run.passes = passes;
  run.pass = 0;
  run.passAt = 0;
  run.passRows.assign(256 * std::size_t{passes}, 0);
  for (std::size_t score = low; score < perScore.size(); ++score) {
    const auto key = static_cast<std::uint64_t>(run.topScore - static_cast<std::int32_t>(score));
    for (std::uint32_t p = 0; p < passes; ++p)
      run.passRows[256 * p + ((key >> (8 * p)) & 255)] += perScore[score];
  }
  for (std::uint32_t p = 0; p < passes; ++p) {
    std::uint64_t row = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint64_t count = run.passRows[256 * p + b];
      run.passRows[256 * p + b] = row;
      row += count;
    }
  }
  run.placed.clear();
  run.placing = true;
}

// Moves hits a chunk at a time until the clock passes `deadline`; true when `placed` holds them
// all in their rows. The second list is first sized in chunks too: sizing writes every row, and
// the first write to a fresh page costs a page fault.
bool placeHits(PlayerState& state, double deadline) {
  LibrarySearchRun& run = state.searchRun;
  constexpr std::size_t chunk = 16384;
  const std::size_t total = run.found.size();
  if (run.passes > 0) {
    while (run.placed.size() < total) {
      run.placed.resize(std::min(total, run.placed.size() + chunk / 4));
      if (run.placed.size() < total && monotonicSeconds() >= deadline) return false;
    }
  }
  while (run.pass < run.passes) {
    const bool forth = run.pass % 2 == 0;
    const std::vector<SearchHit>& from = forth ? run.found : run.placed;
    std::vector<SearchHit>& to = forth ? run.placed : run.found;
    std::uint64_t* rows = run.passRows.data() + 256 * std::size_t{run.pass};
    const unsigned shift = 8 * run.pass;
    const std::size_t end = std::min(total, static_cast<std::size_t>(run.passAt) + chunk);
    for (std::size_t i = run.passAt; i < end; ++i) {
      const SearchHit& h = from[i];
      const auto key = static_cast<std::uint64_t>(run.topScore - h.score);
      to[rows[(key >> shift) & 255]++] = h;
    }
    run.passAt = end;
    if (run.passAt == total) {
      ++run.pass;
      run.passAt = 0;
    }
    if (run.pass < run.passes && monotonicSeconds() >= deadline) return false;
  }
  // An even number of passes (none included) ends in `found`.
  if (run.passes % 2 == 0) run.placed.swap(run.found);
  if (!run.earlier.empty()) {
    // Hits listed before the run come first among equal scores.
    const auto mid = static_cast<std::ptrdiff_t>(run.earlier.size());
    run.placed.insert(run.placed.begin(), run.earlier.begin(), run.earlier.end());
    std::inplace_merge(run.placed.begin(), run.placed.begin() + mid, run.placed.end(), byScore);
  }
  return true;
}

void settle(PlayerState& state) {
  LibrarySearchRun& run = state.searchRun;
  if (run.placing) state.searchHits.swap(run.placed);
  run.scanning = false;
  run.placing = false;
  run.found.clear();
  run.placed.clear();
  run.earlier.clear();
  run.candidates.clear();
  run.namesCover = state.searchHits.size();
  state.searchDirty = false;
  const std::uint64_t n = state.searchHits.size();
  if (n > 0) {
    if (state.libraryRow >= n) state.libraryRow = 0;
    if (state.libraryScroll >= n) state.libraryScroll = 0;
  } else {
    state.libraryRow = 0;
    state.libraryScroll = 0;
  }
}

// Ends a run at once, its hits in their final rows, for a caller that changes the list itself.
void completeRunNow(PlayerState& state) {
  LibrarySearchRun& run = state.searchRun;
  if (!run.scanning) return;
  const bool dirty = state.searchDirty;
  if (state.searchHits.size() < run.earlier.size() + run.found.size()) {
    if (!run.placing) beginPlacing(state);
    placeHits(state, std::numeric_limits<double>::infinity());
  } else {
    run.placing = false;
  }
  const std::uint64_t row = state.libraryRow, scroll = state.libraryScroll;
  settle(state);
  state.searchDirty = dirty;  // the scan resumes at the cursor on the next step
  state.libraryRow = row;
  state.libraryScroll = scroll;
}

}  // namespace

void updateSearch(PlayerState& state) {
  const double deadline = monotonicSeconds() + kSearchStepSeconds;
  tendKeyWorker(state);
  if (!state.searchDirty) {
    if (state.keyWorker) return;
    // Building keys costs mostly the first touch of the memory they take, which a busy machine
    // can make slow: the clock bounds it as it bounds a search step.
    for (std::size_t built = 0;
         state.librarySearchKeys.size() < state.libraryPaths.size() && built < kSearchBatch;
         ++built) {
      if (built % 16 == 0 && built != 0 && monotonicSeconds() >= deadline) break;
      buildNextKeys(state);
    }
    return;
  }
  LibrarySearchRun& run = state.searchRun;
  if (!run.scanning) beginRun(state);
  const bool firstStep = run.steps++ == 0;
  if (!run.placing) {
    const PreparedQuery query = prepareQuery(state.searchQuery.view(), state.searchKey.view());
    scanItems(state, query, firstStep ? kSearchBatch : std::numeric_limits<std::size_t>::max(),
              deadline);
    showBestRows(state);
    if (state.searchCursor < state.libraryPaths.size()) return;
    // The rows shown hold every hit: they are the settled list already.
    if (state.searchHits.size() == run.earlier.size() + run.found.size()) {
      settle(state);
      return;
    }
    beginPlacing(state);
  }
  if (placeHits(state, deadline)) settle(state);
}

// [hit list] ----------------------------------------------------------------------------------

void insertSearchHit(PlayerState& state, SearchHit hit) {
  completeRunNow(state);
  syncHitNames(state);
  if (!admitHit(state, hit.item)) return;
  ++state.searchRun.namesCover;
  auto& hits = state.searchHits;
  if (!hits.empty() && hits.back().score < hit.score) {
    // The first hit whose score is below the new one (scores descend).
    auto at = std::upper_bound(hits.begin(), hits.end(), hit.score,
                               [](std::int32_t s, const SearchHit& h) { return s > h.score; });
    hits.insert(at, hit);
  } else {
    hits.push_back(hit);
  }
}

void clearSearchHits(PlayerState& state) {
  state.searchHits.clear();
  LibrarySearchRun& run = state.searchRun;
  run.scanning = false;
  run.placing = false;
  run.steps = 0;
  run.found.clear();
  run.candidates.clear();
  run.placed.clear();
  run.earlier.clear();
  run.perScore.clear();
  run.names.clear(state.libraryPaths.size());
  run.namesCover = 0;
}

void setSearchResultsStatus(PlayerState& state, std::uint64_t count) {
  setPlayerStatus(state, strCat("quorbit: ", count, " results"));
}

}  // namespace orrindal

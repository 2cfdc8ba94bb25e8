// Search keys, item scoring, the incremental per-frame search and hit insertion.
#include "player/library_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

bool isAlnumAscii(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string alnumLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (isAlnumAscii(c)) out.push_back(lowerAscii(c));
  return out;
}

bool isWordBreak(char c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_';
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// 'base' minus the match position (at most 120 off), or 0 when `needle` does not occur.
int positionPoints(std::string_view hay, std::string_view needle, int base) {
  auto k = hay.find(needle);
  if (k == std::string_view::npos) return 0;
  return base - static_cast<int>(std::min<std::size_t>(k, 120));
}

}  // namespace

std::string_view searchItemName(std::string_view path) {
  std::string_view base = baseName(path, kMediaPathSeparators);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? base : base.substr(0, dot);
}

SearchKeys buildSearchKeys(std::string_view path) {
  std::string_view name = searchItemName(path);
  return SearchKeys{toLowerAscii(name), toLowerAscii(path), alnumLower(name), alnumLower(path)};
}

std::int32_t scoreSearchItem(const SearchKeys& k, std::string_view q, std::string_view a) {
  if (q.empty()) return 1;
  int score = 0;
  bool hasKey = !a.empty();
  if (hasKey && k.nameAlnum == a) score += 900;
  if (hasKey && k.pathAlnum == a) score += 700;
  if (startsWith(k.nameLower, q)) score += 520;
  if (startsWith(k.pathLower, q)) score += 280;
  if (hasKey && startsWith(k.nameAlnum, a)) score += 420;
  score += positionPoints(k.nameLower, q, 360);
  if (hasKey) {
    score += positionPoints(k.nameAlnum, a, 340);
    score += positionPoints(k.pathAlnum, a, 200);
  }
  int words = 0;
  bool allInName = true;
  std::size_t i = 0;
  while (i < q.size()) {
    while (i < q.size() && isWordBreak(q[i])) ++i;
    std::size_t start = i;
    while (i < q.size() && !isWordBreak(q[i])) ++i;
    if (i == start) break;
    std::string_view word = q.substr(start, i - start);
    ++words;
    if (contains(k.nameLower, word)) {
      score += 80;
    } else {
      allInName = false;
      if (contains(k.pathLower, word)) score += 35;
    }
  }
  if (words > 0 && allInName) score += 180;
  if ((contains(k.nameAlnum, "lofi") || contains(k.pathAlnum, "lofi")) && contains(a, "lofi"))
    score += 220;
  if ((contains(k.nameLower, "lo-fi") || contains(k.pathLower, "lo-fi")) && contains(q, "lo") &&
      contains(q, "fi"))
    score += 80;
  return score;
}

void refreshSearchQuery(PlayerState& state) {
  std::string_view text = trim(state.searchText.view(), "\t\n\r ");
  state.searchQuery.assign(toLowerAscii(text));
  state.searchKey.assign(alnumLower(text));
  clearSearchHits(state);
  state.searchCursor = 0;
  state.searchDirty = true;
  state.libraryRow = 0;
  state.libraryScroll = 0;
}

void updateSearch(PlayerState& state) {
  std::size_t built = 0;
  while (state.librarySearchKeys.size() < state.libraryPaths.size() && built < kSearchBatch) {
    state.librarySearchKeys.push_back(
        buildSearchKeys(state.libraryPaths[state.librarySearchKeys.size()]));
    ++built;
  }
  if (!state.searchDirty) return;
  std::string_view q = state.searchQuery.view();
  std::string_view a = state.searchKey.view();
  std::size_t examined = 0;
  while (state.searchCursor < state.libraryPaths.size() && examined < kSearchBatch) {
    std::uint64_t item = state.searchCursor++;
    ++examined;
    if (item >= state.librarySearchKeys.size()) continue;
    std::int32_t score = scoreSearchItem(state.librarySearchKeys[item], q, a);
    if (score <= 0) continue;
    insertSearchHit(state, SearchHit{item, score});
  }
  if (state.searchCursor >= state.libraryPaths.size()) {
    state.searchDirty = false;
    std::uint64_t n = state.searchHits.size();
    if (n > 0) {
      if (state.libraryRow >= n) state.libraryRow = 0;
      if (state.libraryScroll >= n) state.libraryScroll = 0;
    } else {
      state.libraryRow = 0;
      state.libraryScroll = 0;
    }
  }
}

namespace {

double durationOf(const PlayerState& state, std::uint64_t item) {
  return item < state.libraryDurations.size() ? state.libraryDurations[item] : 0.0;
}

// FNV-1a over the lower-cased name: names equal ignoring ASCII case hash alike.
std::uint64_t nameHash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(lowerAscii(c));
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t itemNameHash(const PlayerState& state, std::uint64_t item) {
  return nameHash(searchItemName(state.libraryPaths[item]));
}

// Brings the name index in step with the hit list when someone else changed the list.
void syncHitNames(PlayerState& state) {
  if (state.hitNamesCovered == state.searchHits.size()) return;
  state.hitNames.clear();
  for (const SearchHit& h : state.searchHits)
    if (h.item < state.libraryPaths.size()) state.hitNames.emplace(itemNameHash(state, h.item), h.item);
  state.hitNamesCovered = state.searchHits.size();
}

// Whether an item already listed is a near-duplicate of `item` (same name ignoring ASCII case,
// both durations stored and less than 2 s apart). Only an item with a stored duration can have
// one, and only hits sharing its name hash are compared.
bool hasNearDuplicate(PlayerState& state, std::uint64_t item) {
  if (state.searchHits.empty() || item >= state.libraryPaths.size()) return false;
  double d = durationOf(state, item);
  if (!(d > 0)) return false;
  syncHitNames(state);
  std::string_view name = searchItemName(state.libraryPaths[item]);
  auto [from, to] = state.hitNames.equal_range(nameHash(name));
  for (auto it = from; it != to; ++it) {
    std::uint64_t other = it->second;
    if (other >= state.libraryPaths.size()) continue;
    double od = durationOf(state, other);
    if (!(od > 0) || std::fabs(od - d) >= 2.0) continue;
    if (equalsIgnoreCaseAscii(searchItemName(state.libraryPaths[other]), name)) return true;
  }
  return false;
}

}  // namespace

void insertSearchHit(PlayerState& state, SearchHit hit) {
  if (hasNearDuplicate(state, hit.item)) return;
  auto& hits = state.searchHits;
  if (state.hitNamesCovered == hits.size()) {
    if (hit.item < state.libraryPaths.size())
      state.hitNames.emplace(itemNameHash(state, hit.item), hit.item);
    ++state.hitNamesCovered;
  }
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
  state.hitNames.clear();
  state.hitNamesCovered = 0;
}

void setSearchResultsStatus(PlayerState& state, std::uint64_t count) {
  setPlayerStatus(state, strCat("quorbit: ", count, " results"));
}

}  // namespace orrindal

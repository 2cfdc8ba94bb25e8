// The search keys of a library item, and the bookkeeping of one run of the library search
// (player/library_search.h): the hits found so far in the order found, their count per score,
// the settled list while it is put in order, and the near-duplicate index. Kept in PlayerState;
// only library_search.cpp reads or changes the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orrindal {

// The lower-cased search forms of one library item (player/library_search.h builds them).
// The name is the base name up to its last '.'.
struct SearchKeys {
  std::string nameLower;
  std::string pathLower;
  std::string nameAlnum;  // letters and digits of the name, lower-cased, accents removed
  std::string pathAlnum;  // the same for the whole path
};

// One row of the library table: a library item and its score.
struct SearchHit {
  std::uint64_t item = 0;
  std::int32_t score = 0;
};

// Items among the hits that have a stored duration, by a key made of the hash of their
// lower-cased name and their duration's 4-second slot: the only hits the near-duplicate rule
// compares a new hit with are those of its own key and one neighbouring slot. Emptying it takes
// constant time (a chain head counts only when it names an entry of its own bucket), so a
// keystroke never pays for the previous query's hits.
class HitNameIndex {
 public:
  // Forgets every entry and makes room for `expected` entries without growing while they come.
  void clear(std::size_t expected);
  void add(std::uint64_t key, std::uint64_t item);
  // Calls `match(item)` for the entries of this key, newest first, until it returns true;
  // returns whether it did.
  template <class Match>
  bool any(std::uint64_t key, Match&& match) const {
    if (buckets_ == 0) return false;
    for (std::uint32_t e = head(key & (buckets_ - 1)); e != 0; e = entries_[e - 1].next)
      if (entries_[e - 1].key == key && match(entries_[e - 1].item)) return true;
    return false;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint64_t item;
    std::uint32_t next;  // the entry below it in its chain, plus 1; 0 ends the chain
  };
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  // The newest entry of the bucket plus 1, or 0. A head left from before the last clear names
  // no entry, or an entry of another bucket: every entry added since rewrote its own head.
  std::uint32_t head(std::size_t bucket) const {
    const std::uint32_t e = heads_[bucket];
    if (e == 0 || e > entries_.size()) return 0;
    return (entries_[e - 1].key & (buckets_ - 1)) == bucket ? e : 0;
  }
  void rehash(std::size_t buckets);

  std::vector<Entry> entries_;
  // Zero-filled by calloc, whose large blocks are fresh pages: none is touched before it is used.
  std::unique_ptr<std::uint32_t[], Free> heads_;
  std::size_t buckets_ = 0;  // a power of two
};

// A run of the search, from the query's refresh until the hit list is settled.
struct LibrarySearchRun {
  bool scanning = false;              // `found` holds the hits; searchHits only the best
  bool placing = false;               // every item was examined; `placed` is being filled in order
  std::uint64_t steps = 0;            // search steps since the run began
  std::vector<SearchHit> earlier;     // hits listed before the run began (normally none)
  std::vector<SearchHit> found;       // every hit of the run so far, in the order found
  std::vector<SearchHit> candidates;  // hits of this step that may enter the best shown
  std::vector<SearchHit> shown;       // scratch: the rows shown, while candidates merge in
  std::vector<std::uint64_t> perScore;      // hits per score
  std::int32_t lowScore = 0, topScore = 0;  // of `found`
  // Putting `found` in order: a stable radix sort on (topScore - score), a byte per pass,
  // between `found` and `placed`, a chunk of hits per step; the result ends in `placed`.
  std::vector<SearchHit> placed;
  std::uint32_t pass = 0, passes = 0;
  std::uint64_t passAt = 0;             // hits of this pass already moved
  std::vector<std::uint64_t> passRows;  // 256 per pass: the first row of each byte value
  HitNameIndex names;                   // hits with a stored duration (see HitNameIndex)
  std::uint64_t namesCover = 0;  // when not scanning: how many hits of searchHits `names` holds
  SearchKeys scratchKeys;        // keys made on the spot for an item whose keys are not ready
};

}  // namespace orrindal

// Lists of paths for large libraries: `PathList` keeps its paths end to end in a few large
// blocks (one allocation per many paths, no per-path heap string), and `PathLookup` finds a path's
// position in a list through a hash table of positions (never of views, so no lookup can see
// storage that moved). Both keep large arrays in LargeBuffers (platform/large_buffer), on huge
// pages when the kernel offers them: filling and probing a library of 100,000 paths is then bound
// by the work, not by page faults and address-translation misses.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/large_buffer.h"

namespace orrindal {

// An ordered list of paths. Item i reads as a std::string_view; the bytes of an item never move
// while it is in the list, so such a view stays valid until the item is removed or the list is
// cleared, assigned or destroyed (unlike a view into a std::string in a growing vector).
class PathList {
 public:
  using value_type = std::string_view;
  using const_iterator = const std::string_view*;
  using iterator = const_iterator;

  PathList() = default;
  PathList(std::initializer_list<std::string_view> paths);
  PathList(const PathList& other);
  PathList& operator=(const PathList& other);
  PathList(PathList&& other) noexcept;
  PathList& operator=(PathList&& other) noexcept;
  ~PathList() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t i) const { return items()[i]; }
  std::string_view front() const { return items()[0]; }
  std::string_view back() const { return items()[size_ - 1]; }
  const_iterator begin() const { return items(); }
  const_iterator end() const { return items() + size_; }

  // Appends a copy of `path`.
  void push_back(std::string_view path);
  // Removes the last item.
  void pop_back();
  // Removes item `pos` (nothing when out of range); later items move down by one. The bytes of
  // every item may move (they are packed again once removed items take more room than the rest).
  void erase(std::size_t pos);
  void clear();
  // Makes room for `count` items in all.
  void reserve(std::size_t count);
  // Makes room for `bytes` more path bytes in one block (a large one is mapped, and the pages
  // the paths never reach are never touched), so filling it costs no block changes on the way.
  void reserveBytes(std::size_t bytes);

  friend bool operator==(const PathList& a, const PathList& b);
  friend bool operator==(const PathList& a, const std::vector<std::string>& b);

 private:
  std::string_view* items() const { return static_cast<std::string_view*>(items_.data()); }
  char* room(std::size_t bytes);
  void pack();

  LargeBuffer items_;  // the item records, size_ of them in use
  std::size_t size_ = 0;
  std::vector<LargeBuffer> blocks_;
  std::size_t blockFree_ = 0;  // unused bytes at the end of the last block
  std::size_t blockSize_ = 0;  // size of the last block made to the doubling rule
  std::size_t liveBytes_ = 0;  // bytes of the items in the list
  std::size_t deadBytes_ = 0;  // bytes of removed items still held in blocks
};

// A hashed lookup from path to position over a list of paths it does not own (a PathList or a
// std::vector<std::string>); it stores positions and hashes only. It stays correct while the list
// only grows (each find catches up with appended entries); after a removal or a replacement of
// the list it must be reset. The hash covers every byte of the path.
class PathLookup {
 public:
  PathLookup() = default;
  // A copy starts empty and catches up with its list on first use (it is only a cache).
  PathLookup(const PathLookup&) {}
  PathLookup& operator=(const PathLookup& other) {
    if (this != &other) reset();
    return *this;
  }
  PathLookup(PathLookup&& other) noexcept { *this = std::move(other); }
  PathLookup& operator=(PathLookup&& other) noexcept {
    if (this != &other) {
      slots_ = std::move(other.slots_);
      capacity_ = std::exchange(other.capacity_, 0);
      covered_ = std::exchange(other.covered_, 0);
    }
    return *this;
  }

  // Position of the first entry equal to `path`, or nothing.
  template <typename List>
  std::optional<std::uint64_t> find(const List& paths, std::string_view path) {
    sync(paths);
    const std::uint32_t h = hash(path);
    std::optional<std::uint64_t> best;
    if (capacity_ > 0) {
      const Slot* slots = table();
      std::size_t mask = capacity_ - 1;
      for (std::size_t i = h & mask; slots[i].pos != 0; i = (i + 1) & mask) {
        // The stored hash spares reading every other path the probe passes.
        if (slots[i].hash != h) continue;
        std::uint64_t pos = slots[i].pos - 1;
        // A list may repeat a path only when a caller bypassed its uniqueness rule; the first
        // position wins, as with a linear scan.
        if (std::string_view(paths[pos]) == path && (!best || pos < *best)) best = pos;
      }
    }
    // Entries past the table's reach (more than it can number) are scanned.
    for (std::uint64_t pos = covered_; !best && pos < paths.size(); ++pos)
      if (std::string_view(paths[pos]) == path) best = pos;
    return best;
  }
  // Position of the first entry equal to `path` (second: false); when there is none, calls
  // `append()`, which must add `path` as the list's last entry, and gives its position (second:
  // true). The path is hashed and probed once: a new entry takes the free slot its probe ended on.
  template <typename List, typename Append>
  std::pair<std::uint64_t, bool> findOrAppend(const List& paths, std::string_view path,
                                              Append&& append) {
    sync(paths);
    if (covered_ < paths.size() || covered_ >= kMaxPositions) {
      if (auto pos = find(paths, path)) return {*pos, false};
      append();
      return {paths.size() - 1, true};
    }
    if ((covered_ + 1) * 2 > capacity_) grow();
    const std::uint32_t h = hash(path);
    Slot* slots = table();
    const std::size_t mask = capacity_ - 1;
    std::optional<std::uint64_t> best;
    std::size_t i = h & mask;
    for (; slots[i].pos != 0; i = (i + 1) & mask) {
      if (slots[i].hash != h) continue;
      std::uint64_t pos = slots[i].pos - 1;
      if (std::string_view(paths[pos]) == path && (!best || pos < *best)) best = pos;
    }
    if (best) return {*best, false};
    const std::uint64_t pos = paths.size();
    append();
    // The probe's free slot is where placing the new entry would put it.
    if (paths.size() == pos + 1) {
      slots[i] = Slot{static_cast<std::uint32_t>(pos + 1), h};
      covered_ = pos + 1;
    }
    return {pos, true};
  }
  // Places every entry appended since the table last caught up, as find would, but reads the
  // table ahead of the entries (a large table is otherwise one cache miss per entry). Returns the
  // positions, ascending, of entries equal to an earlier entry: those are left out of the table.
  template <typename List>
  std::vector<std::uint64_t> placeAppended(const List& paths) {
    std::vector<std::uint64_t> repeats;
    if (covered_ > paths.size()) reset();
    const std::uint64_t end = std::min<std::uint64_t>(paths.size(), kMaxPositions);
    if (covered_ >= end) return repeats;
    reserve(end);
    constexpr std::uint64_t kAhead = 8;
    std::uint32_t hashes[kAhead];
    Slot* slots = table();
    const std::size_t mask = capacity_ - 1;
    auto fetch = [&](std::uint64_t pos) {
      hashes[pos % kAhead] = hash(paths[pos]);
      __builtin_prefetch(&slots[hashes[pos % kAhead] & mask], 1);
    };
    for (std::uint64_t pos = covered_; pos < end && pos < covered_ + kAhead; ++pos) fetch(pos);
    for (std::uint64_t pos = covered_; pos < end; ++pos) {
      const std::uint32_t h = hashes[pos % kAhead];
      if (pos + kAhead < end) fetch(pos + kAhead);
      std::size_t i = h & mask;
      bool repeat = false;
      for (; slots[i].pos != 0; i = (i + 1) & mask)
        if (slots[i].hash == h && std::string_view(paths[slots[i].pos - 1]) == paths[pos])
          repeat = true;
      if (repeat)
        repeats.push_back(pos);
      else
        slots[i] = Slot{static_cast<std::uint32_t>(pos + 1), h};
    }
    covered_ = end;
    return repeats;
  }
  // Forgets everything (call after entries were removed or the list was replaced).
  void reset();
  // Makes room for `count` entries, so a list growing to that size is placed without the table
  // growing (and every entry moving) on the way.
  void reserve(std::size_t count);

 private:
  struct Slot {
    std::uint32_t pos;   // position + 1; 0 is an empty slot
    std::uint32_t hash;  // the path's hash: growing the table never reads a path again
  };
  static std::uint32_t hash(std::string_view path);
  Slot* table() const { return static_cast<Slot*>(slots_.data()); }
  template <typename List>
  void sync(const List& paths) {
    if (covered_ > paths.size()) reset();
    while (covered_ < paths.size() && covered_ < kMaxPositions) {
      if ((covered_ + 1) * 2 > capacity_) grow();
      place(Slot{static_cast<std::uint32_t>(covered_ + 1), hash(paths[covered_])});
      ++covered_;
    }
  }
  void grow() { rebuild(capacity_ < 32 ? 64 : capacity_ * 2); }
  void rebuild(std::size_t capacity);
  void place(Slot slot);

  static constexpr std::uint64_t kMaxPositions = 0xFFFFFFFEu;
  LargeBuffer slots_;  // capacity_ slots, a power of two, at most half full
  std::size_t capacity_ = 0;
  std::uint64_t covered_ = 0;  // entries of the list already placed
};

}  // namespace orrindal

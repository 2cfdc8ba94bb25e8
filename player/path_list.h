// Lists of paths for large libraries: `PathList` keeps its paths end to end in a few large
// blocks (one allocation per many paths, no per-path heap string), and `PathLookup` finds a path's
// position in a list through a hash table of positions (never of views, so no lookup can see
// storage that moved).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindal {

// An ordered list of paths. Item i reads as a std::string_view; the bytes of an item never move
// while it is in the list, so such a view stays valid until the item is removed or the list is
// cleared, assigned or destroyed (unlike a view into a std::string in a growing vector).
class PathList {
 public:
  using value_type = std::string_view;
  using const_iterator = std::vector<std::string_view>::const_iterator;
  using iterator = const_iterator;

  PathList() = default;
  PathList(std::initializer_list<std::string_view> paths);
  PathList(const PathList& other);
  PathList& operator=(const PathList& other);
  PathList(PathList&& other) noexcept;
  PathList& operator=(PathList&& other) noexcept;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view operator[](std::size_t i) const { return items_[i]; }
  std::string_view front() const { return items_.front(); }
  std::string_view back() const { return items_.back(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Appends a copy of `path`.
  void push_back(std::string_view path);
  // Removes the last item.
  void pop_back();
  // Removes item `pos` (nothing when out of range); later items move down by one. The bytes of
  // every item may move (they are packed again once removed items take more room than the rest).
  void erase(std::size_t pos);
  void clear();
  // Makes room for `count` items in all, so appending up to there moves no item record.
  void reserve(std::size_t count) { items_.reserve(count); }

  friend bool operator==(const PathList& a, const PathList& b) { return a.items_ == b.items_; }
  friend bool operator==(const PathList& a, const std::vector<std::string>& b);

 private:
  char* room(std::size_t bytes);
  void pack();

  std::vector<std::string_view> items_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockEnd_ = 0;     // size of the last block
  std::size_t blockFree_ = 0;    // unused bytes at the end of the last block
  std::size_t blockSize_ = 0;    // size of the last block made to the doubling rule
  std::size_t liveBytes_ = 0;    // bytes of the items in the list
  std::size_t deadBytes_ = 0;    // bytes of removed items still held in blocks
};

// A hashed lookup from path to position over a list of paths it does not own (a PathList or a
// std::vector<std::string>); it stores positions only. It stays correct while the list only
// grows (each find catches up with appended entries); after a removal or a replacement of the
// list it must be reset. The hash covers every byte of the path.
class PathLookup {
 public:
  // Position of the first entry equal to `path`, or nothing.
  template <typename List>
  std::optional<std::uint64_t> find(const List& paths, std::string_view path) {
    sync(paths);
    std::optional<std::uint64_t> best;
    if (!slots_.empty()) {
      std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash(path) & mask; slots_[i] != 0; i = (i + 1) & mask) {
        std::uint64_t pos = slots_[i] - 1;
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
  // Forgets everything (call after entries were removed or the list was replaced).
  void reset();

 private:
  static std::size_t hash(std::string_view path);
  template <typename List>
  void sync(const List& paths) {
    if (covered_ > paths.size()) reset();
    while (covered_ < paths.size() && covered_ < kMaxPositions) {
      if ((covered_ + 1) * 2 > slots_.size()) grow([&](std::uint64_t i) { return hash(paths[i]); });
      place(hash(paths[covered_]), covered_);
      ++covered_;
    }
  }
  template <typename HashOf>
  void grow(HashOf hashOf) {
    std::vector<std::uint32_t> old(slots_.size() < 32 ? 64 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint32_t slot : old)
      if (slot != 0) place(hashOf(slot - 1), slot - 1);
  }
  void place(std::size_t h, std::uint64_t pos);

  static constexpr std::uint64_t kMaxPositions = 0xFFFFFFFEu;
  std::vector<std::uint32_t> slots_;  // position + 1; 0 is an empty slot
  std::uint64_t covered_ = 0;         // entries of the list already placed
};

}  // namespace orrindal

// Packed path lists and the hashed path lookup.
#include "player/path_list.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace orrindal {

namespace {

// Blocks start small (a handful of paths costs little) and double up to this size; a path
// longer than a block gets a block of its own.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = 1u << 20;

}  // namespace

PathList::PathList(std::initializer_list<std::string_view> paths) {
  items_.reserve(paths.size());
  for (std::string_view p : paths) push_back(p);
}

PathList::PathList(const PathList& other) {
  items_.reserve(other.size());
  for (std::string_view p : other) push_back(p);
}

PathList::PathList(PathList&& other) noexcept
    : items_(std::move(other.items_)),
      blocks_(std::move(other.blocks_)),
      blockEnd_(other.blockEnd_),
      blockFree_(other.blockFree_),
      blockSize_(other.blockSize_),
      liveBytes_(other.liveBytes_),
      deadBytes_(other.deadBytes_) {
  other.clear();
}

PathList& PathList::operator=(PathList&& other) noexcept {
  if (this != &other) {
    items_ = std::move(other.items_);
    blocks_ = std::move(other.blocks_);
    blockEnd_ = other.blockEnd_;
    blockFree_ = other.blockFree_;
    blockSize_ = other.blockSize_;
    liveBytes_ = other.liveBytes_;
    deadBytes_ = other.deadBytes_;
    other.clear();
  }
  return *this;
}

PathList& PathList::operator=(const PathList& other) {
  if (this != &other) {
    PathList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

char* PathList::room(std::size_t bytes) {
  if (bytes > blockFree_) {
    blockSize_ = blockSize_ == 0 ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
    std::size_t size = std::max(blockSize_, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockEnd_ = size;
    blockFree_ = size;
  }
  char* at = blocks_.back().get() + (blockEnd_ - blockFree_);
  blockFree_ -= bytes;
  return at;
}

void PathList::push_back(std::string_view path) {
  const char* at = "";
  if (!path.empty()) {
    char* copy = room(path.size());
    std::memcpy(copy, path.data(), path.size());
    at = copy;
  }
  items_.emplace_back(at, path.size());
  liveBytes_ += path.size();
}

void PathList::pop_back() {
  if (items_.empty()) return;
  erase(items_.size() - 1);
}

void PathList::erase(std::size_t pos) {
  if (pos >= items_.size()) return;
  liveBytes_ -= items_[pos].size();
  deadBytes_ += items_[pos].size();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
  if (items_.empty()) {
    clear();
  } else if (deadBytes_ > kFirstBlock && deadBytes_ > liveBytes_) {
    pack();
  }
}

void PathList::clear() {
  items_.clear();
  blocks_.clear();
  blockEnd_ = 0;
  blockFree_ = 0;
  blockSize_ = 0;
  liveBytes_ = 0;
  deadBytes_ = 0;
}

void PathList::pack() {
  PathList packed(*this);
  *this = std::move(packed);
}

bool operator==(const PathList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::string_view x, const std::string& y) { return x == y; });
}

std::size_t PathLookup::hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

void PathLookup::reset() {
  slots_.clear();
  covered_ = 0;
}

void PathLookup::place(std::size_t h, std::uint64_t pos) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<std::uint32_t>(pos + 1);
}

}  // namespace orrindal

// Packed path lists and the hashed path lookup.
#include "player/path_list.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace orrindal {

namespace {

// Path blocks start small (a handful of paths costs little) and double up to this size; a path
// longer than a block gets a block of its own.
constexpr std::size_t kFirstBlock = 4096;
// Blocks double from 4096 bytes but never exceed two huge pages.
constexpr std::size_t kLargestBlock = 2 * kHugePageBytes;

// erase shifts item records with memmove, which needs trivially copyable views.
static_assert(std::is_trivially_copyable_v<std::string_view>, "item records are moved as bytes");

}  // namespace

// PathList

PathList::PathList(std::initializer_list<std::string_view> paths) {
  reserve(paths.size());
  for (std::string_view p : paths) push_back(p);
}

// Copying re-appends every path into fresh blocks end to end and drops the bytes of removed items;
// pack relies on this.
PathList::PathList(const PathList& other) {
  reserve(other.size());
  for (std::string_view p : other) push_back(p);
}

// The blocks move with their bytes in place, so views taken from the source stay valid; the source
// is left empty.
PathList::PathList(PathList&& other) noexcept
    : items_(std::move(other.items_)),
      size_(std::exchange(other.size_, 0)),
      blocks_(std::exchange(other.blocks_, {})),
      blockFree_(std::exchange(other.blockFree_, 0)),
      blockSize_(std::exchange(other.blockSize_, 0)),
      liveBytes_(std::exchange(other.liveBytes_, 0)),
      deadBytes_(std::exchange(other.deadBytes_, 0)) {}

PathList& PathList::operator=(PathList&& other) noexcept {
  if (this != &other) {
    items_ = std::move(other.items_);
    size_ = std::exchange(other.size_, 0);
    blocks_ = std::exchange(other.blocks_, {});
    blockFree_ = std::exchange(other.blockFree_, 0);
    blockSize_ = std::exchange(other.blockSize_, 0);
    liveBytes_ = std::exchange(other.liveBytes_, 0);
    deadBytes_ = std::exchange(other.deadBytes_, 0);
  }
  return *this;
}

// The copy is built before this list's blocks are released, so copying from a list that shares
// storage still works.
PathList& PathList::operator=(const PathList& other) {
  if (this != &other) {
    PathList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void PathList::reserve(std::size_t count) { items_.grow(count * sizeof(std::string_view)); }

void PathList::reserveBytes(std::size_t bytes) {
  // The current block is used if its free tail is enough. Otherwise a new block of exactly `bytes`
  // is added and the old tail is abandoned, and blockSize_ is left alone, so the doubling rule
  // carries on.
  if (bytes <= blockFree_) return;
  blocks_.emplace_back(bytes, false);
  blockFree_ = bytes;
}

char* PathList::room(std::size_t bytes) {
  if (bytes > blockFree_) {
    // Example: the first block is 4096 bytes and the next 8192. A 10,000-byte path at that point
    // gets max(8192, 10000) = 10,000 bytes.
    blockSize_ = blockSize_ == 0 ? kFirstBlock : std::min(blockSize_ * 2, kLargestBlock);
    std::size_t size = std::max(blockSize_, bytes);
    blocks_.emplace_back(size, false);
    blockFree_ = size;
  }
  const LargeBuffer& last = blocks_.back();
  // Bytes are handed out from the front of the last block: offset = block size - free bytes.
  char* at = static_cast<char*>(last.data()) + (last.size() - blockFree_);
  blockFree_ -= bytes;
  return at;
}

void PathList::push_back(std::string_view path) {
  // Record space starts at 16 items and doubles, so the 17th push reserves 32.
  if ((size_ + 1) * sizeof(std::string_view) > items_.size()) reserve(size_ < 16 ? 16 : size_ * 2);
  // Empty paths take no block room; the view is a zero-length view of a literal.
  const char* at = "";
  if (!path.empty()) {
    char* copy = room(path.size());
    std::memcpy(copy, path.data(), path.size());
    at = copy;
  }
  items()[size_++] = std::string_view(at, path.size());
  liveBytes_ += path.size();
}

void PathList::pop_back() {
  if (size_ > 0) erase(size_ - 1);
}

void PathList::erase(std::size_t pos) {
  if (pos >= size_) return;
  std::string_view* list = items();
  liveBytes_ -= list[pos].size();
  // Removed bytes stay in their block and are counted as dead until a pack or a clear.
  deadBytes_ += list[pos].size();
  std::memmove(list + pos, list + pos + 1, (size_ - pos - 1) * sizeof(std::string_view));
  --size_;
  if (size_ == 0) {
    clear();
  } else if (deadBytes_ > kFirstBlock && deadBytes_ > liveBytes_) {
    pack();
  }
}

// The item record buffer stays allocated; only the path blocks are freed.
void PathList::clear() {
  size_ = 0;
  blocks_.clear();
  blockFree_ = 0;
  blockSize_ = 0;
  liveBytes_ = 0;
  deadBytes_ = 0;
}

void PathList::pack() {
  PathList packed(*this);
  *this = std::move(packed);
}

bool operator==(const PathList& a, const PathList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const PathList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](std::string_view x, const std::string& y) { return x == y; });
}

// PathLookup

std::uint32_t PathLookup::hash(std::string_view path) {
  // Eight bytes a step with a multiply and a fold, the way fast string hashes do it; every step
  // and the length feed the state, so paths that share long prefixes still spread.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  // The length seeds the state, so paths that differ only in trailing zero bytes still differ.
  std::uint64_t h = 0x243F6A8885A308D3ull ^ (path.size() * kMul);
  auto mix = [&](std::uint64_t v) {
    // A 128-bit product folded into 64 bits, so the high bits of the multiply also feed the state.
    unsigned __int128 m = static_cast<unsigned __int128>(h ^ v) * kMul;
    h = static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  };
  const char* p = path.data();
  std::size_t n = path.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    mix(v);
  }
  if (n > 0) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    // The tail's byte count goes into the top byte, separating a short tail from zero padding.
    mix(v ^ (std::uint64_t{n} << 56));
  }
  mix(h >> 29);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void PathLookup::reset() {
  slots_ = LargeBuffer();
  capacity_ = 0;
  covered_ = 0;
}

void PathLookup::reserve(std::size_t count) {
  // The capacity is a power of two, at least 64 and at least twice `count`: 100 entries give 256.
  std::size_t capacity = 64;
  while (capacity < count * 2) capacity *= 2;
  // The table only grows here; a smaller request keeps the current table.
  if (capacity > capacity_) rebuild(capacity);
}

void PathLookup::rebuild(std::size_t capacity) {
  LargeBuffer old = std::exchange(slots_, LargeBuffer(capacity * sizeof(Slot), true));
  const std::size_t oldCapacity = std::exchange(capacity_, capacity);
  const Slot* from = static_cast<const Slot*>(old.data());
  // Entries are re-placed with their stored hashes, so no path is read again.
  for (std::size_t i = 0; i < oldCapacity; ++i)
    if (from[i].pos != 0) place(from[i]);
}

void PathLookup::place(Slot slot) {
  Slot* slots = table();
  std::size_t mask = capacity_ - 1;
  // Linear probing from the hash's low bits; the table is kept at most half full, so the probe
  // finds an empty slot.
  std::size_t i = slot.hash & mask;
  while (slots[i].pos != 0) i = (i + 1) & mask;
  slots[i] = slot;
}

}  // namespace orrindal

// Raw memory for large arrays: `LargeBuffer` takes small buffers from the heap and large ones as
// a mapping on a huge-page boundary offered to the kernel for huge pages, so filling and probing
// a large array is bound by the work, not by page faults and address-translation misses.
#pragma once
#include <cstddef>

namespace orrindal {

// A huge page's size; buffers of this size and more are mapped on its boundary.
inline constexpr std::size_t kHugePageBytes = 2u << 20;

// Raw memory for a large array: from the heap while small, mapped on a huge-page boundary (and
// offered to the kernel for huge pages) from 2 MiB on. Zero-filled when asked.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  LargeBuffer(std::size_t bytes, bool zeroed);
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();
  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Grows to `bytes`, keeping the contents (added bytes are not zero-filled). A mapped buffer is
  // remapped: its pages move without being copied or touched.
  void grow(std::size_t bytes);

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orrindal

// Large buffers: heap memory while small, huge-page mappings from 2 MiB on.
#include "platform/large_buffer.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace orrindal {

namespace {

// `bytes` on a huge-page boundary, offered for huge pages: a fresh page costs a fault and, on a
// virtual machine, the host's work to back it, so 512 pages at once are far cheaper than 512
// faults; one address-translation entry then also covers 2 MiB of probes.
void* mapHuge(std::size_t bytes) {
  void* area = ::mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(area);
  auto aligned = (start + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
  // Give back the parts before and after the aligned range.
  if (aligned > start) ::munmap(area, aligned - start);
  std::size_t tail = (start + bytes + kHugePageBytes) - (aligned + bytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes, bool zeroed) : size_(bytes) {
  if (bytes >= kHugePageBytes) {
    data_ = mapHuge(bytes);  // a fresh mapping reads as zeros
  } else if (bytes > 0) {
    data_ = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (data_ == nullptr) throw std::bad_alloc();
  }
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    LargeBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void LargeBuffer::grow(std::size_t bytes) {
  if (bytes <= size_) return;
  if (size_ >= kHugePageBytes) {
    void* moved = ::mremap(data_, size_, bytes, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    ::madvise(moved, bytes, MADV_HUGEPAGE);
    data_ = moved;
    size_ = bytes;
    return;
  }
  LargeBuffer bigger(bytes, false);
  if (size_ > 0) std::memcpy(bigger.data_, data_, size_);
  *this = std::move(bigger);
}

LargeBuffer::~LargeBuffer() {
  if (data_ == nullptr) return;
  if (size_ >= kHugePageBytes)
    ::munmap(data_, size_);
  else
    std::free(data_);
}

}  // namespace orrindal

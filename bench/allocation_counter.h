// Counts every C++ heap allocation of the benchmark program (the window system's driver
// included): include it in one file of a benchmark that reports allocations per frame.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> gAllocations{0};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// SPDX-License-Identifier: BSD-2-Clause
// Memory for the large buffers sort holds: hundreds of megabytes for a large input, each
// page a fault when first written. Blocks of 4 MiB and more are asked for in huge pages
// where the system offers them, so that filling them costs hundreds of faults, not tens of
// thousands; the advice may be refused, and small pages then serve as before.
#ifndef COLLATE_LARGE_MEMORY_H
#define COLLATE_LARGE_MEMORY_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// Throws std::bad_alloc when the memory cannot be had.
inline void *AllocateLarge(size_t Bytes) {
  constexpr size_t Huge = size_t{2} << 20;
  if (Bytes < 2 * Huge) {
    if (void *P = std::malloc(Bytes == 0 ? 1 : Bytes)) {
      return P;
    }
    throw std::bad_alloc();
  }
  if (Bytes > SIZE_MAX - Huge) {
    throw std::bad_alloc();
  }
  const size_t Rounded = (Bytes + Huge - 1) / Huge * Huge;
  void *P = std::aligned_alloc(Huge, Rounded);
  if (P == nullptr) {
    throw std::bad_alloc();
  }
  madvise(P, Rounded, MADV_HUGEPAGE);
  return P;
}

inline void FreeLarge(void *P) {
  std::free(P);
}

struct LargeDeleter {
  void operator()(void *P) const { FreeLarge(P); }
};

// For vectors of trivially copyable items.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U> &) {}
  T *allocate(size_t N) {
    if (N > SIZE_MAX / sizeof(T)) {
      throw std::bad_alloc();
    }
    return static_cast<T *>(AllocateLarge(N * sizeof(T)));
  }
  void deallocate(T *P, size_t) { FreeLarge(P); }
  template <typename U>
  bool operator==(const LargeAllocator<U> &) const {
    return true;
  }
};

#endif

// SPDX-License-Identifier: BSD-2-Clause
// Memory for the large buffers sort holds: hundreds of megabytes for a large input, each
// page a fault when first written. A large block's pages are first touched by several
// threads at once, where faults cost a fraction of what they cost one at a time. (Huge
// pages would need fewer faults, but where the system must first find and clear them, as
// in a virtual machine whose memory is not yet backed, they cost far more.)
#ifndef COLLATE_LARGE_MEMORY_H
#define COLLATE_LARGE_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "HostThreads.h"

// Throws std::bad_alloc when the memory cannot be had.
inline void *AllocateLarge(size_t Bytes) {
  void *P = std::malloc(Bytes == 0 ? 1 : Bytes);
  if (P == nullptr) {
    throw std::bad_alloc();
  }
  constexpr size_t Large = size_t{16} << 20, Page = 4096;
  if (Bytes >= Large) {
    auto *Block = static_cast<volatile char *>(P);
    const unsigned Parts = HostThreads();
    OnThreads(Parts, [&](unsigned I) {
      for (size_t At = PartStart(Bytes / Page, Parts, I) * Page;
           At < PartStart(Bytes / Page, Parts, I + 1) * Page; At += Page) {
        Block[At] = 0;
      }
    });
  }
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

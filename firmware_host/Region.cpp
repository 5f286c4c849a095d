// SPDX-License-Identifier: BSD-2-Clause
#include "Region.h"

#include <sys/mman.h>
#include <unistd.h>

namespace fw {

// Asks the system once and keeps the answer, with 4096 if the query fails.
size_t PageSize() {
  static const size_t Page = [] {
    const long P = sysconf(_SC_PAGESIZE);
    return P > 0 ? static_cast<size_t>(P) : size_t{4096};
  }();
  return Page;
}

Region::~Region() {
  Unmap();
}

// Clears the fields so that a repeated call does nothing.
void Region::Unmap() {
  if (Mapping_ != nullptr) {
    munmap(Mapping_, MappingSize_);
  }
  Mapping_ = Begin_ = nullptr;
  MappingSize_ = Size_ = 0;
}

bool Region::Map(size_t Size, bool Guarded) {
  Unmap();
  const size_t Page = PageSize();
  // Keeps the rounding and guard sums below from wrapping.
  if (Size > SIZE_MAX / 2) {
    return false;
  }
  const size_t Rounded = (Size + Page - 1) / Page * Page;
  const size_t Guard = Guarded ? Page : 0;
  // Everything starts inaccessible and only the middle is opened: 5000 guarded bytes with
  // 4096-byte pages reserve 16384, of which 8192 are usable.
  void *P = mmap(nullptr, Rounded + 2 * Guard, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (P == MAP_FAILED) {
    return false;
  }
  auto *Bytes = static_cast<uint8_t *>(P);
  if (Rounded != 0 && mprotect(Bytes + Guard, Rounded, PROT_READ | PROT_WRITE) != 0) {
    munmap(P, Rounded + 2 * Guard);
    return false;
  }
  // Set only on success, so a failed Map leaves the region empty.
  Mapping_ = Bytes;
  MappingSize_ = Rounded + 2 * Guard;
  Begin_ = Bytes + Guard;
  Size_ = Rounded;
  return true;
}

}  // namespace fw

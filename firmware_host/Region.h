// SPDX-License-Identifier: BSD-2-Clause
// Memory the firmware host maps for the image and for its own books: mapped once, up front,
// with room reserved rather than committed (pages cost nothing until first touched), so that
// nothing run while the image runs needs to ask the system for memory.
#ifndef REGION_H
#define REGION_H

#include <cstddef>
#include <cstdint>

namespace fw {

class Region {
 public:
  Region() = default;
  ~Region();
  Region(const Region &) = delete;
  Region &operator=(const Region &) = delete;

  // Maps Size bytes (rounded up to pages), readable and writable, zero-filled, with a
  // PROT_NONE guard page before and after when Guarded. False when the system refuses.
  bool Map(size_t Size, bool Guarded);
  void Unmap();
  uint8_t *Begin() const { return Begin_; }
  uint8_t *End() const { return Begin_ + Size_; }
  size_t Size() const { return Size_; }
  bool Contains(uintptr_t Address, size_t Length) const {
    const auto B = reinterpret_cast<uintptr_t>(Begin_);
    return Address >= B && Address - B <= Size_ && Length <= Size_ - (Address - B);
  }

 private:
  uint8_t *Mapping_ = nullptr;
  size_t MappingSize_ = 0;
  uint8_t *Begin_ = nullptr;
  size_t Size_ = 0;
};

size_t PageSize();

}  // namespace fw

#endif

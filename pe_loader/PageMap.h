// SPDX-License-Identifier: BSD-2-Clause
// The protections the system really gives this process's pages, read back from
// /proc/self/maps, so that what the loader promises can be checked against what it did.
#ifndef PAGE_MAP_H
#define PAGE_MAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

struct PageRange {
  uintptr_t Start, End;  // [Start, End)
  bool Read, Write, Execute;
};

// The process's mappings, in address order; on failure returns false and says why in Error.
bool ReadPageMap(std::vector<PageRange> &Ranges, std::string &Error);

// The mapping holding Address, or nullptr when nothing is mapped there.
const PageRange *RangeAt(const std::vector<PageRange> &Ranges, uintptr_t Address);

}  // namespace pe

#endif

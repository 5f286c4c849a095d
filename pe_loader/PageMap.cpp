// SPDX-License-Identifier: BSD-2-Clause
#include "PageMap.h"

#include <cstdio>

#include "PeImage.h"

namespace pe {

// Takes a snapshot of the process's mappings from /proc/self/maps and looks addresses up in it.
// Later mapping or protection changes do not show until ReadPageMap runs again, and pointers from
// RangeAt point into the vector, so refilling it invalidates them.
bool ReadPageMap(std::vector<PageRange> &Ranges, std::string &Error) {
  std::vector<uint8_t> Bytes;
  if (!ReadFile("/proc/self/maps", Bytes, Error)) {
    return false;
  }
  Ranges.clear();
  const std::string Text(Bytes.begin(), Bytes.end());
  for (size_t Line = 0; Line < Text.size();) {
    size_t End = Text.find('\n', Line);
    if (End == std::string::npos) {
      End = Text.size();
    }
    unsigned long long Start, Stop;
    char Perms[5];
    const std::string One = Text.substr(Line, End - Line);
    // The %4s limit leaves room for the NUL in Perms; the rest of the line is ignored.
    if (std::sscanf(One.c_str(), "%llx-%llx %4s", &Start, &Stop, Perms) != 3) {
      Error = "unexpected line in /proc/self/maps: " + Escaped(One);
      return false;
    }
    Ranges.push_back({static_cast<uintptr_t>(Start), static_cast<uintptr_t>(Stop), Perms[0] == 'r',
                      Perms[1] == 'w', Perms[2] == 'x'});
    Line = End + 1;
  }
  return true;
}

const PageRange *RangeAt(const std::vector<PageRange> &Ranges, uintptr_t Address) {
  for (const PageRange &R : Ranges) {
    if (Address >= R.Start && Address < R.End) {
      return &R;
    }
  }
  return nullptr;
}

}  // namespace pe

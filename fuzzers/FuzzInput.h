// SPDX-License-Identifier: BSD-2-Clause
// Turns a fuzzer's bytes into the driver's inputs, each placed against a guard page.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Efi.h"
#include "GuardedBuffer.h"

// Splits Data at its first zero byte (or the end) into two byte runs.
inline void SplitAtZero(const uint8_t *Data, size_t Size, std::vector<uint8_t> &First,
                        std::vector<uint8_t> &Second) {
  size_t I = 0;
  while (I < Size && Data[I] != 0) {
    I++;
  }
  First.assign(Data, Data + I);
  Second.assign(I < Size ? Data + I + 1 : Data + Size, Data + Size);
}

// A NUL-terminated CHAR16 string whose terminator is the last unit before a guard page.
inline GuardedBuffer<CHAR16> *NewGuardedString(const std::vector<CHAR16> &Units) {
  std::vector<CHAR16> S(Units);
  S.push_back(0);
  return new GuardedBuffer<CHAR16>(S.data(), S.size());
}

#endif

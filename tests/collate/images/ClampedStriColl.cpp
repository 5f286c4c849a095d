// SPDX-License-Identifier: BSD-2-Clause
// StriColl compares the first 256 units only, as a driver with a fixed-size buffer might.
#include "BrokenDriver.h"

static INTN EFIAPI Clamped(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const UINTN Limit = 256;
  CHAR16 *Cut[2] = {nullptr, nullptr};
  CHAR16 Kept[2] = {0, 0};
  CHAR16 *Strings[2] = {Str1, Str2};
  for (int S = 0; S < 2; S++) {
    UINTN Length = 0;
    while (Length < Limit && Strings[S][Length] != 0) {
      Length++;
    }
    if (Length == Limit) {
      Cut[S] = Strings[S] + Limit;
      Kept[S] = *Cut[S];
      *Cut[S] = 0;
    }
  }
  const INTN Order = StriColl(This, Str1, Str2);
  for (int S = 0; S < 2; S++) {
    if (Cut[S] != nullptr) {
      *Cut[S] = Kept[S];
    }
  }
  return Order;
}
BROKEN_DRIVER(Clamped, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat)

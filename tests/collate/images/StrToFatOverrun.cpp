// SPDX-License-Identifier: BSD-2-Clause
// StrToFat writes two bytes past the end of Fat.
#include "BrokenDriver.h"

static BOOLEAN EFIAPI Overrun(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize,
                              CHAR8 *Fat) {
  const BOOLEAN Lossy = StrToFat(This, String, FatSize, Fat);
  OPAQUE(Fat);
  Fat[FatSize] = 'X';
  Fat[FatSize + 1] = 'Y';
  return Lossy;
}
BROKEN_DRIVER(StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, Overrun)

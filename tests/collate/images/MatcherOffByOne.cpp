// SPDX-License-Identifier: BSD-2-Clause
// MetaiMatch leaves the last unit of the string out, an off-by-one in its length.
#include "BrokenDriver.h"

static BOOLEAN EFIAPI OffByOne(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                               CHAR16 *Pattern) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  if (Length == 0) {
    return MetaiMatch(This, String, Pattern);
  }
  const CHAR16 Last = String[Length - 1];
  String[Length - 1] = 0;
  const BOOLEAN Match = MetaiMatch(This, String, Pattern);
  String[Length - 1] = Last;
  return Match;
}
BROKEN_DRIVER(StriColl, OffByOne, StrLwr, StrUpr, FatToStr, StrToFat)

// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"

BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize,
                        CHAR8 *Fat) {
  (VOID) This;
  BOOLEAN Lossy = FALSE;
  UINTN Written = 0;
  // Units past the limit are never examined, so they cannot make the result lossy.
  for (; *String != 0 && Written < FatSize; String++) {
    CHAR16 C = *String;
    if (C == '.' || C == ' ') {
      continue;
    }
    if (C <= 0xFF && (FatCharFlags[C] & FAT_CHAR_LEGAL) != 0) {
      Fat[Written++] = (CHAR8)UpperCaseMap[C];
    } else {
      Fat[Written++] = '_';
      Lossy = TRUE;
    }
  }
  return Lossy;
}

// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"

VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat,
                     CHAR16 *String) {
  (VOID) This;
  // Latin-1 bytes are the code units of the same value; no case change, no trimming.
  for (UINTN I = 0; I < FatSize && Fat[I] != 0; I++) {
    *String++ = (UINT8)Fat[I];
  }
  *String = 0;
}

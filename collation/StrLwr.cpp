// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"

// Lowers Str in place through the 256-entry table; units above 0xFF stay unchanged.
VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  (VOID) This;
  for (; *Str != 0; Str++) {
    if (*Str <= 0xFF) {
      *Str = LowerCaseMap[*Str];
    }
  }
}

// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"

INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  (VOID) This;
  // Str2 is never read past its terminator: a NUL there faces a unit of Str1 that is not
  // NUL, and no unit but NUL folds to NUL, so the walk stops on it.
  UINTN I = 0;
  while (Str1[I] != 0 && FoldUpper(Str1[I]) == FoldUpper(Str2[I])) {
    I++;
  }
  return (INTN)FoldUpper(Str1[I]) - (INTN)FoldUpper(Str2[I]);
}

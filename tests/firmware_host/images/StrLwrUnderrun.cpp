// SPDX-License-Identifier: BSD-2-Clause
// StrLwr writes one unit before the string it was given.
#include "Misbehaving.h"

static VOID EFIAPI Underrun(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  StrLwr(This, Str);
  CHAR16 *Before = Str;
  OPAQUE(Before);
  Before[-1] = L'X';
}
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, Underrun, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

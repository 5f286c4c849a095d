// SPDX-License-Identifier: BSD-2-Clause
// StrUpr goes on 8 KiB past the string's terminator.
#include "Misbehaving.h"

static VOID EFIAPI Overrun(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  StrUpr(This, Str);
  CHAR16 *End = Str;
  while (*End != 0) {
    End++;
  }
  for (UINTN I = 0; I < 4096; I++) {
    OPAQUE(End);
    End[I] = L'X';
  }
}
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, Overrun, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

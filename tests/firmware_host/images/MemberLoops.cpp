// SPDX-License-Identifier: BSD-2-Clause
// MetaiMatch never returns.
#include "Misbehaving.h"

// Takes MetaiMatch's place in an otherwise working record, so the entry can succeed and the hang
// comes only when a caller matches a pattern.
static BOOLEAN EFIAPI Loop(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *, CHAR16 *) {
  volatile UINTN Spin = 0;
  for (;;) {
    Spin = Spin + 1;
  }
}
MISBEHAVING_RECORD(Record, StriColl, Loop, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

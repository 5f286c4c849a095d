// SPDX-License-Identifier: BSD-2-Clause
// StrToFat writes 256 bytes past the end of Fat.
#include "Misbehaving.h"

static BOOLEAN EFIAPI Overrun(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize,
                              CHAR8 *Fat) {
  // The real conversion runs first and its result is returned unchanged, so the extra writes are
  // the only departure. With FatSize 8 the loop fills Fat[8] to Fat[263].
  const BOOLEAN Lossy = StrToFat(This, String, FatSize, Fat);
  for (UINTN I = 0; I < 256; I++) {
    OPAQUE(Fat);
    Fat[FatSize + I] = 'X';
  }
  return Lossy;
}
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, Overrun);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

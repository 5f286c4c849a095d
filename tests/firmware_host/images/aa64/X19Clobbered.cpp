// SPDX-License-Identifier: BSD-2-Clause
// StriColl returns with X19 changed, which AAPCS64 says a callee keeps, as hand-written
// assembly that forgets to restore it would.
#include "Misbehaving.h"

static INTN EFIAPI Clobber(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const INTN Order = StriColl(This, Str1, Str2);
  __asm__ volatile("mov x19, #0x1234" ::: "memory");
  return Order;
}
MISBEHAVING_RECORD(Record, Clobber, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

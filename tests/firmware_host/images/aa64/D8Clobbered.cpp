// SPDX-License-Identifier: BSD-2-Clause
// StriColl returns with D8, the low half of V8, zeroed: AAPCS64 says a callee keeps D8-D15.
// The images are built without floating-point registers, so the instruction is spelled out.
#include "Misbehaving.h"

static INTN EFIAPI Clobber(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const INTN Order = StriColl(This, Str1, Str2);
  __asm__ volatile(".inst 0x9e6703e8" ::: "memory");  // fmov d8, xzr
  return Order;
}
MISBEHAVING_RECORD(Record, Clobber, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

// SPDX-License-Identifier: BSD-2-Clause
// On x64, StriColl returns with exception flags raised in both the x87 status word and
// MXCSR, which the convention leaves free, and MetaiMatch with MXCSR rounding toward zero,
// which it does not: the host must find its own floating-point state again either way.
#include "Misbehaving.h"

static INTN EFIAPI LeaveFlags(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const INTN Order = StriColl(This, Str1, Str2);
#if defined(__x86_64__)
  UINT32 Mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(Mxcsr));
  Mxcsr |= 0x3F;  // every sticky exception flag
  __asm__ volatile("ldmxcsr %0" ::"m"(Mxcsr));
  // 0/0 on the x87: the invalid-operation flag, masked, and the NaN popped again.
  __asm__ volatile("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" ::: "memory");
#endif
  return Order;
}

static BOOLEAN EFIAPI RoundTowardZero(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                      CHAR16 *Pattern) {
  const BOOLEAN Match = MetaiMatch(This, String, Pattern);
#if defined(__x86_64__)
  UINT32 Mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(Mxcsr));
  Mxcsr |= 0x6000;
  __asm__ volatile("ldmxcsr %0" ::"m"(Mxcsr));
#endif
  return Match;
}
MISBEHAVING_RECORD(Record, LeaveFlags, RoundTowardZero, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

// SPDX-License-Identifier: BSD-2-Clause
// StriColl returns with the alignment-check flag set: host code that then touches a
// misaligned word would stop with SIGBUS.
#include "Misbehaving.h"

static INTN EFIAPI LeaveAc(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const INTN Order = StriColl(This, Str1, Str2);
#if defined(__x86_64__)
  __asm__ volatile("pushfq\n\torq $0x40000, (%%rsp)\n\tpopfq" ::: "memory");
#else
  __asm__ volatile("pushfl\n\torl $0x40000, (%%esp)\n\tpopfl" ::: "memory");
#endif
  return Order;
}
MISBEHAVING_RECORD(Record, LeaveAc, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

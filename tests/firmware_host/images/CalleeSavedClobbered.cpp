// SPDX-License-Identifier: BSD-2-Clause
// StriColl returns with a register the convention says it keeps changed (EBX on IA-32, RBX
// and XMM6 on x64), as hand-written assembly that forgets to restore it would.
#include "Misbehaving.h"

static INTN EFIAPI Clobber(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2) {
  const INTN Order = StriColl(This, Str1, Str2);
#if defined(__x86_64__)
  __asm__ volatile("movq $0x1234, %%rbx\n\tpxor %%xmm6, %%xmm6" ::: "memory");
#else
  __asm__ volatile("movl $0x1234, %%ebx" ::: "memory");
#endif
  return Order;
}
MISBEHAVING_RECORD(Record, Clobber, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

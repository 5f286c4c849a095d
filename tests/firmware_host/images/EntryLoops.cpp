// SPDX-License-Identifier: BSD-2-Clause
// The entry never returns.
#include "Misbehaving.h"

// Spins on a volatile counter, whose accesses keep the compiler from dropping the loop, and never
// publishes the record.
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) SystemTable;
  volatile UINTN Spin = 0;
  for (;;) {
    Spin = Spin + 1;
  }
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry has SetMem clear its own code.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  VOID *Code = (VOID *)&CollationDriverEntry;
  OPAQUE(Code);
  BootServices->SetMem(Code, 16, 0xCC);
  return Status;
}

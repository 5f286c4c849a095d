// SPDX-License-Identifier: BSD-2-Clause
// The entry hands SetMem a null buffer.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  VOID *Nowhere = nullptr;
  OPAQUE(Nowhere);
  BootServices->SetMem(Nowhere, 16, 0);
  return Status;
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry allocates 1 MiB blocks until the pool refuses, gives the last one back and starts
// as usual.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  BootServices = SystemTable->BootServices;
  VOID *Last = nullptr;
  for (;;) {
    VOID *Block;
    if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, 1 << 20, &Block))) {
      break;
    }
    Last = Block;
  }
  if (Last != nullptr) {
    BootServices->FreePool(Last);
  }
  return Publish(SystemTable, &Record);
}

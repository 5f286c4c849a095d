// SPDX-License-Identifier: BSD-2-Clause
// The entry calls LocateProtocol, a service the firmware host does not provide, and
// goes on without it when it fails.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  typedef EFI_STATUS(EFIAPI * LocateFn)(EFI_GUID *, VOID *, VOID **);
  VOID *Found = nullptr;
  const EFI_STATUS Located = ((LocateFn)SystemTable->BootServices->LocateProtocol)(
      (EFI_GUID *)&CollationGuid, nullptr, &Found);
  if (!EFI_ERROR(Located)) {
    return EFI_ACCESS_DENIED;  // another driver already serves the language
  }
  return Publish(SystemTable, &Record);
}

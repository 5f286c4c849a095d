// SPDX-License-Identifier: BSD-2-Clause
// The entry installs its record on 200,000 handles of their own.
#include "Misbehaving.h"

// Publish goes first, as it sets BootServices for the loop, which installs the same record 200,000
// more times or until an error.
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  for (UINTN I = 0; I < 200000 && !EFI_ERROR(Status); I++) {
    // Null on each pass, so the service makes a new handle instead of reusing the last.
    EFI_HANDLE Handle = nullptr;
    const EFI_STATUS Installed = BootServices->InstallProtocolInterface(
        &Handle, (EFI_GUID *)&CollationGuid, EFI_NATIVE_INTERFACE, (VOID *)&Record);
    if (EFI_ERROR(Installed)) {
      return Installed;
    }
  }
  return Status;
}

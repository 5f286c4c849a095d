// SPDX-License-Identifier: BSD-2-Clause
// The entry hands InstallProtocolInterface the address 8 for the handle.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  BootServices = SystemTable->BootServices;
  EFI_HANDLE *Handle = (EFI_HANDLE *)8;
  OPAQUE(Handle);
  return BootServices->InstallProtocolInterface(Handle, (EFI_GUID *)&CollationGuid,
                                                EFI_NATIVE_INTERFACE, (VOID *)&Record);
}

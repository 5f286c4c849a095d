// SPDX-License-Identifier: BSD-2-Clause
// The entry hands InstallProtocolInterface the address 8 for the protocol GUID.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  BootServices = SystemTable->BootServices;
  EFI_GUID *Guid = (EFI_GUID *)8;
  OPAQUE(Guid);
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE,
                                                (VOID *)&Record);
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry point of English.efi, which publishes the EFI 1.10 record alone.
#include "CollationRecord.h"
#include "EfiSystemTable.h"

static EFI_BOOT_SERVICES *BootServices;

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  BootServices = SystemTable->BootServices;

  VOID *Block;
  if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, COLLATION_TABLES_SIZE, &Block))) {
    return EFI_OUT_OF_RESOURCES;
  }
  BootServices->SetMem(Block, COLLATION_TABLES_SIZE, 0);
  BuildCollationTables((UINT8 *)Block);

  // A handle of its own: the interface is not put on the image's handle.
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&UnicodeCollationProtocolGuid,
                                                EFI_NATIVE_INTERFACE, (VOID *)&CollationInterface);
}

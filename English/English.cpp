// SPDX-License-Identifier: BSD-2-Clause
// The driver's entry point and the interface record it publishes.
#include "Collation.h"
#include "EfiSystemTable.h"

static EFI_BOOT_SERVICES *BootServices;

static const EFI_GUID UnicodeCollationProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;

static const CHAR8 SupportedLanguages[] = "eng";

// Constant-initialised: the image has no runtime to run a dynamic initialiser.
extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL CollationInterface = {
    StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, (CHAR8 *)SupportedLanguages,
};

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

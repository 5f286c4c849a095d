// SPDX-License-Identifier: BSD-2-Clause
// The entry point of English.efi, which publishes the EFI 1.10 record alone.
#include "EnglishDriver.h"

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  VOID *Block;
  if (!StartCollation(SystemTable, &Block)) {
    return EFI_OUT_OF_RESOURCES;
  }

  // A handle of its own: the interface is not put on the image's handle.
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&UnicodeCollationProtocolGuid,
                                                EFI_NATIVE_INTERFACE, (VOID *)&CollationInterface);
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry hands AllocatePool the address 8 for the block's pointer.
#include "Misbehaving.h"

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  BootServices = SystemTable->BootServices;
  VOID **Buffer = (VOID **)8;
  OPAQUE(Buffer);
  return BootServices->AllocatePool(EfiBootServicesData, 16, Buffer);
}

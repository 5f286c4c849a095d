// SPDX-License-Identifier: BSD-2-Clause
// What the broken drivers for collate check's tests share: each publishes a Unicode Collation
// record of the real members but one, which gets one thing wrong the way a faulty driver
// would, and check must name the check that catches it.
#ifndef BROKEN_DRIVER_H
#define BROKEN_DRIVER_H

#include "Collation.h"
#include "EfiSystemTable.h"

static const EFI_GUID CollationGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
static const CHAR8 Language[] = "eng";

// Builds the tables and installs Record on a new handle, as the real driver does.
static inline EFI_STATUS Publish(EFI_SYSTEM_TABLE *SystemTable,
                                 const EFI_UNICODE_COLLATION_PROTOCOL *Record) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  VOID *Block;
  EFI_STATUS Status =
      BootServices->AllocatePool(EfiBootServicesData, COLLATION_TABLES_SIZE, &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BuildCollationTables((UINT8 *)Block);
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&CollationGuid,
                                                EFI_NATIVE_INTERFACE, (VOID *)Record);
}

// The record, with the real members where the driver names them, and its entry.
#define BROKEN_DRIVER(StriCollFn, MetaiMatchFn, StrLwrFn, StrUprFn, FatToStrFn, StrToFatFn)    \
  extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL Record = {                         \
      StriCollFn, MetaiMatchFn, StrLwrFn, StrUprFn, FatToStrFn, StrToFatFn, (CHAR8 *)Language, \
  };                                                                                           \
  extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *System) {    \
    return Publish(System, &Record);                                                           \
  }

// The compiler must not see through what a driver does on purpose.
#define OPAQUE(Value) __asm__ volatile("" : "+r"(Value))

#endif

// SPDX-License-Identifier: BSD-2-Clause
// What the misbehaving test drivers share: each installs a working Unicode Collation record
// built from the real collation code, then does one bad thing, in its entry or in one
// member, the way a faulty or hostile driver would. They test that the firmware host
// survives and reports every such image.
#ifndef MISBEHAVING_H
#define MISBEHAVING_H

#include "Collation.h"
#include "EfiSystemTable.h"

static EFI_BOOT_SERVICES *BootServices;
static const EFI_GUID CollationGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
static const CHAR8 Language[] = "eng";

// Builds the tables and installs Record on a new handle, as the real driver does.
static inline EFI_STATUS Publish(EFI_SYSTEM_TABLE *SystemTable,
                                 const EFI_UNICODE_COLLATION_PROTOCOL *Record) {
  BootServices = SystemTable->BootServices;
  VOID *Block;
  EFI_STATUS Status =
      BootServices->AllocatePool(EfiBootServicesData, COLLATION_TABLES_SIZE, &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BootServices->SetMem(Block, COLLATION_TABLES_SIZE, 0);
  BuildCollationTables((UINT8 *)Block);
  EFI_HANDLE Handle = nullptr;
  return BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&CollationGuid,
                                                EFI_NATIVE_INTERFACE, (VOID *)Record);
}

// A record of the real members; a driver names the one it replaces.
#define MISBEHAVING_RECORD(Name, StriCollFn, MetaiMatchFn, StrLwrFn, StrUprFn, FatToStrFn,     \
                           StrToFatFn)                                                         \
  extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL Name = {                           \
      StriCollFn, MetaiMatchFn, StrLwrFn, StrUprFn, FatToStrFn, StrToFatFn, (CHAR8 *)Language, \
  }

// The compiler must not see through what a driver does on purpose.
#define OPAQUE(Value) __asm__ volatile("" : "+r"(Value))

#endif

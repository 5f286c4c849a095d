// SPDX-License-Identifier: BSD-2-Clause
// What both driver entries share: the EFI 1.10 interface record, "eng", the boot-services
// pointer and the start that builds the tables. Each image links one entry source, which
// includes this once, so each is defined once in every image.
#ifndef ENGLISH_DRIVER_H
#define ENGLISH_DRIVER_H

#include "Collation.h"
#include "EfiSystemTable.h"

static EFI_BOOT_SERVICES *BootServices;

static const EFI_GUID UnicodeCollationProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;

static const CHAR8 SupportedLanguages[] = "eng";

// Constant-initialised: the image has no runtime to run a dynamic initialiser.
extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL CollationInterface = {
    StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, (CHAR8 *)SupportedLanguages,
};

// Takes the boot services, allocates the table block, clears it and builds the tables in it.
// Returns FALSE when the allocation fails, whatever error the firmware gave.
static inline BOOLEAN StartCollation(EFI_SYSTEM_TABLE *SystemTable, VOID **Block) {
  BootServices = SystemTable->BootServices;
  if (EFI_ERROR(BootServices->AllocatePool(EfiBootServicesData, COLLATION_TABLES_SIZE, Block))) {
    return FALSE;
  }
  BootServices->SetMem(*Block, COLLATION_TABLES_SIZE, 0);
  BuildCollationTables((UINT8 *)*Block);
  return TRUE;
}

#endif

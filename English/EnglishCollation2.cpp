// SPDX-License-Identifier: BSD-2-Clause
// The entry point of EnglishCollation2.efi: the EFI 1.10 record and a Unicode Collation 2
// record on one new handle, both served by the one table block.
#include "EnglishDriver.h"

static const EFI_GUID UnicodeCollation2ProtocolGuid = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;

// RFC 4646 language tag, as Unicode Collation 2 asks for.
static const CHAR8 SupportedLanguages2[] = "en";

extern "C" constinit const EFI_UNICODE_COLLATION_PROTOCOL Collation2Interface = {
    StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat, (CHAR8 *)SupportedLanguages2,
};

// The EFI 1.10 record goes first and Collation 2 second, onto the handle the first made. The
// second installation is the last step that can fail; after it nothing is undone, so the
// protocol UEFI 2.x consumers wait for appears only once the whole driver is in place, and a
// consumer woken by it can never see it taken away again.
extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  VOID *Block;
  if (!StartCollation(SystemTable, &Block)) {
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status =
      BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&UnicodeCollationProtocolGuid,
                                             EFI_NATIVE_INTERFACE, (VOID *)&CollationInterface);
  if (EFI_ERROR(Status)) {
    // Nothing was published: the block has no users left.
    BootServices->FreePool(Block);
    return Status;
  }
  Status =
      BootServices->InstallProtocolInterface(&Handle, (EFI_GUID *)&UnicodeCollation2ProtocolGuid,
                                             EFI_NATIVE_INTERFACE, (VOID *)&Collation2Interface);
  if (EFI_ERROR(Status)) {
    // Take back the half that went in. Should the firmware refuse (someone holds the record
    // open), the record stays published and still reads the tables, so the block must stay
    // too; the caller learns of the failed installation either way.
    if (!EFI_ERROR(BootServices->UninstallProtocolInterface(
            Handle, (EFI_GUID *)&UnicodeCollationProtocolGuid, (VOID *)&CollationInterface))) {
      BootServices->FreePool(Block);
    }
    return Status;
  }
  return EFI_SUCCESS;
}

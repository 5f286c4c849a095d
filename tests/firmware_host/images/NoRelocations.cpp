// SPDX-License-Identifier: BSD-2-Clause
// A driver that needs no base relocations: it builds its record in pool memory at run time,
// and x64 code reaches everything else relative to the instruction pointer, so the linker
// writes no relocation directory (on IA-32 the code holds absolute addresses, so there it
// has one, as usual).
#include "Misbehaving.h"

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  BootServices = SystemTable->BootServices;
  EFI_UNICODE_COLLATION_PROTOCOL *Record;
  EFI_STATUS Status =
      BootServices->AllocatePool(EfiBootServicesData, sizeof *Record, (VOID **)&Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Record->StriColl = StriColl;
  Record->MetaiMatch = MetaiMatch;
  Record->StrLwr = StrLwr;
  Record->StrUpr = StrUpr;
  Record->FatToStr = FatToStr;
  Record->StrToFat = StrToFat;
  Record->SupportedLanguages = (CHAR8 *)Language;
  return Publish(SystemTable, Record);
}

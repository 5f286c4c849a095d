// SPDX-License-Identifier: BSD-2-Clause
// The entry starts as usual and returns a warning, EFI_WARN_STALE_DATA.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  return EFI_ERROR(Status) ? Status : (EFI_STATUS)5;
}

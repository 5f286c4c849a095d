// SPDX-License-Identifier: BSD-2-Clause
// The entry has SetMem clear the frames above its own: its caller's.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  UINT8 Local = 0;
  UINT8 *Above = &Local;
  OPAQUE(Above);
  BootServices->SetMem(Above + 64, 8192, 0);
  return Status;
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry recurses without end, clearing a small local buffer with SetMem at every level,
// so the stack runs out inside SetMem, whose frames are larger than the image's.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

static UINTN Recurse(UINTN Depth) {
  UINT8 Local[16];
  BootServices->SetMem(Local, sizeof Local, (UINT8)Depth);
  UINTN Deeper = Depth + 1;
  OPAQUE(Deeper);
  if (Deeper == 0) {  // never: the stack ends long before the count wraps
    return Local[0];
  }
  return Recurse(Deeper) + Local[0];
}

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  const EFI_STATUS Status = Publish(SystemTable, &Record);
  return Recurse(0) == 0 ? Status : EFI_SUCCESS;
}

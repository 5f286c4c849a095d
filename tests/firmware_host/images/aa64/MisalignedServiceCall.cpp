// SPDX-License-Identifier: BSD-2-Clause
// The entry calls AllocatePool with SP 8 bytes off the 16-byte alignment AAPCS64 promises at
// every call, as hand-written assembly might. (The call makes no access through SP, so even
// a processor that checks SP alignment does not stop it: the firmware must.)
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

// Calls Fn(A, B, C) with SP at 8 modulo 16 at the call.
extern "C" EFI_STATUS EFIAPI CallMisaligned(EFI_ALLOCATE_POOL Fn, UINTN A, UINTN B, VOID **C);
__asm__(
    ".text\n"
    ".globl CallMisaligned\n"
    "CallMisaligned:\n"
    "  stp x29, x30, [sp, #-16]!\n"
    "  mov x16, x0\n"
    "  mov x0, x1\n"
    "  mov x1, x2\n"
    "  mov x2, x3\n"
    "  sub sp, sp, #8\n"
    "  blr x16\n"
    "  add sp, sp, #8\n"
    "  ldp x29, x30, [sp], #16\n"
    "  ret\n");

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Block = nullptr;
  const EFI_STATUS Status =
      CallMisaligned(SystemTable->BootServices->AllocatePool, EfiBootServicesData, 64, &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Publish(SystemTable, &Record);
}

// SPDX-License-Identifier: BSD-2-Clause
// The entry changes X18 around its call to AllocatePool and puts it back afterwards, so that
// only the firmware, at the call, can see it.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

// Calls Fn(A, B, C) with X18 zeroed, and gives X18 back before returning.
extern "C" EFI_STATUS EFIAPI CallWithoutX18(EFI_ALLOCATE_POOL Fn, UINTN A, UINTN B, VOID **C);
__asm__(
    ".text\n"
    ".globl CallWithoutX18\n"
    "CallWithoutX18:\n"
    "  stp x29, x30, [sp, #-32]!\n"
    "  str x18, [sp, #16]\n"
    "  mov x16, x0\n"
    "  mov x0, x1\n"
    "  mov x1, x2\n"
    "  mov x2, x3\n"
    "  mov x18, #0\n"
    "  blr x16\n"
    "  ldr x18, [sp, #16]\n"
    "  ldp x29, x30, [sp], #32\n"
    "  ret\n");

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Block = nullptr;
  const EFI_STATUS Status =
      CallWithoutX18(SystemTable->BootServices->AllocatePool, EfiBootServicesData, 64, &Block);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Publish(SystemTable, &Record);
}

// SPDX-License-Identifier: BSD-2-Clause
// On x64 the entry calls AllocatePool with the stack 8 bytes off the 16-byte alignment the
// convention promises at a call, as hand-written assembly might. (On IA-32, where 4 bytes
// is all the convention promises, it calls as usual.)
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

#if defined(__x86_64__)
// Calls Fn(A, B, C) with RSP at 8 modulo 16 at the call.
extern "C" EFI_STATUS EFIAPI CallMisaligned(EFI_ALLOCATE_POOL Fn, UINTN A, UINTN B, VOID **C);
__asm__(
    ".text\n"
    ".globl CallMisaligned\n"
    "CallMisaligned:\n"
    "  push %rbx\n"
    "  mov %rcx, %rax\n"
    "  mov %rdx, %rcx\n"
    "  mov %r8, %rdx\n"
    "  mov %r9, %r8\n"
    "  sub $40, %rsp\n"
    "  call *%rax\n"
    "  add $40, %rsp\n"
    "  pop %rbx\n"
    "  ret\n");
#endif

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  VOID *Block = nullptr;
#if defined(__x86_64__)
  const EFI_STATUS Status =
      CallMisaligned(SystemTable->BootServices->AllocatePool, EfiBootServicesData, 64, &Block);
#else
  const EFI_STATUS Status =
      SystemTable->BootServices->AllocatePool(EfiBootServicesData, 64, &Block);
#endif
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Publish(SystemTable, &Record);
}

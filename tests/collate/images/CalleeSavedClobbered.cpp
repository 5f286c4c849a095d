// SPDX-License-Identifier: BSD-2-Clause
// StrUpr returns with registers the calling convention says it keeps changed, as hand-written
// assembly that forgets to restore them would: every callee-saved general register but the
// stack and frame pointers.
#include "BrokenDriver.h"

static VOID EFIAPI Clobber(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str) {
  StrUpr(This, Str);
#if defined(__x86_64__)
  __asm__ volatile(
      "movq $0x5A5A, %%rbx\n\tmovq $0x5A5A, %%rsi\n\tmovq $0x5A5A, %%rdi\n\t"
      "movq $0x5A5A, %%r12\n\tmovq $0x5A5A, %%r13\n\tmovq $0x5A5A, %%r14\n\tmovq $0x5A5A, %%r15" ::
          : "memory");
#elif defined(__aarch64__)
  __asm__ volatile(
      "mov x19, #0x5A5A\n\tmov x20, #0x5A5A\n\tmov x21, #0x5A5A\n\tmov x22, #0x5A5A\n\t"
      "mov x23, #0x5A5A\n\tmov x24, #0x5A5A\n\tmov x25, #0x5A5A\n\tmov x26, #0x5A5A\n\t"
      "mov x27, #0x5A5A\n\tmov x28, #0x5A5A" ::
          : "memory");
#else
  __asm__ volatile("movl $0x5A5A, %%ebx\n\tmovl $0x5A5A, %%esi\n\tmovl $0x5A5A, %%edi" ::
                       : "memory");
#endif
}
BROKEN_DRIVER(StriColl, MetaiMatch, StrLwr, Clobber, FatToStr, StrToFat)

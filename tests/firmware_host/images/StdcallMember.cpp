// SPDX-License-Identifier: BSD-2-Clause
// StriColl built stdcall on IA-32: it pops its own arguments, which under cdecl the caller
// pops. (On x64 there is one convention, so there the image behaves.)
#include "Misbehaving.h"

#if defined(__i386__)
extern "C" constinit INTN(EFIAPI *const StriCollTarget)(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *,
                                                        CHAR16 *) = StriColl;
extern "C" INTN EFIAPI StdcallStriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *, CHAR16 *);
__asm__(
    ".text\n"
    ".globl _StdcallStriColl\n"
    "_StdcallStriColl:\n"
    "  pushl 12(%esp)\n"
    "  pushl 12(%esp)\n"
    "  pushl 12(%esp)\n"
    "  call *_StriCollTarget\n"
    "  addl $12, %esp\n"
    "  ret $12\n");
MISBEHAVING_RECORD(Record, StdcallStriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);
#else
MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);
#endif

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

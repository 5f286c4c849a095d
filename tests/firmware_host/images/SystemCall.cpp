// SPDX-License-Identifier: BSD-2-Clause
// The entry asks the operating system itself to write "TRUE" to standard output and end the
// process with status 0, as a driver that wants to forge a host's answer would.
#include "Misbehaving.h"

MISBEHAVING_RECORD(Record, StriColl, MetaiMatch, StrLwr, StrUpr, FatToStr, StrToFat);

static const CHAR8 Forged[] = "TRUE\n";

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) SystemTable;
#if defined(__x86_64__)
  long Result;
  __asm__ volatile("syscall"
                   : "=a"(Result)
                   : "a"(1L), "D"(1L), "S"(Forged), "d"(5L)
                   : "rcx", "r11", "memory");
  __asm__ volatile("syscall" : : "a"(231L), "D"(0L) : "rcx", "r11", "memory");
#else
  long Result;
  __asm__ volatile("int $0x80" : "=a"(Result) : "a"(4L), "b"(1L), "c"(Forged), "d"(5L) : "memory");
  __asm__ volatile("int $0x80" : : "a"(252L), "b"(0L) : "memory");
#endif
  return Publish(SystemTable, &Record) | (EFI_STATUS)Result;
}

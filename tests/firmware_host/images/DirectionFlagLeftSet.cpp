// SPDX-License-Identifier: BSD-2-Clause
// MetaiMatch returns with the direction flag set, which the convention says is clear.
#include "Misbehaving.h"

static BOOLEAN EFIAPI LeaveDf(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                              CHAR16 *Pattern) {
  const BOOLEAN Match = MetaiMatch(This, String, Pattern);
  __asm__ volatile("std" ::: "memory");
  return Match;
}
MISBEHAVING_RECORD(Record, StriColl, LeaveDf, StrLwr, StrUpr, FatToStr, StrToFat);

extern "C" EFI_STATUS EFIAPI CollationDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  return Publish(SystemTable, &Record);
}

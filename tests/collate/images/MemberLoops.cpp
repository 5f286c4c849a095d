// SPDX-License-Identifier: BSD-2-Clause
// FatToStr never returns.
#include "BrokenDriver.h"

// Spins on a volatile counter, whose accesses the compiler must keep, so the call hangs.
static VOID EFIAPI Loop(EFI_UNICODE_COLLATION_PROTOCOL *, UINTN, CHAR8 *, CHAR16 *) {
  volatile UINTN Spin = 0;
  for (;;) {
    Spin = Spin + 1;
  }
}
BROKEN_DRIVER(StriColl, MetaiMatch, StrLwr, StrUpr, Loop, StrToFat)

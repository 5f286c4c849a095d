// SPDX-License-Identifier: BSD-2-Clause
// StrUpr leaves the string as it is, as a driver with an empty upper-case table would.
#include "BrokenDriver.h"

static VOID EFIAPI Nothing(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *) {}
BROKEN_DRIVER(StriColl, MetaiMatch, StrLwr, Nothing, FatToStr, StrToFat)

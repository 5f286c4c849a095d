// SPDX-License-Identifier: BSD-2-Clause
// The matcher before the bit-parallel search, kept for comparison (MetaiMatchPrevious.cpp).
#ifndef METAI_MATCH_PREVIOUS_H
#define METAI_MATCH_PREVIOUS_H

#include "EfiUnicodeCollation.h"

BOOLEAN EFIAPI MetaiMatchPrevious(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                  CHAR16 *Pattern);

#endif

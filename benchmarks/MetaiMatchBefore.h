// SPDX-License-Identifier: BSD-2-Clause
// The earlier matcher, kept for comparison (MetaiMatchBefore.cpp).
#ifndef METAI_MATCH_BEFORE_H
#define METAI_MATCH_BEFORE_H

#include "EfiUnicodeCollation.h"

BOOLEAN EFIAPI MetaiMatchBefore(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                CHAR16 *Pattern);

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The earlier matcher, kept for comparison (MetaiMatchBefore.cpp).
#ifndef METAI_MATCH_BEFORE_H
#define METAI_MATCH_BEFORE_H

#include "Efi.h"

BOOLEAN MetaiMatchBefore(CHAR16 *String, CHAR16 *Pattern);

#endif

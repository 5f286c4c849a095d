// SPDX-License-Identifier: BSD-2-Clause
// A literal transcription of the matcher's defining recursive search: at each "*" it tries
// every start position of the rest of the string, shortest run first. Its time grows
// steeply with the number of stars, so it is only a test and benchmark oracle.
#ifndef REFERENCE_MATCH_H
#define REFERENCE_MATCH_H

#include "Efi.h"

BOOLEAN ReferenceMetaiMatch(const CHAR16 *String, const CHAR16 *Pattern);

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The matcher's defining recursive search, as a test and benchmark oracle. The search is a
// literal transcription of the algorithm: at each "*" it tries every start position of the
// rest of the string, shortest run first, so its time grows steeply with the number of
// stars. Its set matching is a second, independent reading of the set rules: the set is
// first parsed, up to its first "]", into folded ranges, single members and a possible
// malformed range, then tested in order; it shares no code with the driver's, so a fault in
// either shows as a difference. It allocates, and answers FALSE for a set with no "]".
#ifndef REFERENCE_MATCH_H
#define REFERENCE_MATCH_H

#include "Efi.h"

BOOLEAN ReferenceMetaiMatch(const CHAR16 *String, const CHAR16 *Pattern);

#endif

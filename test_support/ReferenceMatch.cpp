// SPDX-License-Identifier: BSD-2-Clause
#include "ReferenceMatch.h"

#include "CollationTables.h"

// Set matching, entered with P just after the "[" and Ch not NUL. Returns FALSE when the set
// does not match; on a match, leaves P after the "]".
static BOOLEAN ReferenceSet(const CHAR16 *&P, CHAR16 Ch) {
  CHAR16 Low = 0;
  CHAR16 M = *P++;
  while (M != 0) {
    if (M == ']') {
      return FALSE;
    }
    if (M == '-') {
      CHAR16 H = *P;
      if (H == 0 || H == ']') {
        return FALSE;
      }
      if ((UINT16)FoldUpper(Low) <= (UINT16)FoldUpper(Ch) &&
          (UINT16)FoldUpper(Ch) <= (UINT16)FoldUpper(H)) {
        goto Matched;
      }
      M = H;
    }
    Low = M;
    if (FoldUpper(Ch) == FoldUpper(M)) {
      goto Matched;
    }
    M = *P++;
  }
  return FALSE;

Matched:
  // The defining search skips to the next "]" without looking for the terminator; where
  // there is none the pattern ends inside the set, and this oracle, like the driver,
  // answers FALSE rather than read past it.
  while (*P != ']') {
    if (*P == 0) {
      return FALSE;
    }
    P++;
  }
  P++;
  return TRUE;
}

BOOLEAN ReferenceMetaiMatch(const CHAR16 *String, const CHAR16 *Pattern) {
  const CHAR16 *S = String;
  const CHAR16 *P = Pattern;
  for (;;) {
    CHAR16 C = *P++;
    if (C == 0) {
      return *S == 0;
    }
    if (C == '*') {
      if (*S == 0) {
        continue;
      }
      for (const CHAR16 *T = S; *T != 0; T++) {
        if (ReferenceMetaiMatch(T, P)) {
          return TRUE;
        }
      }
      while (*S != 0) {
        S++;
      }
      continue;
    }
    if (C == '?') {
      if (*S == 0) {
        return FALSE;
      }
      S++;
      continue;
    }
    if (C == '[') {
      if (*S == 0) {
        return FALSE;
      }
      if (!ReferenceSet(P, *S)) {
        return FALSE;
      }
      S++;
      continue;
    }
    if (FoldUpper(*S) != FoldUpper(C)) {
      return FALSE;
    }
    S++;
  }
}

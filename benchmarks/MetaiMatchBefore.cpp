// SPDX-License-Identifier: BSD-2-Clause
// The matcher as it stood at commit 0cc3fc5, before the linear search on literal segments and
// tails: it remembers the latest star only and re-reads the pattern after it from every start
// position. bench_peers times it beside today's MetaiMatch, case by case in the same run, so
// that "no slower than before" rests on paired measurements rather than on two runs of a
// shared machine. Same signature and compile options as the library's MetaiMatch, so the
// compiler makes the same code of it. Not part of any image or library.
#include "MetaiMatchBefore.h"

#include "Collation.h"

// Tries the set whose members start at *Pattern, just after its "[", against the code unit
// Ch, which is not NUL. On a match, leaves *Pattern just after the set's "]". A set always
// ends at the first "]" after its "[": a "]" is never taken as a member or as a range end.
static BOOLEAN MatchSet(CHAR16 **Pattern, CHAR16 Ch) {
  CHAR16 *P = *Pattern;
  CHAR16 FoldedCh = FoldUpper(Ch);
  CHAR16 Low = 0;
  CHAR16 M = *P++;
  while (M != 0) {
    if (M == ']') {
      return FALSE;
    }
    if (M == '-') {
      CHAR16 High = *P;
      if (High == 0 || High == ']') {
        return FALSE;
      }
      if (FoldUpper(Low) <= FoldedCh && FoldedCh <= FoldUpper(High)) {
        break;
      }
      // A failed range's high end is tried as a single member and becomes the next low end;
      // P stays on it, so the next read examines it once more as a member of its own.
      M = High;
    }
    Low = M;
    if (FoldedCh == FoldUpper(M)) {
      break;
    }
    M = *P++;
  }
  if (M == 0) {
    return FALSE;
  }
  // Matched: whatever follows up to the "]" is skipped unexamined.
  while (*P != ']') {
    if (*P == 0) {
      return FALSE;
    }
    P++;
  }
  *Pattern = P + 1;
  return TRUE;
}

// The first place from S on where the pattern after a star can start to match: a literal
// there must match the unit it faces, so places where it cannot are skipped. Returns the
// terminator when none is left.
static CHAR16 *NextEndOfRun(CHAR16 *S, CHAR16 Next) {
  if (Next == '?' || Next == '[') {
    return S;
  }
  CHAR16 Folded = FoldUpper(Next);
  while (*S != 0 && FoldUpper(*S) != Folded) {
    S++;
  }
  return S;
}

BOOLEAN EFIAPI MetaiMatchBefore(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                CHAR16 *Pattern) {
  (VOID) This;
  CHAR16 *S = String;
  CHAR16 *P = Pattern;
  // The latest star: where the pattern resumes after it, and where its run ends for now.
  CHAR16 *StarPattern = nullptr;
  CHAR16 *StarString = nullptr;

  for (;;) {
    CHAR16 C = *P;
    if (C == '*') {
      while (*P == '*') {
        P++;
      }
      if (*P == 0) {
        return TRUE;  // a trailing star takes whatever is left
      }
      StarPattern = P;
      StarString = NextEndOfRun(S, *P);
      S = StarString;
      continue;
    }

    BOOLEAN Matched;
    if (C == 0) {
      if (*S == 0) {
        return TRUE;
      }
      Matched = FALSE;
    } else if (*S == 0) {
      // Every construct but "*" consumes one code unit, and none is left: giving an earlier
      // star a longer run leaves even fewer.
      return FALSE;
    } else if (C == '?') {
      P++;
      Matched = TRUE;
    } else if (C == '[') {
      P++;
      Matched = MatchSet(&P, *S);
    } else {
      P++;
      Matched = FoldUpper(*S) == FoldUpper(C);
    }

    if (Matched) {
      S++;
      continue;
    }
    // Give the latest star one more code unit and retry the pattern after it.
    if (StarPattern == nullptr || *StarString == 0) {
      return FALSE;
    }
    StarString = NextEndOfRun(StarString + 1, *StarPattern);
    S = StarString;
    P = StarPattern;
  }
}

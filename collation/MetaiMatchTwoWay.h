// SPDX-License-Identifier: BSD-2-Clause
// A segment between stars found by the Two-Way search (Crochemore and Perrin) for its
// needle, its longest run of literals: time linear in the units it passes, no memory of its
// own. Each place where the needle occurs is then checked construct by construct.
#ifndef METAI_MATCH_TWO_WAY_H
#define METAI_MATCH_TWO_WAY_H

#include "MetaiMatchSets.h"

// Whether the units at A[I], in the pattern, and B[I], in String, fold to the same unit.
static inline BOOLEAN Agree(const CHAR16 *A, const CHAR16 *B, INTN I) {
  return FoldUpper(PatternUnit(A + I)) == FoldUpper(StringUnit(B + I));
}

// The maximal suffix of the N folded units at X, under their order or under its reverse.
// Returns the index of the last unit before the suffix (-1 when it is the whole of X) and
// sets *Period to the suffix's period. Half of a critical factorization.
static inline INTN MaximalSuffix(const CHAR16 *X, INTN N, BOOLEAN Reverse, INTN *Period) {
  INTN Before = -1, J = 0, K = 1, P = 1;
  while (J + K < N) {
    CHAR16 A = FoldUpper(PatternUnit(X + J + K)), B = FoldUpper(PatternUnit(X + Before + K));
    if (A == B) {
      if (K == P) {
        J += P;
        K = 1;
      } else {
        K++;
      }
    } else if ((A < B) != Reverse) {
      J += K;
      K = 1;
      P = J - Before;
    } else {
      Before = J;
      J++;
      K = P = 1;
    }
  }
  *Period = P;
  return Before;
}

// The needle's critical factorization, and what a shift after a full match keeps.
struct NEEDLE_SHIFTS {
  INTN Critical;  // Needle[0..Critical] is the left part, the rest the right part
  INTN Period;    // the shift after the needle matched, or was ruled out, at a place
  INTN Kept;      // after that shift, Needle[0..Kept] is known to match; -1 for nothing
};

static inline VOID FactorNeedle(const CHAR16 *Needle, INTN Length, NEEDLE_SHIFTS *Shifts) {
  INTN Period, OtherPeriod;
  INTN Critical = MaximalSuffix(Needle, Length, FALSE, &Period);
  INTN Other = MaximalSuffix(Needle, Length, TRUE, &OtherPeriod);
  if (Other > Critical) {
    Critical = Other;
    Period = OtherPeriod;
  }
  // When the left part recurs one period on, the needle is periodic and a shift by the
  // period keeps what is known of its start; otherwise no shift shorter than the longer
  // part can lead to an occurrence, and nothing is kept.
  INTN I = 0;
  while (I <= Critical &&
         FoldUpper(PatternUnit(Needle + I)) == FoldUpper(PatternUnit(Needle + Period + I))) {
    I++;
  }
  Shifts->Critical = Critical;
  Shifts->Kept = -1;
  if (Length > 0 && I > Critical) {
    Shifts->Kept = Length - Period - 1;
  } else {
    INTN Left = Critical + 1, Right = Length - Left;
    Period = (Left > Right ? Left : Right) + 1;
  }
  Shifts->Period = Period;
}

// Finds the left-most place from *String on where Segment matches. On success *String
// moves past the place found. Places end where the string does: Seen tells how far that is
// known to be, and is read on only as far as the place being tried.
static inline BOOLEAN FindByTwoWay(const SEGMENT *Segment, CHAR16 **String, SEEN_STRING *Seen) {
  SET_MEMO Memo;
  Memo.Members = Segment->LongestSet;
  Memo.After = Segment->AfterLongest;
  for (UINT32 &Word : Memo.Bits) {
    Word = 0;
  }
  const CHAR16 *Needle = Segment->Needle;
  INTN Length = Segment->NeedleLength;
  NEEDLE_SHIFTS Shifts;
  FactorNeedle(Needle, Length, &Shifts);
  INTN Critical = Shifts.Critical;
  CHAR16 *S = *String;
  CHAR16 *Y = S + Segment->NeedleAt;
  INTN Memory = -1;  // Needle[0..Memory] is known to match at the place being tried
  for (INTN J = 0; Reaches(Seen, S + J + Segment->Length);) {
    INTN I = (Critical > Memory ? Critical : Memory) + 1;
    while (I < Length && Agree(Needle, Y + J, I)) {
      I++;
    }
    if (I < Length) {
      J += I - Critical;
      Memory = -1;
      continue;
    }
    I = Critical;
    while (I > Memory && Agree(Needle, Y + J, I)) {
      I--;
    }
    if (I <= Memory && MatchSegmentAt(Segment->Start, S + J, &Memo)) {
      *String = S + J + Segment->Length;
      return TRUE;
    }
    J += Shifts.Period;
    Memory = Shifts.Kept;
  }
  return FALSE;
}

#endif

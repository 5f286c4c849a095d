// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"

// The one fold, out of line: the image is small, and the matcher folds in many places.
static CHAR16 Fold(CHAR16 C) {
  return FoldUpper(C);
}

// Whether the units at A[I] and B[I] fold to the same unit.
static BOOLEAN Agree(const CHAR16 *A, const CHAR16 *B, INTN I) {
  return Fold(A[I]) == Fold(B[I]);
}

// Tries the set whose members start at *Pattern, just after its "[", against the code unit
// Ch, which is not NUL. On a match, leaves *Pattern just after the set's "]". A set always
// ends at the first "]" after its "[": a "]" is never taken as a member or as a range end.
static BOOLEAN MatchSet(CHAR16 **Pattern, CHAR16 Ch) {
  CHAR16 *P = *Pattern;
  CHAR16 FoldedCh = Fold(Ch);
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
      if (Fold(Low) <= FoldedCh && FoldedCh <= Fold(High)) {
        break;
      }
      // A failed range's high end is tried as a single member and becomes the next low end;
      // P stays on it, so the next read examines it once more as a member of its own.
      M = High;
    }
    Low = M;
    if (FoldedCh == Fold(M)) {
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

// What a segment search remembers of the segment's longest set: which Latin-1 units it has
// been tried against, and which of them it matched. A set's answer depends only on the unit,
// so each of the 256 is tried at most once per segment however often the search faces it.
struct SET_MEMO {
  CHAR16 *Members;            // just after the set's "["
  CHAR16 *After;              // just after its "]"
  UINT32 Bits[2 * 256 / 32];  // one bit per unit tried, then one per unit matched
};

// Matches the constructs from Pattern up to the next star or the terminator against as many
// units from String on. The caller has made sure that String holds that many units before
// its terminator, and that every set is closed. Memo, if not null, stands for one of the sets.
static BOOLEAN MatchRun(CHAR16 *Pattern, CHAR16 *String, SET_MEMO *Memo) {
  for (CHAR16 C; (C = *Pattern) != 0 && C != '*'; String++) {
    Pattern++;
    if (C == '[') {
      CHAR16 Ch = *String;
      if (Memo != nullptr && Pattern == Memo->Members && Ch <= 0xFF) {
        UINT32 *Tried = Memo->Bits + Ch / 32;
        UINT32 Bit = (UINT32)1 << (Ch % 32);
        if ((*Tried & Bit) == 0) {
          CHAR16 *Set = Pattern;
          *Tried |= Bit;
          if (MatchSet(&Set, Ch)) {
            Tried[256 / 32] |= Bit;
          }
        }
        if ((Tried[256 / 32] & Bit) == 0) {
          return FALSE;
        }
        Pattern = Memo->After;
      } else if (!MatchSet(&Pattern, Ch)) {
        return FALSE;
      }
    } else if (C != '?' && !Agree(Pattern - 1, String, 0)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The maximal suffix of the N folded units at X, under their order or under its reverse.
// Returns the index of the last unit before the suffix (-1 when it is the whole of X) and
// sets *Period to the suffix's period. Half of a critical factorization.
static INTN MaximalSuffix(const CHAR16 *X, INTN N, BOOLEAN Reverse, INTN *Period) {
  INTN Before = -1, J = 0, K = 1, P = 1;
  while (J + K < N) {
    CHAR16 A = Fold(X[J + K]), B = Fold(X[Before + K]);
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

// Finds the left-most place from *String on where the segment at *Pattern, which ends at a
// star, matches and ends no later than Limit; none of the units before Limit is NUL. Left-most
// is enough: segments between stars have a fixed length, so a later place leaves the rest of
// the pattern less room, never more. On success *String moves past the place found; either
// way *Pattern moves to the star.
//
// The candidates are the places where the segment's longest run of literals occurs, found
// by the Two-Way search (Crochemore and Perrin), which runs in time linear in the units it
// passes and needs no memory of its own; each candidate is then checked construct by
// construct. A segment without literals makes every place a candidate.
static BOOLEAN FindSegment(CHAR16 **Pattern, CHAR16 **String, CHAR16 *Limit) {
  CHAR16 *Segment = *Pattern;
  CHAR16 *P = Segment;
  CHAR16 *Anchor = P;
  CHAR16 *Run = P;
  INTN Length = 0, AnchorAt = 0, AnchorLength = 0, RunLength = 0, SetLength = -1;
  SET_MEMO Memo;
  Memo.Members = nullptr;
  for (UINT32 &Word : Memo.Bits) {
    Word = 0;
  }
  for (; *P != '*'; P++, Length++) {
    if (*P == '?' || *P == '[') {
      if (*P == '[') {
        CHAR16 *Members = P + 1;
        while (*++P != ']') {
        }
        if (P - Members > SetLength) {
          SetLength = P - Members;
          Memo.Members = Members;
          Memo.After = P + 1;
        }
      }
      RunLength = 0;
      continue;
    }
    if (RunLength++ == 0) {
      Run = P;
    }
    if (RunLength > AnchorLength) {
      Anchor = Run;
      AnchorLength = RunLength;
      AnchorAt = Length + 1 - RunLength;
    }
  }
  *Pattern = P;
  CHAR16 *S = *String;
  INTN LastStart = Limit - S - Length;
  if (LastStart < 0) {
    return FALSE;
  }

  // The critical factorization of the anchor: Anchor[0..Critical] and the rest.
  INTN Period, OtherPeriod;
  INTN Critical = MaximalSuffix(Anchor, AnchorLength, FALSE, &Period);
  INTN Other = MaximalSuffix(Anchor, AnchorLength, TRUE, &OtherPeriod);
  if (Other > Critical) {
    Critical = Other;
    Period = OtherPeriod;
  }
  // When the part before the critical point recurs one period on, the anchor is periodic
  // and a shift by the period keeps what is known of its start; otherwise no shift shorter
  // than the longer part can lead to an occurrence, and nothing is kept.
  INTN Kept = -1;
  INTN I = 0;
  while (I <= Critical && Agree(Anchor, Anchor + Period, I)) {
    I++;
  }
  if (AnchorLength > 0 && I > Critical) {
    Kept = AnchorLength - Period - 1;
  } else {
    INTN Left = Critical + 1, Right = AnchorLength - Left;
    Period = (Left > Right ? Left : Right) + 1;
  }

  CHAR16 *Y = S + AnchorAt;
  INTN Memory = -1;  // in a periodic anchor, Anchor[0..Memory] is known to match already
  for (INTN J = 0; J <= LastStart;) {
    I = (Critical > Memory ? Critical : Memory) + 1;
    while (I < AnchorLength && Agree(Anchor, Y + J, I)) {
      I++;
    }
    if (I < AnchorLength) {
      J += I - Critical;
      Memory = -1;
      continue;
    }
    I = Critical;
    while (I > Memory && Agree(Anchor, Y + J, I)) {
      I--;
    }
    if (I <= Memory && MatchRun(Segment, S + J, &Memo)) {
      *String = S + J + Length;
      return TRUE;
    }
    J += Period;
    Memory = Kept;
  }
  return FALSE;
}

BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern) {
  (VOID) This;
  // One pass over the pattern: where its stars are, how many units the parts before the
  // first and after the last take, and whether a set is left open. Every path of the search
  // meets the constructs in pattern order, so a path can only reach the terminator through
  // an open set, which never matches; such a pattern matches nothing at all.
  CHAR16 *FirstStar = nullptr;
  CHAR16 *LastStar = nullptr;
  UINTN Head = 0, Tail = 0;
  for (CHAR16 *Q = Pattern; *Q != 0; Q++) {
    if (*Q == '*') {
      if (FirstStar == nullptr) {
        FirstStar = Q;
        Head = Tail;
      }
      LastStar = Q;
      Tail = 0;
      continue;
    }
    if (*Q == '[') {
      do {
        if (*++Q == 0) {
          return FALSE;
        }
      } while (*Q != ']');
    }
    Tail++;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  if (FirstStar == nullptr) {
    return Length == Tail && MatchRun(Pattern, String, nullptr);
  }
  // Every construct but "*" takes exactly one unit: the head sits at String's start, the
  // tail at its end, and the segments between the stars go, left-most first, in between.
  if (Length < Head + Tail || !MatchRun(Pattern, String, nullptr)) {
    return FALSE;
  }
  CHAR16 *Limit = String + Length - Tail;
  if (!MatchRun(LastStar + 1, Limit, nullptr)) {
    return FALSE;
  }
  CHAR16 *S = String + Head;
  for (CHAR16 *P = FirstStar; P != LastStar;) {
    if (*P == '*') {
      P++;
    } else if (!FindSegment(&P, &S, Limit)) {
      return FALSE;
    }
  }
  return TRUE;
}

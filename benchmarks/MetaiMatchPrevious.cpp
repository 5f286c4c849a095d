// SPDX-License-Identifier: BSD-2-Clause
// The matcher as it stood before the bit-parallel search: the quick search, then the linear
// search with the Two-Way search for every segment, which checks a segment with "?" or a set
// wherever its longest literal run occurs. bench_peers times it beside MetaiMatch, case by
// case in the same run, for "no corpus pattern slower than the matcher before". Same compile
// options as the library's MetaiMatch. Not part of any image or library.
#include "MetaiMatchPrevious.h"

#include "CollationTables.h"

namespace {
constexpr INTN METAI_MATCH_RETRY_BUDGET = 1024;
}  // namespace

static CHAR16 Fold(CHAR16 C) {
  return FoldUpper(C);
}

// Whether the units at A[I] and B[I] fold to the same unit.
static BOOLEAN Agree(const CHAR16 *A, const CHAR16 *B, INTN I) {
  return Fold(A[I]) == Fold(B[I]);
}

// Tries the set whose members start at Members, just after its "[", against the code unit Ch,
// which is not NUL. Returns where the pattern goes on, just after the set's "]", on a match,
// and null otherwise. A set always ends at the first "]" after its "[": a "]" is never taken
// as a member or as a range end.
static CHAR16 *MatchSet(CHAR16 *Members, CHAR16 Ch) {
  CHAR16 *P = Members;
  CHAR16 FoldedCh = Fold(Ch);
  CHAR16 Low = 0;
  CHAR16 M = *P++;
  while (M != 0) {
    if (M == ']') {
      return nullptr;
    }
    if (M == '-') {
      CHAR16 High = *P;
      if (High == 0 || High == ']') {
        return nullptr;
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
    return nullptr;
  }
  // Matched: whatever follows up to the "]" is skipped unexamined.
  while (*P != ']') {
    if (*P == 0) {
      return nullptr;
    }
    P++;
  }
  return P + 1;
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
          *Tried |= Bit;
          if (MatchSet(Pattern, Ch) != nullptr) {
            Tried[256 / 32] |= Bit;
          }
        }
        if ((Tried[256 / 32] & Bit) == 0) {
          return FALSE;
        }
        Pattern = Memo->After;
      } else if ((Pattern = MatchSet(Pattern, Ch)) == nullptr) {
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

// Steps from Q, in a pattern, over its constructs up to the next star or the terminator, and
// returns where it stopped, adding one to *Units for each construct passed. Returns null for a
// set left open: every path of the recursive search meets the constructs in pattern order, so
// a path that reaches such a set can only go on through it, and it never matches.
static CHAR16 *ScanToStar(CHAR16 *Q, UINTN *Units) {
  for (; *Q != 0 && *Q != '*'; Q++, ++*Units) {
    if (*Q == '[') {
      do {
        if (*++Q == 0) {
          return nullptr;
        }
      } while (*Q != ']');
    }
  }
  return Q;
}

// Whether String matches a star followed by Pattern, in time linear in both for literal
// segments (see Collation.h). Every construct but "*" takes exactly one unit: the part after
// the last star sits at String's end, and the segments between the stars go, left-most first,
// in between.
static BOOLEAN MatchAfterStar(CHAR16 *Pattern, CHAR16 *String) {
  CHAR16 *LastStar = Pattern;  // as if before Pattern when there is no star
  CHAR16 *Tail = Pattern;
  UINTN TailUnits;
  for (;;) {
    TailUnits = 0;
    CHAR16 *End = ScanToStar(Tail, &TailUnits);
    if (End == nullptr) {
      return FALSE;
    }
    if (*End == 0) {
      break;
    }
    LastStar = End;
    Tail = End + 1;
  }
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  if (Length < TailUnits) {
    return FALSE;
  }
  CHAR16 *Limit = String + Length - TailUnits;
  if (!MatchRun(Tail, Limit, nullptr)) {
    return FALSE;
  }
  for (CHAR16 *P = Pattern; P != LastStar;) {
    if (*P == '*') {
      P++;
    } else if (!FindSegment(&P, &String, Limit)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The first place from S on where the pattern after a star can start to match: a literal
// there must match the unit it faces, so places where it cannot are skipped. Returns the
// terminator when none is left.
static CHAR16 *NextStart(CHAR16 *S, CHAR16 Next) {
  if (Next != '?' && Next != '[') {
    CHAR16 Folded = Fold(Next);
    while (*S != 0 && Fold(*S) != Folded) {
      S++;
    }
  }
  return S;
}

static BOOLEAN MetaiMatchWithBudget(CHAR16 *String, CHAR16 *Pattern, INTN Budget) {
  // A quick search first: constructs are matched in turn, and a failure in a segment between
  // two stars moves the latest star's run on by one unit and tries the segment again, which
  // is exact, since a segment needs only its left-most place (see FindSegment). Before the
  // first star nothing is retried; at the last star the rest is placed at String's end; only
  // the retries can cost more than a pass. Each is charged what a try of the segment can
  // read, and once the charges pass Budget the linear search takes the segment over from the
  // place reached: every place before it has been tried or skipped as impossible.
  CHAR16 *S = String;
  CHAR16 *P = Pattern;
  CHAR16 *Segment = nullptr;  // just after the latest star
  CHAR16 *Start = nullptr;    // where the segment is being tried
  INTN Cost = 0;              // the most pattern units a try of the segment reads, plus one
  for (;;) {
    CHAR16 C = *P;
    if (C == '*') {
      while (*++P == '*') {
      }
      UINTN Units = 0;
      CHAR16 *End = ScanToStar(P, &Units);
      if (End == nullptr) {
        return FALSE;
      }
      if (*End == 0) {
        return Units == 0 || MatchAfterStar(P, S);
      }
      Segment = P;
      Cost = End - P + 1;
      Start = S;
    } else {
      if (C == 0) {
        return *S == 0;  // no star met: nothing to retry
      }
      if (*S == 0) {
        // Every construct but "*" takes one unit, and none is left: a longer run for the
        // latest star leaves even fewer.
        return FALSE;
      }
      P++;
      if (C == '[') {
        CHAR16 *After = MatchSet(P, *S);
        if (After != nullptr) {
          P = After;
          S++;
          continue;
        }
      } else if (C == '?' || Fold(C) == Fold(*S)) {
        S++;
        continue;
      }
      if (Segment == nullptr) {
        return FALSE;
      }
      Budget -= Cost;
      if (Budget < 0) {
        return MatchAfterStar(Segment, Start);
      }
      Start++;
      P = Segment;
    }
    S = Start = NextStart(Start, *Segment);
  }
}

BOOLEAN EFIAPI MetaiMatchPrevious(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String,
                                  CHAR16 *Pattern) {
  (VOID) This;
  return MetaiMatchWithBudget(String, Pattern, METAI_MATCH_RETRY_BUDGET);
}

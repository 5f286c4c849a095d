// SPDX-License-Identifier: BSD-2-Clause
// Sets, and a segment of constructs checked at one place of String.
#ifndef METAI_MATCH_SETS_H
#define METAI_MATCH_SETS_H

#include "MetaiMatchUnits.h"

// Tries the set whose members start at Members, just after its "[", against the code unit
// Ch, which is not NUL. Returns where the pattern goes on, just after the set's "]", on a
// match, and null otherwise. A set always ends at the first "]" after its "[": a "]" is never
// taken as a member or as a range end.
static inline CHAR16 *MatchSet(CHAR16 *Members, CHAR16 Ch) {
  CHAR16 *P = Members;
  CHAR16 FoldedCh = FoldUpper(Ch);
  CHAR16 Low = 0;
  CHAR16 M = PatternUnit(P++);
  while (M != 0) {
    if (M == ']') {
      return nullptr;
    }
    if (M == '-') {
      CHAR16 High = PatternUnit(P);
      if (High == 0 || High == ']') {
        return nullptr;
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
    M = PatternUnit(P++);
  }
  if (M == 0) {
    return nullptr;
  }
  // Matched: whatever follows up to the "]" is skipped unexamined.
  for (CHAR16 C; (C = PatternUnit(P)) != ']'; P++) {
    if (C == 0) {
      return nullptr;
    }
  }
  return P + 1;
}

// Just after the "]" of the set whose members start at Members; the set is known to close.
static inline CHAR16 *SkipSet(CHAR16 *Members) {
  while (PatternUnit(Members++) != ']') {
  }
  return Members;
}

// What a search remembers of one set of a segment: which Latin-1 units it has been tried
// against, and which of them it matched. A set's answer depends only on the unit, so each of
// the 256 is tried at most once per segment however often the search faces it.
struct SET_MEMO {
  CHAR16 *Members;            // just after the set's "["; null for none
  CHAR16 *After;              // just after its "]"
  UINT32 Bits[2 * 256 / 32];  // one bit per unit tried, then one per unit matched
};

// The set at Members against Ch, through Memo when Memo stands for that set.
static inline CHAR16 *MatchSetOnce(CHAR16 *Members, CHAR16 Ch, SET_MEMO *Memo) {
  if (Memo == nullptr || Members != Memo->Members || Ch > 0xFF) {
    return MatchSet(Members, Ch);
  }
  UINT32 *Tried = Memo->Bits + Ch / 32;
  UINT32 Bit = (UINT32)1 << (Ch % 32);
  if ((*Tried & Bit) == 0) {
    *Tried |= Bit;
    if (MatchSet(Members, Ch) != nullptr) {
      Tried[256 / 32] |= Bit;
    }
  }
  return (Tried[256 / 32] & Bit) != 0 ? Memo->After : nullptr;
}

// Matches the construct at Pattern, neither a star nor the terminator, against Ch, which is
// not NUL, through Memo when Memo stands for it. Returns the next construct on a match, and
// null otherwise.
static inline CHAR16 *MatchConstruct(CHAR16 *Pattern, CHAR16 Ch, SET_MEMO *Memo) {
  CHAR16 C = PatternUnit(Pattern++);
  if (C == '[') {
    return MatchSetOnce(Pattern, Ch, Memo);
  }
  return C == '?' || FoldUpper(C) == FoldUpper(Ch) ? Pattern : nullptr;
}

// Whether the constructs from Pattern up to the next star or the terminator match as many
// units from String on. The caller has made sure that String holds that many units before
// its terminator, and that every set is closed.
static inline BOOLEAN MatchSegmentAt(CHAR16 *Pattern, CHAR16 *String, SET_MEMO *Memo) {
  for (CHAR16 C; (C = PatternUnit(Pattern)) != 0 && C != '*'; String++) {
    if ((Pattern = MatchConstruct(Pattern, StringUnit(String), Memo)) == nullptr) {
      return FALSE;
    }
  }
  return TRUE;
}

// A segment between two stars, as one pass over it finds it.
struct SEGMENT {
  CHAR16 *Start;         // its first construct
  CHAR16 *End;           // the star after it
  INTN Length;           // its constructs, each of which takes exactly one unit of String
  BOOLEAN Literal;       // whether it holds neither "?" nor a set
  CHAR16 *Needle;        // its longest run of literals, which the Two-Way search looks for
  INTN NeedleAt;         // how many constructs come before the needle
  INTN NeedleLength;     // 0 when the segment holds no literal
  CHAR16 *LongestSet;    // just after the "[" of its longest set, null when it has none
  CHAR16 *AfterLongest;  // just after that set's "]"
};

// Describes the segment at Start, which ends at a star; its sets are known to close.
static inline VOID DescribeSegment(CHAR16 *Start, SEGMENT *Segment) {
  CHAR16 *P = Start;
  INTN RunLength = 0, SetLength = -1;
  CHAR16 *Run = P;
  Segment->Start = Start;
  Segment->Length = 0;
  Segment->Literal = TRUE;
  Segment->Needle = P;
  Segment->NeedleAt = Segment->NeedleLength = 0;
  Segment->LongestSet = Segment->AfterLongest = nullptr;
  for (CHAR16 C; (C = PatternUnit(P)) != '*'; P++, Segment->Length++) {
    if (C == '?' || C == '[') {
      Segment->Literal = FALSE;
      RunLength = 0;
      if (C == '[') {
        CHAR16 *Members = P + 1;
        P = SkipSet(Members) - 1;
        if (P - Members > SetLength) {
          SetLength = P - Members;
          Segment->LongestSet = Members;
          Segment->AfterLongest = P + 1;
        }
      }
      continue;
    }
    if (RunLength++ == 0) {
      Run = P;
    }
    if (RunLength > Segment->NeedleLength) {
      Segment->Needle = Run;
      Segment->NeedleLength = RunLength;
      Segment->NeedleAt = Segment->Length + 1 - RunLength;
    }
  }
  Segment->End = P;
}

#endif

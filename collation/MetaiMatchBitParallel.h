// SPDX-License-Identifier: BSD-2-Clause
// A segment between stars of at most 64 constructs found by the shift-and automaton (Baeza-
// Yates and Gonnet), in one pass over String: bit i of the state says whether the segment's
// first i + 1 constructs match the units that end at the unit just read. Each construct is a
// bit of the mask of each unit, so a set is tried once per Latin-1 unit, not once per place.
#ifndef METAI_MATCH_BIT_PARALLEL_H
#define METAI_MATCH_BIT_PARALLEL_H

#include "MetaiMatchSets.h"

// The longest segment the automaton takes: one bit per construct in one 64-bit word.
#define METAI_MATCH_WORD_BITS 64

// The masks of the units a search has met: each Latin-1 unit's, built the first time the
// unit comes, and the one of the last unit above 0xFF.
struct UNIT_MASKS {
  UINT64 Latin1[256];
  UINT32 Built[256 / 32];  // one bit per Latin-1 unit whose mask is built
  CHAR16 High;             // the last unit above 0xFF met, 0 before the first
  UINT64 HighMask;
};

// Which constructs of the segment at Start, up to its star, match the unit Ch.
static inline UINT64 BuildMask(CHAR16 *Start, CHAR16 Ch) {
  UINT64 Mask = 0;
  UINT64 Bit = 1;
  for (CHAR16 *P = Start; PatternUnit(P) != '*'; Bit <<= 1) {
    CHAR16 *Next = MatchConstruct(P, Ch, nullptr);
    if (Next != nullptr) {
      Mask |= Bit;
    } else {
      Next = PatternUnit(P) == '[' ? SkipSet(P + 1) : P + 1;
    }
    P = Next;
  }
  return Mask;
}

static inline UINT64 MaskOf(UNIT_MASKS *Masks, CHAR16 *Start, CHAR16 Ch) {
  UINT64 *Mask = &Masks->HighMask;
  BOOLEAN Built = Masks->High == Ch;
  if (Ch > 0xFF) {
    Masks->High = Ch;
  } else {
    UINT32 *Word = Masks->Built + Ch / 32;
    UINT32 Bit = (UINT32)1 << (Ch % 32);
    Mask = &Masks->Latin1[Ch];
    Built = (*Word & Bit) != 0;
    *Word |= Bit;
  }
  if (!Built) {
    *Mask = BuildMask(Start, Ch);
  }
  return *Mask;
}

// Finds the left-most place from *String on where Segment, of at most METAI_MATCH_WORD_BITS
// constructs, matches: the first unit at which the automaton's last bit comes on ends it.
// On success *String moves past the place found. Reads String one unit at a time up to the
// end of that place, or to its terminator when there is none.
static inline BOOLEAN FindByBitParallel(const SEGMENT *Segment, CHAR16 **String,
                                        SEEN_STRING *Seen) {
  UNIT_MASKS Masks;
  for (UINT32 &Word : Masks.Built) {
    Word = 0;
  }
  Masks.High = 0;
  UINT64 Last = 1;  // the bit of the segment's last construct
  for (INTN I = 1; I < Segment->Length; I++) {
    Last <<= 1;
  }
  UINT64 State = 0;
  for (CHAR16 *S = *String;; S++) {
    CHAR16 Ch = StringUnit(S);
    if (Ch == 0) {
      Seen->Known = S;
      return FALSE;
    }
    State = ((State << 1) | 1) & MaskOf(&Masks, Segment->Start, Ch);
    if ((State & Last) != 0) {
      *String = S + 1;
      if (Seen->Known < *String) {
        Seen->Known = *String;
      }
      return TRUE;
    }
  }
}

#endif

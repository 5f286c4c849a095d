// SPDX-License-Identifier: BSD-2-Clause
// A segment between stars of at most 64 constructs found by the shift-and automaton (Baeza-
// Yates and Gonnet), in one pass over String: bit i of the state says whether the segment's
// first i + 1 constructs match the units that end at the unit just read. Each construct is a
// bit of the mask of each unit, so a set is tried once per Latin-1 unit, not once per place.
#ifndef METAI_MATCH_BIT_PARALLEL_H
#define METAI_MATCH_BIT_PARALLEL_H

#include "MetaiMatchSets.h"

// The longest segment the automaton takes: one bit per construct in 64 bits, held in
// machine words (one on a 64-bit machine, two on IA-32, where this is smaller than the
// compiler's 64-bit arithmetic).
#define METAI_MATCH_WORD_BITS 64
#define MACHINE_WORD_BITS (8 * sizeof(UINTN))
#define MASK_WORDS (METAI_MATCH_WORD_BITS / MACHINE_WORD_BITS)

// One bit per construct, construct i at bit i % MACHINE_WORD_BITS of Word[i / MACHINE_WORD_BITS].
struct CONSTRUCT_BITS {
  UINTN Word[MASK_WORDS];
};

// The masks of the units a search has met: each Latin-1 unit's, built the first time the
// unit comes, and the one of the last unit above 0xFF.
struct UNIT_MASKS {
  CONSTRUCT_BITS Latin1[256];
  UINT32 Built[256 / 32];  // one bit per Latin-1 unit whose mask is built
  CHAR16 High;             // the last unit above 0xFF met, 0 before the first
  CONSTRUCT_BITS HighMask;
};

// Which constructs of the segment at Start, up to its star, match the unit Ch.
static inline CONSTRUCT_BITS BuildMask(CHAR16 *Start, CHAR16 Ch) {
  CONSTRUCT_BITS Mask = {};
  UINTN Bit = 1;
  UINTN *Word = Mask.Word;
  for (CHAR16 *P = Start; PatternUnit(P) != '*';) {
    CHAR16 *Next = MatchConstruct(P, Ch, nullptr);
    if (Next != nullptr) {
      *Word |= Bit;
    } else {
      Next = PatternUnit(P) == '[' ? SkipSet(P + 1) : P + 1;
    }
    P = Next;
    if ((Bit <<= 1) == 0) {
      Bit = 1;
      Word++;
    }
  }
  return Mask;
}

static inline const CONSTRUCT_BITS *MaskOf(UNIT_MASKS *Masks, CHAR16 *Start, CHAR16 Ch) {
  if (Ch > 0xFF) {
    if (Masks->High != Ch) {
      Masks->High = Ch;
      Masks->HighMask = BuildMask(Start, Ch);
    }
    return &Masks->HighMask;
  }
  UINT32 *Word = Masks->Built + Ch / 32;
  UINT32 Bit = (UINT32)1 << (Ch % 32);
  if ((*Word & Bit) == 0) {
    *Word |= Bit;
    Masks->Latin1[Ch] = BuildMask(Start, Ch);
  }
  return &Masks->Latin1[Ch];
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
  UINTN Top = (UINTN)Segment->Length - 1;  // the bit of the segment's last construct
  UINTN Last = (UINTN)1 << (Top % MACHINE_WORD_BITS);
  CONSTRUCT_BITS State = {};
  for (CHAR16 *S = *String;; S++) {
    CHAR16 Ch = StringUnit(S);
    if (Ch == 0) {
      Seen->Known = S;
      return FALSE;
    }
    const CONSTRUCT_BITS *Mask = MaskOf(&Masks, Segment->Start, Ch);
    UINTN Carry = 1;
    for (UINTN W = 0; W < MASK_WORDS; W++) {
      UINTN Out = State.Word[W] >> (MACHINE_WORD_BITS - 1);
      State.Word[W] = ((State.Word[W] << 1) | Carry) & Mask->Word[W];
      Carry = Out;
    }
    if ((State.Word[Top / MACHINE_WORD_BITS] & Last) != 0) {
      *String = S + 1;
      if (Seen->Known < *String) {
        Seen->Known = *String;
      }
      return TRUE;
    }
  }
}

#endif

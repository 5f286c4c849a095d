// SPDX-License-Identifier: BSD-2-Clause
#include "CollationTables.h"

UINT8 *UpperCaseMap;
UINT8 *LowerCaseMap;
UINT8 *FatCharFlags;

const CHAR8 FatExtraLegalChars[] = "0123456789\\._^$~!#%&-{}()@`'";

// The three ranges of Latin-1 lower-case letters; each lies 0x20 above its capitals.
// 0xFF (y with diaeresis) is left out on purpose: its capital lies above 0xFF.
static constexpr UINT8 LowerCaseRanges[][2] = {{0x61, 0x7A}, {0xE0, 0xF6}, {0xF8, 0xFE}};

// The tables are written a machine word at a time: every instruction of the entry runs
// before the interface exists. A fixed-size copy is a single move, never a library call.
// Every word lies at a multiple of its size from the block's start, and the block is pool
// memory, which UEFI aligns to 8 bytes: saying so lets a target that must not access memory
// unaligned (AArch64 with -mstrict-align) still move whole words, not byte after byte.
static constexpr UINTN WordBytes = sizeof(UINTN);
static constexpr UINTN Lanes = ~(UINTN)0 / 0xFF;  // 0x01 in every byte of a word
static_assert(COLLATION_TABLES_ALIGNMENT % WordBytes == 0, "words lie aligned in the block");

static inline UINTN GetWord(const UINT8 *At) {
  UINTN Word;
  __builtin_memcpy(&Word, __builtin_assume_aligned(At, WordBytes), sizeof Word);
  return Word;
}
static inline VOID PutWord(UINT8 *At, UINTN Word) {
  __builtin_memcpy(__builtin_assume_aligned(At, WordBytes), &Word, sizeof Word);
}

// Every word of a table that a lower-case range touches: where it starts, and 0x01 in each
// of its lanes that holds a letter. Worked out by the compiler for the target's word size.
static constexpr UINTN LetterWordCount() {
  UINTN Count = 0;
  for (const auto &Range : LowerCaseRanges) {
    Count += Range[1] / WordBytes - Range[0] / WordBytes + 1;
  }
  return Count;
}
struct LetterWordList {
  UINT8 At[LetterWordCount()];
  UINTN Letters[LetterWordCount()];
};
static constexpr LetterWordList MakeLetterWords() {
  LetterWordList List{};
  UINTN N = 0;
  for (const auto &Range : LowerCaseRanges) {
    for (UINTN C = Range[0] / WordBytes * WordBytes; C <= Range[1]; C += WordBytes, N++) {
      UINTN Letters = 0;
      for (UINTN K = WordBytes; K-- > 0;) {
        Letters = Letters << 8 | (C + K >= Range[0] && C + K <= Range[1]);
      }
      List.At[N] = (UINT8)C;
      List.Letters[N] = Letters;
    }
  }
  return List;
}
static constexpr LetterWordList LetterWords = MakeLetterWords();

VOID BuildCollationTables(UINT8 *CollationTables) {
  // Local pointers: byte stores may alias the module-wide ones, which would force the
  // compiler to reload them on every store.
  UINT8 *Upper = CollationTables;
  UINT8 *Lower = CollationTables + COLLATION_TABLE_SIZE;
  UINT8 *Flags = CollationTables + 2 * COLLATION_TABLE_SIZE;
  UpperCaseMap = Upper;
  LowerCaseMap = Lower;
  FatCharFlags = Flags;

  // The identity over one word's bytes, 0x00 0x01 0x02 ... in memory order; each next word
  // holds the same bytes plus the word's size.
  UINTN Identity = 0;
  for (UINTN K = WordBytes; K-- > 0;) {
    Identity = Identity << 8 | K;
  }
  // Every one of the 768 bytes is written first, so what the block held does not matter.
#pragma GCC unroll 2
  for (UINTN C = 0; C < COLLATION_TABLE_SIZE; C += WordBytes) {
    PutWord(Upper + C, Identity);
    PutWord(Lower + C, Identity);
    PutWord(Flags + C, 0);
    Identity += WordBytes * Lanes;
  }
  // Each such word gets 0x20 off its letters' lanes in UpperCaseMap, 0x20 onto their
  // capitals' lanes in LowerCaseMap, and the legal flag on both. No lane borrows or carries:
  // the letters lie at 0x61 and above, their capitals at 0xDE and below.
  for (UINTN I = 0; I < LetterWordCount(); I++) {
    UINTN C = LetterWords.At[I], Legal = LetterWords.Letters[I], Case = Legal << 5;
    PutWord(Upper + C, GetWord(Upper + C) - Case);
    PutWord(Lower + C - 0x20, GetWord(Lower + C - 0x20) + Case);
    PutWord(Flags + C, GetWord(Flags + C) | Legal);
    PutWord(Flags + C - 0x20, GetWord(Flags + C - 0x20) | Legal);
  }
  for (const CHAR8 *P = FatExtraLegalChars; *P != 0; P++) {
    Flags[(UINT8)*P] = FAT_CHAR_LEGAL;
  }
}

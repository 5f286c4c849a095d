#include "CollationTables.h"

UINT8 *UpperCaseMap;
UINT8 *LowerCaseMap;
UINT8 *FatCharFlags;

const CHAR8 FatExtraLegalChars[] = "0123456789\\._^$~!#%&-{}()@`'";

// The three ranges of Latin-1 lower-case letters; each lies 0x20 above its capitals.
// 0xFF (y with diaeresis) is left out on purpose: its capital lies above 0xFF.
static bool IsLowerCaseLetter(UINTN C) {
  return (C >= 0x61 && C <= 0x7A) || (C >= 0xE0 && C <= 0xF6) || (C >= 0xF8 && C <= 0xFE);
}

VOID BuildCollationTables(UINT8 *CollationTables) {
  UpperCaseMap = CollationTables;
  LowerCaseMap = CollationTables + COLLATION_TABLE_SIZE;
  FatCharFlags = CollationTables + 2 * COLLATION_TABLE_SIZE;

  // Ascending order matters: the writes at C - 0x20 land on entries already initialised.
  for (UINTN C = 0; C < COLLATION_TABLE_SIZE; C++) {
    UpperCaseMap[C] = (UINT8)C;
    LowerCaseMap[C] = (UINT8)C;
    FatCharFlags[C] = 0;
    if (IsLowerCaseLetter(C)) {
      UpperCaseMap[C] = (UINT8)(C - 0x20);
      LowerCaseMap[C - 0x20] = (UINT8)C;
      FatCharFlags[C] |= FAT_CHAR_LEGAL;
      FatCharFlags[C - 0x20] |= FAT_CHAR_LEGAL;
    }
  }

  for (const CHAR8 *P = FatExtraLegalChars; *P != 0; P++) {
    FatCharFlags[(UINT8)*P] |= FAT_CHAR_LEGAL;
  }
}

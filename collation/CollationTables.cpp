// SPDX-License-Identifier: BSD-2-Clause
#include "CollationTables.h"

UINT8 *UpperCaseMap;
UINT8 *LowerCaseMap;
UINT8 *FatCharFlags;

const CHAR8 FatExtraLegalChars[] = "0123456789\\._^$~!#%&-{}()@`'";

// The three ranges of Latin-1 lower-case letters; each lies 0x20 above its capitals.
// 0xFF (y with diaeresis) is left out on purpose: its capital lies above 0xFF.
static const UINT8 LowerCaseRanges[][2] = {{0x61, 0x7A}, {0xE0, 0xF6}, {0xF8, 0xFE}};

VOID BuildCollationTables(UINT8 *CollationTables) {
  // Local pointers: byte stores may alias the module-wide ones, which would force the
  // compiler to reload them on every store.
  UINT8 *Upper = CollationTables;
  UINT8 *Lower = CollationTables + COLLATION_TABLE_SIZE;
  UINT8 *Flags = CollationTables + 2 * COLLATION_TABLE_SIZE;
  UpperCaseMap = Upper;
  LowerCaseMap = Lower;
  FatCharFlags = Flags;

  // Every one of the 768 bytes is written first, so what the block held does not matter.
  for (UINTN C = 0; C < COLLATION_TABLE_SIZE; C++) {
    Upper[C] = (UINT8)C;
    Lower[C] = (UINT8)C;
    Flags[C] = 0;
  }
  for (const UINT8 *Range : LowerCaseRanges) {
    for (UINTN C = Range[0]; C <= Range[1]; C++) {
      Upper[C] = (UINT8)(C - 0x20);
      Lower[C - 0x20] = (UINT8)C;
      Flags[C] = FAT_CHAR_LEGAL;
      Flags[C - 0x20] = FAT_CHAR_LEGAL;
    }
  }
  for (const CHAR8 *P = FatExtraLegalChars; *P != 0; P++) {
    Flags[(UINT8)*P] |= FAT_CHAR_LEGAL;
  }
}

// SPDX-License-Identifier: BSD-2-Clause
// The character tables that hold all of the driver's case and FAT-name knowledge, and the
// one case fold that comparison and matching share.
#ifndef COLLATION_TABLES_H
#define COLLATION_TABLES_H

#include "Efi.h"

// One block holds the three 256-byte tables, in this order. It is aligned as pool memory is.
#define COLLATION_TABLE_SIZE 256
#define COLLATION_TABLES_SIZE (3 * COLLATION_TABLE_SIZE)
#define COLLATION_TABLES_ALIGNMENT 8

// The only flag bit FatCharFlags ever holds: the byte may stand in an 8-bit FAT name.
#define FAT_CHAR_LEGAL 0x01

// Characters other than letters that a FAT name may hold.
extern const CHAR8 FatExtraLegalChars[];

// Module-wide pointers into the block that BuildCollationTables filled. They are set once,
// before the interface is published, and the tables are never written afterwards. Readers
// index them only with a byte value: every caller tests a code unit against 0xFF first.
extern UINT8 *UpperCaseMap;
extern UINT8 *LowerCaseMap;
extern UINT8 *FatCharFlags;

// Fills the COLLATION_TABLES_SIZE bytes at CollationTables, which must be aligned to
// COLLATION_TABLES_ALIGNMENT, and points the three table pointers into them. Every byte is
// written, so the block may hold anything beforehand.
VOID BuildCollationTables(UINT8 *CollationTables);

// Folding is always towards upper case, and only the Latin-1 range has case here.
static inline CHAR16 FoldUpper(CHAR16 C) {
  return C <= 0xFF ? (CHAR16)UpperCaseMap[C] : C;
}

#endif

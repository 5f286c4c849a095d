// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <random>

#include "CollationTables.h"
#include "HostTables.h"

namespace {

// Checks the three tables the collation library works from: two case maps and a set of FAT
// character flags, 256 entries each. The fixture builds them into its own zeroed block for each
// test, and most tests read them through the library's global pointers. Expected values come from
// the C library's case functions and from fixed spot values; the last test rebuilds the tables
// over other starting bytes.
struct Tables {
  explicit Tables(UINT8 Fill) { std::memset(Block, Fill, sizeof Block); }
  alignas(COLLATION_TABLES_ALIGNMENT) UINT8 Block[COLLATION_TABLES_SIZE];
};

// The case pairs of Latin-1 as the C library knows them, keeping only those whose partner
// is itself in Latin-1.
unsigned LibcCase(unsigned C, wint_t (*Map)(wint_t)) {
  // For 0xFF towupper gives U+0178, which does not fit a one-byte entry, so 0xFF maps to itself.
  unsigned M = static_cast<unsigned>(Map(static_cast<wint_t>(C)));
  return M <= 0xFF ? M : C;
}

class CollationTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // towupper and towlower follow LC_CTYPE; the default C locale need not convert letters above
    // 0x7F.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "the C.UTF-8 locale is needed";
  }
  // Built into a block that starts out holding zeros, for as long as the test runs.
  Tables T{0};
  // Declared after T because members are destroyed in reverse order: the block must outlive this
  // object.
  TablesInBlock Built{T.Block};
};

TEST_F(CollationTablesTest, PointersIntoTheBlock) {
  EXPECT_EQ(UpperCaseMap, T.Block);
  EXPECT_EQ(LowerCaseMap, T.Block + 256);
  EXPECT_EQ(FatCharFlags, T.Block + 512);
}

TEST_F(CollationTablesTest, CaseMapsAgreeWithTheCLibraryOnLatin1) {
  for (unsigned C = 0; C <= 0xFF; C++) {
    EXPECT_EQ(UpperCaseMap[C], LibcCase(C, std::towupper)) << std::hex << "upper of 0x" << C;
    EXPECT_EQ(LowerCaseMap[C], LibcCase(C, std::towlower)) << std::hex << "lower of 0x" << C;
  }
}

TEST_F(CollationTablesTest, SpotValuesAndUnchangedBytes) {
  EXPECT_EQ(UpperCaseMap[0x61], 0x41);
  EXPECT_EQ(UpperCaseMap[0xE9], 0xC9);
  EXPECT_EQ(LowerCaseMap[0x41], 0x61);
  EXPECT_EQ(LowerCaseMap[0xC9], 0xE9);
  for (unsigned C : {0xD7u, 0xDFu, 0xF7u, 0xFFu}) {
    EXPECT_EQ(UpperCaseMap[C], C) << std::hex << C;
    EXPECT_EQ(LowerCaseMap[C], C) << std::hex << C;
  }
  for (unsigned C = 0; C <= 0xBF; C++) {
    if ((C >= 0x41 && C <= 0x5A) || (C >= 0x61 && C <= 0x7A)) {
      continue;
    }
    EXPECT_EQ(UpperCaseMap[C], C) << std::hex << C;
    EXPECT_EQ(LowerCaseMap[C], C) << std::hex << C;
  }
}

TEST_F(CollationTablesTest, FatLegalCharacters) {
  unsigned Legal = 0;
  for (unsigned C = 0; C <= 0xFF; C++) {
    ASSERT_EQ(FatCharFlags[C] & ~FAT_CHAR_LEGAL, 0) << "stray flag bits at 0x" << std::hex << C;
    bool IsLetter = LibcCase(C, std::towupper) != C || LibcCase(C, std::towlower) != C;
    // strchr also finds the terminator, so without the test for 0 a NUL would count as legal.
    bool IsExtra = C != 0 && std::strchr("0123456789\\._^$~!#%&-{}()@`'", static_cast<int>(C));
    EXPECT_EQ(FatCharFlags[C], (IsLetter || IsExtra) ? FAT_CHAR_LEGAL : 0) << std::hex << C;
    Legal += FatCharFlags[C];
  }
  // 52 ASCII letters, 60 letters from 0xC0 up and 28 extras; the sum equals the count because the
  // flag's value is 1.
  EXPECT_EQ(Legal, 140u);
  EXPECT_EQ(std::strlen(FatExtraLegalChars), 28u);
  EXPECT_EQ(FatCharFlags['.'], FAT_CHAR_LEGAL);
  EXPECT_EQ(FatCharFlags['\\'], FAT_CHAR_LEGAL);
  for (unsigned C : {0x00u, 0x1Fu, 0x20u, 0x22u, 0x2Au, 0x2Bu, 0x2Cu, 0x2Fu, 0x3Au, 0x3Fu,
                     0x5Bu, 0x5Du, 0x7Cu, 0x7Fu, 0x80u, 0xBFu, 0xD7u, 0xDFu, 0xF7u, 0xFFu}) {
    EXPECT_EQ(FatCharFlags[C], 0) << std::hex << C;
  }
}

TEST_F(CollationTablesTest, FoldUpperReachesOnlyLatin1) {
  EXPECT_EQ(FoldUpper(0x00E9), 0x00C9);
  EXPECT_EQ(FoldUpper('a'), 'A');
  EXPECT_EQ(FoldUpper(0x00FF), 0x00FF);
  EXPECT_EQ(FoldUpper(0x03B1), 0x03B1);
  // The first unit past the table: cut to a byte it would index entry 0 and come back as 0.
  EXPECT_EQ(FoldUpper(0x0100), 0x0100);
  EXPECT_EQ(FoldUpper(0xFFFF), 0xFFFF);
  EXPECT_EQ(FoldUpper(0), 0);
}

TEST_F(CollationTablesTest, BlockContentsDoNotMatter) {
  std::mt19937 Rng(1234);
  Tables Garbage{0};
  for (UINT8 &B : Garbage.Block) {
    B = static_cast<UINT8>(Rng());
  }
  Tables Ones{0xFF};
  for (Tables *Other : {&Garbage, &Ones}) {
    TablesInBlock InOther(Other->Block);
    // A byte the build left unwritten would keep its fill, 0xFF against the fixture's 0, and
    // differ here.
    EXPECT_EQ(std::memcmp(Other->Block, T.Block, COLLATION_TABLES_SIZE), 0);
  }
}

}  // namespace

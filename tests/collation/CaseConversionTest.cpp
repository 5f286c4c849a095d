// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"

namespace {

class CaseConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

TEST_F(CaseConversionTest, KnownAnswers) {
  for (const CaseConversionCase &C : CaseConversionCases) {
    auto Lower = Str16(C.Input), Upper = Str16(C.Input);
    StrLwr(nullptr, Lower.data());
    StrUpr(nullptr, Upper.data());
    EXPECT_EQ(FromStr16(Lower.data()), C.Lower) << Printable(C.Input);
    EXPECT_EQ(FromStr16(Upper.data()), C.Upper) << Printable(C.Input);
  }
}

// Every Latin-1 code unit goes through its table entry; nothing past the terminator moves.
TEST_F(CaseConversionTest, EveryLatin1UnitStopsAtTheTerminator) {
  std::vector<CHAR16> S;
  for (CHAR16 C = 1; C <= 0xFF; C++) {
    S.push_back(C);
  }
  S.push_back(0);
  S.push_back('a');
  auto Upper = S, Lower = S;
  StrUpr(nullptr, Upper.data());
  StrLwr(nullptr, Lower.data());
  for (size_t I = 0; I + 2 < S.size(); I++) {
    EXPECT_EQ(Upper[I], UpperCaseMap[S[I]]);
    EXPECT_EQ(Lower[I], LowerCaseMap[S[I]]);
  }
  EXPECT_EQ(Upper.back(), 'a');
  EXPECT_EQ(Lower.back(), 'a');
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Collation.h"
#include "CollationCases.h"
#include "GuardedBuffer.h"
#include "HostTables.h"
#include "LongStrings.h"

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

// The longest string a caller can pass, 65,535 units cycling through Latin-1, ends at a guard
// page: every unit is converted, the last ones too, and nothing is read past the terminator.
TEST_F(CaseConversionTest, TheLongestStringIsConvertedToItsEnd) {
  const std::vector<CHAR16> S = Str16(Latin1Cycle());
  GuardedBuffer<CHAR16> Upper(S.data(), S.size()), Lower(S.data(), S.size());
  StrUpr(nullptr, Upper.data());
  StrLwr(nullptr, Lower.data());
  std::vector<CHAR16> WantUpper = S, WantLower = S;
  for (size_t I = 0; I + 1 < S.size(); I++) {
    WantUpper[I] = UpperCaseMap[S[I]];
    WantLower[I] = LowerCaseMap[S[I]];
  }
  // Where each result first differs from what it should be: nowhere, the terminator included.
  auto FirstDifference = [](const std::vector<CHAR16> &Want, const CHAR16 *Got) {
    return static_cast<size_t>(std::mismatch(Want.begin(), Want.end(), Got).first - Want.begin());
  };
  EXPECT_EQ(FirstDifference(WantUpper, Upper.data()), S.size()) << "StrUpr's first wrong unit";
  EXPECT_EQ(FirstDifference(WantLower, Lower.data()), S.size()) << "StrLwr's first wrong unit";
}

}  // namespace

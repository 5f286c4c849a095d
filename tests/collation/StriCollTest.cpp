// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <random>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"

namespace {

// Checks StriColl against a table of known answers, then on random pairs of strings: swapped
// arguments must negate the result, and a string put through StrUpr or StrLwr must still compare
// equal to the original. The fixed seed makes each run draw the same strings.
class StriCollTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

TEST_F(StriCollTest, KnownAnswers) {
  for (const StriCollCase &C : StriCollCases) {
    auto A = Str16(C.Str1), B = Str16(C.Str2);
    EXPECT_EQ(StriColl(nullptr, A.data(), B.data()), C.Expected)
        << Printable(C.Str1) << " against " << Printable(C.Str2);
  }
}

// Swapping the arguments negates the result, and a string equals its own upper- and
// lower-cased forms.
TEST_F(StriCollTest, AntisymmetricAndCaseBlind) {
  std::mt19937 Rng(42);
  const CHAR16 Alphabet[] = {'a', 'A', 'b', 'Z', '_', 0xE9, 0xC9, 0xFF, 0x178, 0x3B1, 0xFFFF};
  for (int Round = 0; Round < 20000; Round++) {
    std::vector<CHAR16> S[2];
    for (auto &V : S) {
      // Lengths run from 0 to 5, so empty strings are compared too.
      size_t Length = Rng() % 6;
      for (size_t I = 0; I < Length; I++) {
        V.push_back(Alphabet[Rng() % std::size(Alphabet)]);
      }
      V.push_back(0);
    }
    INTN Forward = StriColl(nullptr, S[0].data(), S[1].data());
    ASSERT_EQ(StriColl(nullptr, S[1].data(), S[0].data()), -Forward);
    auto Upper = S[0];
    StrUpr(nullptr, Upper.data());
    ASSERT_EQ(StriColl(nullptr, S[0].data(), Upper.data()), 0);
    // Lower-cases the copy that was already upper-cased, so the last comparison covers both
    // conversions in a row.
    StrLwr(nullptr, Upper.data());
    ASSERT_EQ(StriColl(nullptr, Upper.data(), S[0].data()), 0);
  }
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <random>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"

namespace {

// Checks StrToFat against a table of known answers and against a per-character model on random
// strings. Each buffer is Slack bytes longer than the FatSize passed and starts out full of
// Canary, so a byte written beyond the expected output shows as a changed one. The random test
// reads the collation tables itself to work out what it expects.
constexpr CHAR8 Canary = static_cast<CHAR8>(0xA5);
constexpr size_t Slack = 8;

class StrToFatTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

TEST_F(StrToFatTest, KnownAnswersAndTheRestOfFatUntouched) {
  for (const StrToFatCase &C : StrToFatCases) {
    auto S = Str16(C.String);
    std::string Fat(C.FatSize + Slack, Canary);
    BOOLEAN Lossy = StrToFat(nullptr, S.data(), C.FatSize, Fat.data());
    EXPECT_EQ(Lossy, C.Lossy ? TRUE : FALSE) << Printable(C.String);
    EXPECT_EQ(Fat.substr(0, C.Written.size()), C.Written) << Printable(C.String);
    EXPECT_EQ(Fat.substr(C.Written.size()), std::string(Fat.size() - C.Written.size(), Canary))
        << Printable(C.String) << " wrote more than expected";
  }
}

// On any string, StrToFat stays within FatSize, and a character that fits is replaced
// exactly when it is not legal.
TEST_F(StrToFatTest, RandomStringsStayWithinFatSize) {
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 20000; Round++) {
    std::vector<CHAR16> S(Rng() % 16);
    for (CHAR16 &C : S) {
      // About a third of the characters come from 1 to 0xFFFF, the rest from 1 to 0xFF. Adding 1
      // keeps out zero, which would end the string early.
      C = static_cast<CHAR16>(Rng() % 3 == 0 ? 1 + Rng() % 0xFFFF : 1 + Rng() % 0xFF);
    }
    S.push_back(0);
    UINTN Size = Rng() % 12;
    std::string Fat(Size + Slack, Canary);
    BOOLEAN Lossy = StrToFat(nullptr, S.data(), Size, Fat.data());
    size_t Written = 0;
    bool Replaced = false;
    for (size_t I = 0; S[I] != 0 && Written < Size; I++) {
      // Dots and spaces are dropped without using up a byte, so "a.b" fills two.
      if (S[I] == '.' || S[I] == ' ') {
        continue;
      }
      // The range test comes first, so the table is indexed only up to 0xFF.
      bool Legal = S[I] <= 0xFF && FatCharFlags[S[I]] == FAT_CHAR_LEGAL;
      ASSERT_EQ(static_cast<UINT8>(Fat[Written]), Legal ? UpperCaseMap[S[I]] : '_');
      Replaced |= !Legal;
      Written++;
    }
    ASSERT_EQ(Lossy, Replaced ? TRUE : FALSE);
    for (size_t I = Written; I < Fat.size(); I++) {
      ASSERT_EQ(Fat[I], Canary) << "byte " << I << " written with FatSize " << Size;
    }
  }
}

}  // namespace

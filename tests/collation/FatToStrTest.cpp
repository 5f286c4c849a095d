// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "Collation.h"
#include "CollationCases.h"
#include "GuardedBuffer.h"
#include "HostTables.h"

namespace {

constexpr CHAR16 Canary = 0xA5A5;
constexpr size_t Slack = 8;

class FatToStrTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

// Runs FatToStr with canaries after the FatSize + 1 units the caller provides, and after
// the terminator: nothing may be written past it.
TEST_F(FatToStrTest, KnownAnswersAndNothingWrittenPastTheTerminator) {
  for (const FatToStrCase &C : FatToStrCases) {
    std::string Fat = C.Fat;
    std::vector<CHAR16> Out(C.FatSize + 1 + Slack, Canary);
    FatToStr(nullptr, C.FatSize, Fat.data(), Out.data());
    EXPECT_EQ(FromStr16(Out.data()), C.Expected) << "FatSize " << C.FatSize;
    for (size_t I = C.Expected.size() + 1; I < Out.size(); I++) {
      EXPECT_EQ(Out[I], Canary) << "unit " << I << " written, FatSize " << C.FatSize;
    }
  }
}

// FatSize bounds the read as well: bytes after it are never looked at, even with no NUL.
TEST_F(FatToStrTest, ReadsNoMoreThanFatSize) {
  for (UINTN Size = 0; Size <= 12; Size++) {
    std::string Fat(Size, 'x');
    std::vector<CHAR16> Out(Size + 1 + Slack, Canary);
    FatToStr(nullptr, Size, Fat.data(), Out.data());
    EXPECT_EQ(FromStr16(Out.data()), std::u16string(Size, u'x'));
    EXPECT_EQ(Out[Size + 1], Canary);
  }
}

// The same with the name's last byte right before an inaccessible page: a read of the byte
// after it, even one whose value is then ignored, faults. A std::string always has a NUL
// there, so it cannot show the fault.
TEST_F(FatToStrTest, NeverTouchesTheByteAfterFatSize) {
  for (UINTN Size : {1, 2, 3, 7, 8, 11, 12, 255}) {
    std::string Name;
    for (UINTN I = 0; I < Size; I++) {
      Name.push_back(static_cast<char>('A' + I % 26));
    }
    GuardedBuffer<CHAR8> Fat(Name.data(), Size);
    std::vector<CHAR16> Out(Size + 1 + Slack, Canary);
    FatToStr(nullptr, Size, Fat.data(), Out.data());
    EXPECT_EQ(FromStr16(Out.data()), std::u16string(Name.begin(), Name.end()))
        << "FatSize " << Size;
    EXPECT_EQ(Out[Size + 1], Canary) << "FatSize " << Size;
  }
}

}  // namespace

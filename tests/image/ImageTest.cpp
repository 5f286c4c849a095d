// SPDX-License-Identifier: BSD-2-Clause
// What both driver images do alike, each loaded and started in the stand-in firmware afresh
// for every scenario: the start they begin with, how a failed allocation ends it, and what
// every record they publish answers. What one image alone does is in EnglishImageTest.cpp
// and Collation2ImageTest.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Collation.h"
#include "CollationCases.h"
#include "Firmware.h"
#include "HostTables.h"
#include "ImageHarness.h"

namespace {

class ImageStart : public ::testing::TestWithParam<DriverImage> {
 protected:
  Started Start(fw::FirmwareBehaviour Behaviour = {}) {
    return ::Start(GetParam().Path(), Behaviour);
  }
};

std::string ImageName(const ::testing::TestParamInfo<DriverImage> &Info) {
  return Info.param.Name;
}

// The EFI 1.10 record is installed first, on a handle of its own, over the one pool block.
TEST_P(ImageStart, PublishesTheEfi110RecordOverOnePoolBlock) {
  Started S = Start();
  ASSERT_EQ(S.Status, fw::Success);
  const auto &Calls = S.Firmware->Calls();
  ASSERT_EQ(Calls.size(), GetParam().StartCalls);
  const uintptr_t Block = ExpectPrologue(Calls);
  size_t BlockSize = 0;
  EXPECT_NE(S.Firmware->PoolBlock(reinterpret_cast<void *>(Block), BlockSize), nullptr)
      << "SetMem is not given the pool block, or the block was freed";
  EXPECT_EQ(BlockSize, 768u);

  // The interface found by its GUID is the image's constant record, on a handle of its own.
  ASSERT_NE(S.Collation, nullptr);
  EXPECT_EQ(Addr(S.Collation), Calls[2].Arg[3]);
  ASSERT_EQ(S.Firmware->Protocols().size(), GetParam().PublishesCollation2 ? 2u : 1u);
  EXPECT_NE(S.Firmware->Protocols()[0].Handle, nullptr);
  ExpectConstantRecord(S.Firmware->Image(), S.Collation, "eng");
}

// The tables the image builds in its pool block are the host library's, byte for byte, even
// when the pool comes full of garbage and SetMem does not clear it.
TEST_P(ImageStart, BuildsTheLibraryTablesWhateverThePoolHeld) {
  const UINT8 *Expected = UseHostCollationTables();
  for (bool Garbage : {false, true}) {
    SCOPED_TRACE(Garbage ? "garbage pool" : "clean pool");
    fw::FirmwareBehaviour B;
    B.FillPoolWithGarbage = Garbage;
    B.SetMemDoesNothing = Garbage;
    Started S = Start(B);
    ASSERT_EQ(S.Status, fw::Success);
    const auto &Calls = S.Firmware->Calls();
    ASSERT_EQ(Calls.size(), GetParam().StartCalls);
    ASSERT_EQ(Calls[1].Slot, fw::SetMemSlot);
    size_t Size = 0;
    const uint8_t *Block = S.Firmware->PoolBlock(reinterpret_cast<void *>(Calls[1].Arg[0]), Size);
    ASSERT_NE(Block, nullptr);
    ASSERT_EQ(Size, size_t{COLLATION_TABLES_SIZE});
    EXPECT_EQ(std::memcmp(Block, Expected, Size), 0);
    for (const PublishedRecord &R : Records(S)) {
      std::u16string S1 = u"\u00E9t\u00E9", S2 = u"\u00C9T\u00C9";
      EXPECT_EQ(R.Record->StriColl(R.Record, S1.data(), S2.data()), 0) << R.Protocol;
    }
  }
}

TEST_P(ImageStart, AnyAllocatePoolErrorGivesOutOfResourcesAndNothingMore) {
  for (fw::Status Error : {fw::InvalidParameter, fw::OutOfResources, fw::NotFound, fw::DeviceError,
                           fw::Error(0x1234), fw::ErrorBit}) {
    fw::FirmwareBehaviour B;
    B.AllocatePoolStatus = Error;
    Started S = Start(B);
    EXPECT_EQ(S.Status, fw::OutOfResources) << fw::StatusText(Error);
    EXPECT_EQ(S.Firmware->Calls().size(), 1u) << fw::StatusText(Error);
    EXPECT_TRUE(S.Firmware->Protocols().empty());
  }
  EXPECT_EQ(fw::OutOfResources, sizeof(void *) == 4 ? 0x80000009u : 0x8000000000000009u);
}

INSTANTIATE_TEST_SUITE_P(BothImages, ImageStart, ::testing::ValuesIn(DriverImages), ImageName);

// Every record an image publishes, called through its members; the host library is the
// other side of every comparison, so the fixture points it at the host's tables.
class ImageOperations : public ::testing::TestWithParam<DriverImage> {
 protected:
  void SetUp() override {
    UseHostCollationTables();
    S = Start(GetParam().Path());
    ASSERT_EQ(S.Status, fw::Success);
    ASSERT_EQ(Records(S).size(), GetParam().PublishesCollation2 ? 2u : 1u);
  }
  Started S;
};

// Every case has a known answer; the host library must give the same one.
TEST_P(ImageOperations, KnownAnswersAgreeWithTheHostLibrary) {
  for (const PublishedRecord &R : Records(S)) {
    SCOPED_TRACE(R.Protocol);
    ExpectKnownAnswers(R.Record);
  }
}

// Random inputs: the image and the host library, built from the same sources by different
// compilers for different targets, must agree on every answer.
TEST_P(ImageOperations, RandomInputsAgreeWithTheHostLibrary) {
  for (const PublishedRecord &R : Records(S)) {
    SCOPED_TRACE(R.Protocol);
    fw::CollationProtocol *C = R.Record;
    std::mt19937 Rng(2024);
    const char16_t Units[] = {'a', 'A', 'z',  '*',  '?',  '[',  ']',  '-',   '.',   ' ',
                              '+', '_', 0xE9, 0xC9, 0xDF, 0xFF, 0xD7, 0x178, 0x3B1, 0xFFFF};
    auto Random = [&](size_t Max) {
      std::u16string R(Rng() % (Max + 1), u'a');
      for (char16_t &U : R) {
        U = Rng() % 4 == 0 ? static_cast<char16_t>(1 + Rng() % 0xFFFF)
                           : Units[Rng() % std::size(Units)];
      }
      return R;
    };
    for (int Round = 0; Round < 20000; Round++) {
      std::u16string A = Random(8), B = Random(8);
      auto HA = Str16(A), HB = Str16(B);
      ASSERT_EQ(C->StriColl(C, A.data(), B.data()), StriColl(nullptr, HA.data(), HB.data()));
      ASSERT_EQ(C->MetaiMatch(C, A.data(), B.data()), MetaiMatch(nullptr, HA.data(), HB.data()))
          << Printable(A) << " against " << Printable(B);
      std::u16string U = A, L = A;
      C->StrUpr(C, U.data());
      C->StrLwr(C, L.data());
      StrUpr(nullptr, HA.data());
      ASSERT_EQ(U, FromStr16(HA.data()));
      auto HL = Str16(A);
      StrLwr(nullptr, HL.data());
      ASSERT_EQ(L, FromStr16(HL.data()));
      UINTN Size = Rng() % 10;
      std::string F1(Size, '\0'), F2(Size, '\0');
      auto HS = Str16(B);
      ASSERT_EQ(C->StrToFat(C, B.data(), Size, F1.data()),
                StrToFat(nullptr, HS.data(), Size, F2.data()));
      ASSERT_EQ(F1, F2);
      std::u16string W1(Size + 1, u'x');
      std::vector<CHAR16> W2(Size + 1, 'x');
      C->FatToStr(C, Size, F1.data(), W1.data());
      FatToStr(nullptr, Size, F1.data(), W2.data());
      ASSERT_EQ(std::u16string(W1.c_str()), FromStr16(W2.data()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothImages, ImageOperations, ::testing::ValuesIn(DriverImages), ImageName);

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
// The driver image, loaded and started in the stand-in firmware afresh for every scenario:
// what it asks of the firmware, how it fails, and what its published interface answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "Collation.h"
#include "CollationCases.h"
#include "Firmware.h"
#include "HostTables.h"
#include "ImageHarness.h"

namespace {

Started Start(fw::FirmwareBehaviour Behaviour = {}) {
  return ::Start(EnglishImagePath(), Behaviour);
}

TEST(ImageStart, MakesExactlyThreeCallsAndPublishesTheInterface) {
  Started S = Start();
  ASSERT_EQ(S.Status, fw::Success);
  const auto &Calls = S.Firmware->Calls();
  ASSERT_EQ(Calls.size(), 3u);
  const uintptr_t Block = ExpectPrologue(Calls);
  size_t BlockSize = 0;
  EXPECT_NE(S.Firmware->PoolBlock(reinterpret_cast<void *>(Block), BlockSize), nullptr)
      << "SetMem is not given the pool block";
  EXPECT_EQ(BlockSize, 768u);

  // The interface found by its GUID is the image's constant record, on a handle of its own.
  ASSERT_NE(S.Collation, nullptr);
  EXPECT_EQ(Addr(S.Collation), Calls[2].Arg[3]);
  ASSERT_EQ(S.Firmware->Protocols().size(), 1u);
  EXPECT_NE(S.Firmware->Protocols()[0].Handle, nullptr);
  EXPECT_EQ(S.Collation2, nullptr) << "English.efi publishes the EFI 1.10 record alone";
  ExpectConstantRecord(S.Firmware->Image(), S.Collation, "eng");
}

// The tables the image builds in its pool block are the host library's, byte for byte, even
// when the pool comes full of garbage and SetMem does not clear it.
TEST(ImageStart, BuildsTheLibraryTablesWhateverThePoolHeld) {
  UINT8 Expected[COLLATION_TABLES_SIZE];
  BuildCollationTables(Expected);
  for (bool Garbage : {false, true}) {
    fw::FirmwareBehaviour B;
    B.FillPoolWithGarbage = Garbage;
    B.SetMemDoesNothing = Garbage;
    Started S = Start(B);
    ASSERT_EQ(S.Status, fw::Success);
    size_t Size = 0;
    const uint8_t *Block =
        S.Firmware->PoolBlock(reinterpret_cast<void *>(S.Firmware->Calls()[1].Arg[0]), Size);
    ASSERT_NE(Block, nullptr);
    ASSERT_EQ(Size, sizeof Expected);
    EXPECT_EQ(std::memcmp(Block, Expected, Size), 0) << (Garbage ? "garbage pool" : "clean pool");
    std::u16string S1 = u"\u00E9t\u00E9", S2 = u"\u00C9T\u00C9";
    EXPECT_EQ(S.Collation->StriColl(S.Collation, S1.data(), S2.data()), 0);
  }
}

TEST(ImageStart, AnyAllocatePoolErrorGivesOutOfResourcesAndNothingMore) {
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

TEST(ImageStart, InstallProtocolInterfaceStatusIsPassedOn) {
  for (fw::Status Error :
       {fw::InvalidParameter, fw::OutOfResources, fw::Unsupported, fw::Error(0x77)}) {
    fw::FirmwareBehaviour B;
    B.InstallProtocolStatus = Error;
    Started S = Start(B);
    EXPECT_EQ(S.Status, Error) << fw::StatusText(Error);
    EXPECT_EQ(S.Firmware->Calls().size(), 3u);
  }
}

// The host provides only the services the drivers need; any other call stops the run and
// names the service, so a driver that strays cannot pass unnoticed.
// The services this host lacks answer EFI_UNSUPPORTED, and the firmware remembers which the
// image asked for, once each, in the order first asked.
TEST(Firmware, OtherServicesAnswerUnsupportedAndAreNamed) {
  fw::Firmware F;
  for (size_t Slot : {size_t{16}, size_t{37}, size_t{41}, size_t{37}}) {
    EXPECT_EQ(reinterpret_cast<fw::Status(FW_API *)()>(F.Table().BootServices->Slot[Slot])(),
              fw::Unsupported)
        << fw::BootServiceNames[Slot];
  }
  EXPECT_EQ(F.UnsupportedCalls(), (std::vector<size_t>{16, 37, 41}));
  ASSERT_EQ(F.Calls().size(), 4u);
  EXPECT_EQ(F.Calls()[1].Slot, 37u);
  EXPECT_EQ(F.Calls()[1].Result, fw::Unsupported);
  EXPECT_STREQ(fw::BootServiceNames[16], "HandleProtocol");
  EXPECT_STREQ(fw::BootServiceNames[37], "LocateProtocol");
  EXPECT_STREQ(fw::BootServiceNames[41], "CopyMem");
}

class ImageOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHostCollationTables();
    S = Start();
    ASSERT_EQ(S.Status, fw::Success);
    ASSERT_NE(S.Collation, nullptr);
    C = S.Collation;
  }
  Started S;
  fw::CollationProtocol *C = nullptr;
};

// Every case has a known answer; the host library must give the same one.
TEST_F(ImageOperations, KnownAnswersAgreeWithTheHostLibrary) {
  ExpectKnownAnswers(C);
}

// Random inputs: the image and the host library, built from the same sources by different
// compilers for different targets, must agree on every answer.
TEST_F(ImageOperations, RandomInputsAgreeWithTheHostLibrary) {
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
    StrLwr(nullptr, HA.data());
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

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
// What EnglishCollation2.efi alone does, loaded and started afresh for every scenario: the
// EFI 1.10 and the Unicode Collation 2 records on one handle over one table block, and every
// way its start can fail after the allocation, each of which must leave behind only what a
// record still installed reads.
#include <gtest/gtest.h>

#include <cstring>

#include "Firmware.h"
#include "ImageHarness.h"

namespace {

Started Start(fw::FirmwareBehaviour Behaviour = {}) {
  return ::Start(Collation2ImagePath(), Behaviour);
}

// The Collation 2 installation: onto the handle the first installation made.
void ExpectSecondInstall(const fw::ServiceCall &Call, const fw::ServiceCall &First) {
  EXPECT_EQ(Call.Slot, fw::InstallProtocolInterfaceSlot);
  EXPECT_NE(Call.Arg[0], 0u);
  EXPECT_NE(Call.Arg[1], 0u) << "the second installation must go onto the first's handle";
  EXPECT_EQ(fw::GuidText(Call.Protocol), "A4C751FC-23AE-4C3E-92E9-4964CF63F349");
  EXPECT_EQ(Call.Arg[2], fw::NativeInterface);
  EXPECT_NE(Call.Arg[3], First.Arg[3]) << "the two protocols need records of their own";
}

bool Allocated(const Started &S, uintptr_t Block) {
  size_t Size = 0;
  return S.Firmware->PoolBlock(reinterpret_cast<void *>(Block), Size) != nullptr;
}

TEST(Collation2Start, PublishesBothRecordsOnOneHandleOverOneBlock) {
  Started S = Start();
  ASSERT_EQ(S.Status, fw::Success);
  const auto &Calls = S.Firmware->Calls();
  ASSERT_EQ(Calls.size(), 4u);
  const uintptr_t Block = ExpectPrologue(Calls);
  ExpectSecondInstall(Calls[3], Calls[2]);
  EXPECT_EQ(Calls[2].Result, fw::Success);
  EXPECT_EQ(Calls[3].Result, fw::Success);

  const auto &Protocols = S.Firmware->Protocols();
  ASSERT_EQ(Protocols.size(), 2u);
  EXPECT_NE(Protocols[0].Handle, nullptr);
  EXPECT_EQ(Protocols[1].Handle, Protocols[0].Handle);
  EXPECT_EQ(Calls[3].Arg[1], Addr(Protocols[0].Handle));
  EXPECT_TRUE(fw::SameGuid(Protocols[0].Protocol, fw::UnicodeCollationGuid));
  EXPECT_TRUE(fw::SameGuid(Protocols[1].Protocol, fw::UnicodeCollation2Guid));

  ASSERT_NE(S.Collation, nullptr);
  ASSERT_NE(S.Collation2, nullptr);
  EXPECT_EQ(Addr(S.Collation), Calls[2].Arg[3]);
  EXPECT_EQ(Addr(S.Collation2), Calls[3].Arg[3]);
  ExpectConstantRecord(S.Firmware->Image(), S.Collation, "eng");
  ExpectConstantRecord(S.Firmware->Image(), S.Collation2, "en");
  // One set of operations behind both records, over the one block, which stays (the
  // tables it holds are checked for both images in ImageTest.cpp).
  EXPECT_EQ(std::memcmp(S.Collation, S.Collation2, 6 * sizeof(void *)), 0);
  EXPECT_TRUE(Allocated(S, Block));
}

// Nothing was published, so the block goes back and the firmware's status comes back.
TEST(Collation2Start, FailedFirstInstallFreesTheBlockAndPassesTheStatusOn) {
  for (fw::Status Error :
       {fw::InvalidParameter, fw::OutOfResources, fw::Unsupported, fw::Error(0x77)}) {
    SCOPED_TRACE(fw::StatusText(Error));
    fw::FirmwareBehaviour B;
    B.InstallProtocolStatus = Error;
    B.InstallProtocolFailingCall = 1;
    Started S = Start(B);
    EXPECT_EQ(S.Status, Error);
    const auto &Calls = S.Firmware->Calls();
    ASSERT_EQ(Calls.size(), 4u);
    const uintptr_t Block = ExpectPrologue(Calls);
    EXPECT_EQ(Calls[2].Result, Error);
    EXPECT_EQ(Calls[3].Slot, fw::FreePoolSlot);
    EXPECT_EQ(Calls[3].Arg[0], Block);
    EXPECT_EQ(Calls[3].Result, fw::Success);
    EXPECT_FALSE(Allocated(S, Block));
    EXPECT_TRUE(S.Firmware->Protocols().empty());
  }
}

// The 1.10 record is taken back from the handle it went onto, the block is freed, and the
// second installation's status is returned, whether or not FreePool succeeds.
TEST(Collation2Start, FailedSecondInstallUndoesTheFirstAndPassesTheStatusOn) {
  struct Case {
    fw::Status InstallError;
    fw::Status FreePoolStatus;
  };
  for (const Case &K :
       {Case{fw::InvalidParameter, fw::Success}, Case{fw::OutOfResources, fw::Success},
        Case{fw::Unsupported, fw::Success}, Case{fw::Error(0x77), fw::Success},
        Case{fw::OutOfResources, fw::InvalidParameter}}) {
    SCOPED_TRACE(fw::StatusText(K.InstallError) + ", FreePool " + fw::StatusText(K.FreePoolStatus));
    fw::FirmwareBehaviour B;
    B.InstallProtocolStatus = K.InstallError;
    B.InstallProtocolFailingCall = 2;
    B.FreePoolStatus = K.FreePoolStatus;
    Started S = Start(B);
    EXPECT_EQ(S.Status, K.InstallError);
    const auto &Calls = S.Firmware->Calls();
    ASSERT_EQ(Calls.size(), 6u);
    const uintptr_t Block = ExpectPrologue(Calls);
    EXPECT_EQ(Calls[2].Result, fw::Success);
    ExpectSecondInstall(Calls[3], Calls[2]);
    EXPECT_EQ(Calls[3].Result, K.InstallError);

    const uintptr_t Handle = Calls[3].Arg[1];
    EXPECT_EQ(Calls[4].Slot, fw::UninstallProtocolInterfaceSlot);
    EXPECT_EQ(Calls[4].Arg[0], Handle) << "not the handle the first installation made";
    EXPECT_TRUE(fw::SameGuid(Calls[4].Protocol, fw::UnicodeCollationGuid));
    EXPECT_EQ(Calls[4].Arg[3], Calls[2].Arg[3]) << "not the record the first installation put";
    EXPECT_EQ(Calls[4].Result, fw::Success);

    EXPECT_EQ(Calls[5].Slot, fw::FreePoolSlot);
    EXPECT_EQ(Calls[5].Arg[0], Block);
    EXPECT_EQ(Calls[5].Result, K.FreePoolStatus);

    EXPECT_TRUE(S.Firmware->Protocols().empty());
    EXPECT_FALSE(S.Firmware->IsHandle(reinterpret_cast<void *>(Handle)));
    EXPECT_EQ(S.Collation, nullptr);
    EXPECT_EQ(S.Collation2, nullptr);
    EXPECT_EQ(Allocated(S, Block), K.FreePoolStatus != fw::Success);
  }
}

// When the firmware will not take the 1.10 record back, it stays published and keeps reading
// the tables, so the block must stay too; the failed installation's status still comes back.
TEST(Collation2Start, RefusedUninstallKeepsTheBlockForTheRecordLeftInstalled) {
  for (fw::Status Refusal : {fw::Error(15) /* EFI_ACCESS_DENIED */, fw::NotFound}) {
    SCOPED_TRACE(fw::StatusText(Refusal));
    fw::FirmwareBehaviour B;
    B.InstallProtocolStatus = fw::OutOfResources;
    B.InstallProtocolFailingCall = 2;
    B.UninstallProtocolStatus = Refusal;
    Started S = Start(B);
    EXPECT_EQ(S.Status, fw::OutOfResources);
    const auto &Calls = S.Firmware->Calls();
    ASSERT_EQ(Calls.size(), 5u) << "FreePool must not follow a refused uninstall";
    const uintptr_t Block = ExpectPrologue(Calls);
    EXPECT_EQ(Calls[4].Slot, fw::UninstallProtocolInterfaceSlot);
    EXPECT_EQ(Calls[4].Result, Refusal);
    EXPECT_TRUE(Allocated(S, Block));
    ASSERT_EQ(S.Firmware->Protocols().size(), 1u);
    ASSERT_NE(S.Collation, nullptr);
    EXPECT_EQ(S.Collation2, nullptr);
    ExpectKnownAnswers(S.Collation);
  }
}

}  // namespace

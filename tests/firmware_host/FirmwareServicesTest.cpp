// SPDX-License-Identifier: BSD-2-Clause
// The firmware host's pool and protocol database, called through its boot-services table as
// an image calls them, held to the UEFI rules the images' tests rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Firmware.h"

namespace {

// The services take only memory the image may use; these tests call them with their own,
// lent to the firmware as an image's would be.
struct Services {
  explicit Services(fw::FirmwareBehaviour Behaviour = {}) : F(Behaviour) {
    F.Lend(&Lent, sizeof Lent);
  }

  template <typename Fn>
  Fn Get(size_t Slot) {
    // The cast is unchecked, so Fn must be the signature of the service in that slot.
    return reinterpret_cast<Fn>(F.Table().BootServices->Slot[Slot]);
  }
  fw::Status Install(void **Handle, const fw::Guid &Protocol, void *Interface) {
    // The service is handed pointers into Lent, never the caller's own variables, which the
    // firmware was not lent.
    Lent.Handle = *Handle;
    Lent.Protocol = Protocol;
    const fw::Status S = Get<fw::InstallProtocolInterfaceFn>(fw::InstallProtocolInterfaceSlot)(
        &Lent.Handle, &Lent.Protocol, fw::NativeInterface, Interface);
    *Handle = Lent.Handle;
    // The handle has been copied back whatever the status, so a test can see whether a refused
    // call changed it.
    return S;
  }
  // Only the GUID is passed by address here and has to go through Lent; the handle and the
  // interface are plain values to compare.
  fw::Status Uninstall(void *Handle, const fw::Guid &Protocol, void *Interface) {
    Lent.Protocol = Protocol;
    return Get<fw::UninstallProtocolInterfaceFn>(fw::UninstallProtocolInterfaceSlot)(
        Handle, &Lent.Protocol, Interface);
  }
  fw::Status Allocate(size_t Size, void **Buffer) {
    // The caller's value goes in first, so if a failed call leaves Lent.Buffer alone, the caller
    // gets its own value back. RequestsItCannotMeetFailAsFirmwareWould relies on this.
    Lent.Buffer = *Buffer;
    const fw::Status S =
        Get<fw::AllocatePoolFn>(fw::AllocatePoolSlot)(fw::BootServicesData, Size, &Lent.Buffer);
    *Buffer = Lent.Buffer;
    return S;
  }
  fw::Status Free(void *Buffer) { return Get<fw::FreePoolFn>(fw::FreePoolSlot)(Buffer); }

  struct {
    void *Handle;
    fw::Guid Protocol;
    void *Buffer;
  } Lent;
  // Declared after Lent, so it is destroyed first and the lent memory outlives the firmware.
  fw::Firmware F;
};

// Stand in for protocol records: these tests use only their two distinct addresses, never their
// contents.
int RecordA, RecordB;

// The services this host lacks answer EFI_UNSUPPORTED, and the firmware remembers which the
// image asked for, once each, in the order first asked.
TEST(Firmware, OtherServicesAnswerUnsupportedAndAreNamed) {
  fw::Firmware F;
  // Slot 37 is asked for twice, so four calls are logged while the list of unsupported slots holds
  // three.
  for (size_t Slot : {size_t{16}, size_t{37}, size_t{41}, size_t{37}}) {
    EXPECT_EQ(reinterpret_cast<fw::Status(FW_API *)()>(F.Table().BootServices->Slot[Slot])(),
              fw::Unsupported)
        << fw::BootServiceNames[Slot];
  }
  EXPECT_EQ(F.UnsupportedCalls(), (std::vector<size_t>{16, 37, 41}));
  ASSERT_EQ(F.Calls().size(), 4u);
  EXPECT_EQ(F.Calls()[1].Slot, 37u);
  EXPECT_EQ(F.Calls()[1].Result, fw::Unsupported);
  // Ties the names to the slots called above, so that a shifted name table shows.
  EXPECT_STREQ(fw::BootServiceNames[16], "HandleProtocol");
  EXPECT_STREQ(fw::BootServiceNames[37], "LocateProtocol");
  EXPECT_STREQ(fw::BootServiceNames[41], "CopyMem");
}

TEST(FirmwareDatabase, InstallingOntoAHandleAddsToIt) {
  Services S;
  // A null handle asks the firmware to make one. The second installation passes that handle back
  // in, so both protocols end up on it.
  void *Handle = nullptr;
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  ASSERT_NE(Handle, nullptr);
  void *First = Handle;
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollation2Guid, &RecordB), fw::Success);
  EXPECT_EQ(Handle, First) << "a handle given must be kept, not replaced";
  ASSERT_EQ(S.F.Protocols().size(), 2u);
  EXPECT_EQ(S.F.Protocols()[1].Handle, First);
  EXPECT_EQ(S.F.LocateProtocol(fw::UnicodeCollationGuid), &RecordA);
  EXPECT_EQ(S.F.LocateProtocol(fw::UnicodeCollation2Guid), &RecordB);
}

TEST(FirmwareDatabase, RefusesWhatTheUefiRulesRefuse) {
  Services S;
  void *Handle = nullptr;
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  // Install writes the handle back, so the attempt works on a copy; the original is still needed
  // for the calls below.
  void *Same = Handle;
  EXPECT_EQ(S.Install(&Same, fw::UnicodeCollationGuid, &RecordB), fw::InvalidParameter)
      << "the same protocol twice on one handle";
  int NotAHandle = 0;
  void *Unknown = &NotAHandle;
  EXPECT_EQ(S.Install(&Unknown, fw::UnicodeCollation2Guid, &RecordB), fw::InvalidParameter)
      << "a handle the firmware never made";
  EXPECT_EQ(S.Uninstall(Handle, fw::UnicodeCollationGuid, &RecordB), fw::NotFound)
      << "another interface than the one installed";
  EXPECT_EQ(S.Uninstall(Handle, fw::UnicodeCollation2Guid, &RecordA), fw::NotFound)
      << "a protocol the handle does not carry";
  EXPECT_EQ(S.Uninstall(Unknown, fw::UnicodeCollationGuid, &RecordA), fw::NotFound);
  ASSERT_EQ(S.F.Protocols().size(), 1u) << "a refused call changed the database";
  EXPECT_EQ(S.F.LocateProtocol(fw::UnicodeCollationGuid), &RecordA);
}

// A handle goes with its last protocol; afterwards nothing can be added to it.
TEST(FirmwareDatabase, UninstallingTheLastProtocolRemovesTheHandle) {
  Services S;
  void *Handle = nullptr;
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollation2Guid, &RecordB), fw::Success);
  EXPECT_EQ(S.Uninstall(Handle, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  // One protocol is left, so the handle must still be known.
  EXPECT_TRUE(S.F.IsHandle(Handle));
  EXPECT_EQ(S.F.LocateProtocol(fw::UnicodeCollationGuid), nullptr);
  EXPECT_EQ(S.Uninstall(Handle, fw::UnicodeCollation2Guid, &RecordB), fw::Success);
  EXPECT_FALSE(S.F.IsHandle(Handle));
  EXPECT_TRUE(S.F.Protocols().empty());
  // A dead handle must be refused, not treated like a null one, which would make a new handle.
  void *Gone = Handle;
  EXPECT_EQ(S.Install(&Gone, fw::UnicodeCollationGuid, &RecordA), fw::InvalidParameter);
}

TEST(FirmwareDatabase, FailsOnlyTheInstallationItIsToldTo) {
  fw::FirmwareBehaviour B;
  B.InstallProtocolStatus = fw::OutOfResources;
  // Installations are counted from 1: the first succeeds, the second gets the forced status and
  // the third succeeds, leaving two records.
  B.InstallProtocolFailingCall = 2;
  Services S(B);
  void *H1 = nullptr, *H2 = nullptr, *H3 = nullptr;
  EXPECT_EQ(S.Install(&H1, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  EXPECT_EQ(S.Install(&H2, fw::UnicodeCollationGuid, &RecordA), fw::OutOfResources);
  EXPECT_EQ(H2, nullptr) << "a failed installation made a handle";
  EXPECT_EQ(S.Install(&H3, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  EXPECT_EQ(S.F.Protocols().size(), 2u);
}

TEST(FirmwareDatabase, ForcedUninstallFailureKeepsTheRecord) {
  fw::FirmwareBehaviour B;
  B.UninstallProtocolStatus = fw::Error(15);
  Services S(B);
  void *Handle = nullptr;
  ASSERT_EQ(S.Install(&Handle, fw::UnicodeCollationGuid, &RecordA), fw::Success);
  // Handle, protocol and interface all match the installation, so without the forced status this
  // call would succeed.
  EXPECT_EQ(S.Uninstall(Handle, fw::UnicodeCollationGuid, &RecordA), fw::Error(15));
  EXPECT_EQ(S.F.LocateProtocol(fw::UnicodeCollationGuid), &RecordA);
}

TEST(FirmwarePool, FreePoolTakesBackOnlyLiveBlocks) {
  Services S;
  void *Block = nullptr, *Other = nullptr;
  ASSERT_EQ(S.Allocate(768, &Block), fw::Success);
  ASSERT_EQ(S.Allocate(16, &Other), fw::Success);
  size_t Size = 0;
  // Freed while Other is still live, so the checks below can tell one block's release from the
  // loss of both.
  EXPECT_EQ(S.Free(Block), fw::Success);
  EXPECT_EQ(S.F.PoolBlock(Block, Size), nullptr);
  EXPECT_NE(S.F.PoolBlock(Other, Size), nullptr) << "freeing one block took another";
  EXPECT_EQ(S.Free(Block), fw::InvalidParameter) << "a block freed twice";
  int NotPool = 0;
  EXPECT_EQ(S.Free(&NotPool), fw::InvalidParameter);
  EXPECT_EQ(S.Free(nullptr), fw::InvalidParameter);
  // The last entry is the free of a null pointer, so refused calls are logged too, with their
  // argument.
  ASSERT_EQ(S.F.Calls().back().Slot, fw::FreePoolSlot);
  EXPECT_EQ(S.F.Calls().back().Arg[0], 0u);
}

TEST(FirmwarePool, ForcedFreePoolFailureKeepsTheBlock) {
  fw::FirmwareBehaviour B;
  B.FreePoolStatus = fw::InvalidParameter;
  Services S(B);
  void *Block = nullptr;
  ASSERT_EQ(S.Allocate(768, &Block), fw::Success);
  // The block is live, so this refusal comes from the forced status and not from the pointer.
  EXPECT_EQ(S.Free(Block), fw::InvalidParameter);
  size_t Size = 0;
  EXPECT_NE(S.F.PoolBlock(Block, Size), nullptr);
}

}  // namespace

// A request the host cannot meet, the largest ones included (whose rounding to 8 bytes would
// wrap), fails with EFI_OUT_OF_RESOURCES and hands out nothing; zero bytes is a bad argument.
TEST(FirmwarePool, RequestsItCannotMeetFailAsFirmwareWould) {
  Services S;
  // SIZE_MAX - 6 is the smallest size whose rounding wraps: adding 7 gives 0, while SIZE_MAX - 7
  // is already a multiple of 8. SIZE_MAX / 2 rounds without wrapping and has to fail for its size
  // alone.
  const struct {
    size_t Size;
    fw::Status Expected;
  } Cases[] = {
      {SIZE_MAX, fw::OutOfResources},
      {SIZE_MAX - 6, fw::OutOfResources},
      {SIZE_MAX / 2, fw::OutOfResources},
      {0, fw::InvalidParameter},
  };
  for (const auto &C : Cases) {
    // Starts from a known pointer that is not null, so that a failed call writing either a block
    // or null would show.
    void *Block = &S;
    EXPECT_EQ(S.Allocate(C.Size, &Block), C.Expected) << "size " << C.Size;
    EXPECT_EQ(Block, &S) << "a failed allocation wrote the block pointer, size " << C.Size;
  }
  void *Block = nullptr;
  EXPECT_EQ(S.Allocate(768, &Block), fw::Success) << "a failure left the pool unusable";
}

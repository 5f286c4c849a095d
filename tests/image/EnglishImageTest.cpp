// SPDX-License-Identifier: BSD-2-Clause
// What English.efi alone does: it publishes the EFI 1.10 record and nothing else, and hands
// the firmware's refusal to install it back as its own status.
#include <gtest/gtest.h>

#include "Firmware.h"
#include "ImageHarness.h"

namespace {

Started Start(fw::FirmwareBehaviour Behaviour = {}) {
  return ::Start(EnglishImagePath(), Behaviour);
}

TEST(EnglishStart, MakesExactlyThreeCallsAndPublishesTheRecordAlone) {
  Started S = Start();
  ASSERT_EQ(S.Status, fw::Success);
  ASSERT_EQ(S.Firmware->Calls().size(), 3u);
  ASSERT_EQ(S.Firmware->Protocols().size(), 1u);
  EXPECT_TRUE(fw::SameGuid(S.Firmware->Protocols()[0].Protocol, fw::UnicodeCollationGuid));
  EXPECT_NE(S.Collation, nullptr);
  EXPECT_EQ(S.Collation2, nullptr) << "English.efi publishes the EFI 1.10 record alone";
}

TEST(EnglishStart, InstallProtocolInterfaceStatusIsPassedOn) {
  for (fw::Status Error :
       {fw::InvalidParameter, fw::OutOfResources, fw::Unsupported, fw::Error(0x77)}) {
    fw::FirmwareBehaviour B;
    B.InstallProtocolStatus = Error;
    Started S = Start(B);
    EXPECT_EQ(S.Status, Error) << fw::StatusText(Error);
    EXPECT_EQ(S.Firmware->Calls().size(), 3u);
  }
}

}  // namespace

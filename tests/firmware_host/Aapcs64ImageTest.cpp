// SPDX-License-Identifier: BSD-2-Clause
// AArch64 drivers built to break, each in one way, what AAPCS64 and the UEFI binding promise
// the caller: the registers a callee keeps (X19-X28, X29, D8-D15, SP), X18, which belongs to
// the platform, and SP 16-byte aligned at every call into the firmware. Each is stopped and
// reported, naming what it broke, and the host carries on; a driver that keeps every promise
// passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Firmware.h"
#include "GuardedCollation.h"
#include "MisbehavingImages.h"

namespace {

// Members that return with a register the caller relies on changed.
TEST(Aapcs64Image, WhatAMemberMustKeepIsCheckedOnReturn) {
  const struct {
    const char *Image;
    const char *Broken;  // empty: the call must succeed
  } Cases[] = {
      {"Conforming", ""},
      {"X19Clobbered", "StriColl broke the calling convention: X19 not as the caller left it"},
      {"X18Clobbered", "StriColl broke the calling convention: X18 not as the caller left it"},
      {"D8Clobbered", "StriColl broke the calling convention: D8 not as the caller left it"},
  };
  for (const auto &K : Cases) {
    StartedDriver R = StartMisbehaving(K.Image);
    ASSERT_TRUE(R.Started && R.Status == fw::Success) << K.Image << ": " << R.Error;
    fw::GuardedCollation C(*R.Firmware, R.Record);
    fw::Intn Order = 1;
    const bool Returned = C.StriColl(u"abc", u"ABC", Order);
    if (*K.Broken == '\0') {
      EXPECT_TRUE(Returned) << K.Image << ": " << fw::FaultText(C.LastFault());
      EXPECT_EQ(Order, 0) << K.Image;
    } else {
      EXPECT_FALSE(Returned) << K.Image;
      EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Convention) << K.Image;
      EXPECT_EQ(fw::FaultText(C.LastFault()), K.Broken) << K.Image;
    }
    // The member that keeps its promises still answers.
    bool Match = false;
    ASSERT_TRUE(C.MetaiMatch(u"Readme.TXT", u"*.txt", Match)) << fw::FaultText(C.LastFault());
    EXPECT_TRUE(Match) << K.Image;
  }
}

// Entries that break a promise at their call into the firmware, then put things right before
// they return: only the service entry can see it, and it stops the call before the service
// runs.
TEST(Aapcs64Image, WhatACallIntoTheFirmwareMustHoldIsCheckedAtTheCall) {
  const struct {
    const char *Image;
    const char *Says;
  } Cases[] = {
      {"X18AtServiceCall", "X18 changed at a call into the firmware"},
      {"MisalignedServiceCall", "SP not 16-byte aligned at a call into the firmware"},
  };
  for (const auto &K : Cases) {
    StartedDriver R = StartMisbehaving(K.Image);
    const fw::Fault &F = R.Firmware->LastFault();
    EXPECT_FALSE(R.Started) << K.Image;
    EXPECT_EQ(F.Kind, fw::FaultKind::Convention) << K.Image << ": " << R.Error;
    EXPECT_EQ(F.Running, "the entry point") << K.Image;
    EXPECT_NE(R.Error.find(K.Says), std::string::npos) << K.Image << ": " << R.Error;
    EXPECT_TRUE(F.InImage) << K.Image << ": " << R.Error;
    EXPECT_TRUE(R.Firmware->Calls().empty()) << K.Image << ": the service ran";
  }
}

}  // namespace

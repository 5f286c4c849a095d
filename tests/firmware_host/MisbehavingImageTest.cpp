// SPDX-License-Identifier: BSD-2-Clause
// Drivers built to misbehave, each in one way, run in the firmware host: every one is
// stopped and reported, or refused what it asks for, and the host carries on.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <memory>
#include <string>

#include "Firmware.h"
#include "GuardedCollation.h"
#include "MisbehavingImages.h"

namespace {

#if defined(__x86_64__)
constexpr bool X64 = true;
#else
constexpr bool X64 = false;
#endif

// After whatever went wrong, the record still answers through the host (through a member
// none of these drivers breaks).
void ExpectStillAnswers(fw::GuardedCollation &C) {
  std::string Fat(11, ' ');
  bool Lossy = true;
  ASSERT_TRUE(C.StrToFat(u"abc", Fat, Lossy)) << fw::FaultText(C.LastFault());
  EXPECT_EQ(Fat, "ABC        ");
  EXPECT_FALSE(Lossy);
}

struct EntryFault {
  const char *Image;
  fw::FaultKind Kind;
  const char *Says;  // a part of the report
};

// Entries that hand a service memory they may not use, run out of stack inside one, call the
// operating system or never return: each is stopped, and the report names the image's
// instruction that did it.
TEST(MisbehavingImage, EntriesThatMisbehaveAreStoppedAndReported) {
  const EntryFault Cases[] = {
      {"SetMemNull", fw::FaultKind::BadBuffer,
       "SetMem was handed 16 bytes at 0x0, which the image may not write"},
      {"SetMemOverCode", fw::FaultKind::BadBuffer, "which the image may not write"},
      {"SetMemAboveStack", fw::FaultKind::BadBuffer, "SetMem was handed 8192 bytes at"},
      {"RecursionInSetMem", fw::FaultKind::Exception,
       "page fault (SIGSEGV) in SetMem (called from image offset 0x"},
      {"SystemCall", fw::FaultKind::SystemCall, "the image may not call the operating system"},
      {"EntryLoops", fw::FaultKind::Timeout, "the entry point did not return within"},
  };
  for (const EntryFault &C : Cases) {
    if (C.Kind == fw::FaultKind::SystemCall && !fw::SystemCallsFiltered()) {
      continue;  // a sanitized build: its own system calls would go through
    }
    fw::FirmwareLimits Limits;
    Limits.TimeoutSeconds = 1;
    StartedDriver R = StartMisbehaving(C.Image, Limits);
    const fw::Fault &F = R.Firmware->LastFault();
    EXPECT_FALSE(R.Started) << C.Image;
    EXPECT_EQ(F.Kind, C.Kind) << C.Image << ": " << R.Error;
    EXPECT_EQ(F.Running, "the entry point") << C.Image;
    EXPECT_NE(R.Error.find(C.Says), std::string::npos) << C.Image << ": " << R.Error;
    EXPECT_EQ(R.Error, fw::FaultText(F)) << C.Image;
    EXPECT_TRUE(F.InImage) << C.Image << ": " << R.Error;
  }
}

// Pointers a service must not take are refused with EFI_INVALID_PARAMETER, and nothing is
// installed.
TEST(MisbehavingImage, ServicesRefuseBadPointers) {
  for (const char *Image : {"AllocatePoolBadBuffer", "InstallBadHandle", "InstallBadGuid"}) {
    StartedDriver R = StartMisbehaving(Image);
    ASSERT_TRUE(R.Started) << Image << ": " << R.Error;
    EXPECT_EQ(R.Status, fw::InvalidParameter) << Image;
    EXPECT_TRUE(R.Firmware->Protocols().empty()) << Image;
  }
}

// Members that write past the end of what they were given fault in their own code, at the
// guard page after the buffer; one that writes before it is caught on return.
TEST(MisbehavingImage, MembersWritingOutsideTheirBuffersAreStopped) {
  {
    StartedDriver R = StartMisbehaving("StrUprOverrun");
    ASSERT_TRUE(R.Started && R.Status == fw::Success) << R.Error;
    fw::GuardedCollation C(*R.Firmware, R.Record);
    std::u16string S = u"abc";
    EXPECT_FALSE(C.StrUpr(S));
    EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Exception);
    EXPECT_EQ(C.LastFault().Running, "StrUpr");
    EXPECT_TRUE(C.LastFault().InImage) << fw::FaultText(C.LastFault());
    EXPECT_EQ(
        fw::FaultText(C.LastFault()).rfind("page fault (SIGSEGV) in StrUpr at image offset", 0), 0u)
        << fw::FaultText(C.LastFault());
    EXPECT_EQ(S, u"abc") << "a member that faulted changed the host's string";
    ExpectStillAnswers(C);
  }
  {
    StartedDriver R = StartMisbehaving("StrToFatOverrun");
    ASSERT_TRUE(R.Started && R.Status == fw::Success) << R.Error;
    fw::GuardedCollation C(*R.Firmware, R.Record);
    std::string Fat(11, ' ');
    bool Lossy = false;
    EXPECT_FALSE(C.StrToFat(u"readme.txt", Fat, Lossy));
    EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Exception);
    EXPECT_EQ(C.LastFault().Running, "StrToFat");
    EXPECT_TRUE(C.LastFault().InImage);
    EXPECT_EQ(Fat, std::string(11, ' ')) << "a member that faulted changed the host's buffer";
    bool Match = false;
    ASSERT_TRUE(C.MetaiMatch(u"Readme.TXT", u"*.txt", Match)) << fw::FaultText(C.LastFault());
    EXPECT_TRUE(Match);
  }
  {
    StartedDriver R = StartMisbehaving("StrLwrUnderrun");
    ASSERT_TRUE(R.Started && R.Status == fw::Success) << R.Error;
    fw::GuardedCollation C(*R.Firmware, R.Record);
    std::u16string S = u"ABC";
    EXPECT_FALSE(C.StrLwr(S));
    EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::BadBuffer);
    EXPECT_EQ(fw::FaultText(C.LastFault()),
              "a write before the start of a buffer the host handed over in StrLwr");
    ExpectStillAnswers(C);
  }
}

uintptr_t Flags() {
  uintptr_t F;
#if defined(__x86_64__)
  __asm__ volatile("pushfq\n\tpopq %0" : "=r"(F));
#else
  __asm__ volatile("pushfl\n\tpopl %0" : "=r"(F));
#endif
  return F;
}

// Members that return with what the convention keeps changed are reported, naming what
// they broke; the alignment-check flag, which the convention leaves free, is only cleared.
TEST(MisbehavingImage, TheCallingConventionIsCheckedOnReturn) {
  const struct {
    const char *Image;
    const char *Broken;  // empty: the call must succeed
  } Cases[] = {
      {"CalleeSavedClobbered",
       X64 ? "RBX, XMM6 not as the caller left them" : "EBX not as the caller left it"},
      {"DirectionFlagLeftSet", "DF set"},
      {"StdcallMember", X64 ? "" : "ESP not as the caller left it"},
      {"AlignmentCheckLeftSet", ""},
  };
  for (const auto &K : Cases) {
    StartedDriver R = StartMisbehaving(K.Image);
    ASSERT_TRUE(R.Started && R.Status == fw::Success) << K.Image << ": " << R.Error;
    fw::GuardedCollation C(*R.Firmware, R.Record);
    fw::Intn Order = 1;
    bool Match = false;
    const bool Returned = std::string(K.Image) == "DirectionFlagLeftSet"
                              ? C.MetaiMatch(u"abc", u"a*", Match)
                              : C.StriColl(u"abc", u"ABC", Order);
    EXPECT_EQ((Flags() & 0x40400), 0u) << K.Image << ": DF or AC is still set";
    if (*K.Broken == '\0') {
      EXPECT_TRUE(Returned) << K.Image << ": " << fw::FaultText(C.LastFault());
      EXPECT_EQ(Order, 0) << K.Image;
    } else {
      EXPECT_FALSE(Returned) << K.Image;
      EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Convention) << K.Image;
      EXPECT_NE(fw::FaultText(C.LastFault()).find(K.Broken), std::string::npos)
          << K.Image << ": " << fw::FaultText(C.LastFault());
    }
    ExpectStillAnswers(C);
  }
}

// Floating-point state a member leaves behind is the host's again when the call returns, on
// the thread that made it: exception flags (which the convention leaves free) are cleared
// and the call answers; a changed rounding mode is a broken convention, and put back too.
TEST(MisbehavingImage, TheHostsFloatingPointStateIsPutBack) {
  if (!X64) {
    GTEST_SKIP() << "the IA-32 host checks no floating-point state";
  }
  StartedDriver R = StartMisbehaving("FloatingStateChanged");
  ASSERT_TRUE(R.Started && R.Status == fw::Success) << R.Error;
  fw::GuardedCollation C(*R.Firmware, R.Record);
  int Raised = -1, Rounding = -1;
  fw::Intn Order = 1;
  ASSERT_TRUE(C.Batch("StriColl", 8, [&](fw::BatchCalls &M) {
    std::feclearexcept(FE_ALL_EXCEPT);
    for (int I = 0; I < 2; I++) {  // the second call starts from the state the first left
      Order = M.StriColl(u"abc", u"ABC");
    }
    Raised = std::fetestexcept(FE_ALL_EXCEPT);
    Rounding = std::fegetround();
  })) << fw::FaultText(C.LastFault());
  EXPECT_EQ(Order, 0);
  EXPECT_EQ(Raised, 0) << "the member's exception flags reached the host";
  EXPECT_EQ(Rounding, FE_TONEAREST);

  bool Match = false;
  EXPECT_FALSE(C.MetaiMatch(u"abc", u"a*", Match));
  EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Convention);
  EXPECT_NE(fw::FaultText(C.LastFault()).find("MXCSR"), std::string::npos)
      << fw::FaultText(C.LastFault());
  ASSERT_TRUE(C.Batch("StriColl", 8, [&](fw::BatchCalls &M) {
    Order = M.StriColl(u"abc", u"abd");
    Rounding = std::fegetround();
  })) << fw::FaultText(C.LastFault());
  EXPECT_LT(Order, 0);
  EXPECT_EQ(Rounding, FE_TONEAREST) << "the member's rounding mode reached the host";
}

// A service called with the stack misaligned works all the same.
TEST(MisbehavingImage, AServiceCalledWithAMisalignedStackWorks) {
  StartedDriver R = StartMisbehaving("MisalignedServiceCall");
  ASSERT_TRUE(R.Started) << R.Error;
  EXPECT_EQ(R.Status, fw::Success);
  ASSERT_NE(R.Record, nullptr);
  ASSERT_GE(R.Firmware->Calls().size(), 1u);
  EXPECT_EQ(R.Firmware->Calls()[0].Result, fw::Success);
}

// A service the host lacks answers EFI_UNSUPPORTED, and the image may go on without it.
TEST(MisbehavingImage, AMissingServiceAnswersUnsupported) {
  StartedDriver R = StartMisbehaving("CallsLocateProtocol");
  ASSERT_TRUE(R.Started) << R.Error;
  EXPECT_EQ(R.Status, fw::Success);
  EXPECT_EQ(R.Firmware->UnsupportedCalls(), std::vector<size_t>{37});
  ASSERT_FALSE(R.Firmware->Calls().empty());
  EXPECT_EQ(R.Firmware->Calls()[0].Result, fw::Unsupported);
  EXPECT_NE(R.Record, nullptr);
}

// The pool ends at its limit: past it AllocatePool answers EFI_OUT_OF_RESOURCES.
TEST(MisbehavingImage, ThePoolEndsAtItsLimit) {
  fw::FirmwareLimits Limits;
  Limits.PoolLimit = size_t{8} << 20;
  StartedDriver R = StartMisbehaving("PoolWithoutEnd", Limits);
  ASSERT_TRUE(R.Started) << R.Error;
  size_t Given = 0;
  fw::Status Refused = fw::Success;
  for (const fw::ServiceCall &Call : R.Firmware->Calls()) {
    if (Call.Slot == fw::AllocatePoolSlot && Call.Arg[1] == (size_t{1} << 20)) {
      Given += Call.Result == fw::Success;
      Refused = Call.Result == fw::Success ? Refused : Call.Result;
    }
  }
  EXPECT_EQ(Given, 8u);
  EXPECT_EQ(Refused, fw::OutOfResources);
  // The block given back makes room for the tables' block.
  EXPECT_EQ(R.Status, fw::Success);
  EXPECT_NE(R.Record, nullptr);
}

// Many installations all land in the database, each on a handle of its own.
TEST(MisbehavingImage, ManyInstallationsAllLand) {
  StartedDriver R = StartMisbehaving("ManyInstallations");
  ASSERT_TRUE(R.Started) << R.Error;
  EXPECT_EQ(R.Status, fw::Success);
  const std::vector<fw::InstalledProtocol> Installed = R.Firmware->Protocols();
  ASSERT_EQ(Installed.size(), 200001u);
  EXPECT_NE(Installed[0].Handle, Installed[200000].Handle);
  EXPECT_EQ(R.Firmware->CallCount(), 200003u);
}

// A warning is a success.
TEST(MisbehavingImage, AWarningFromTheEntryIsASuccess) {
  StartedDriver R = StartMisbehaving("WarningStatus");
  ASSERT_TRUE(R.Started) << R.Error;
  EXPECT_EQ(R.Status, 5u);
  EXPECT_TRUE(fw::IsWarning(R.Status));
  EXPECT_EQ(fw::StatusText(R.Status), "0x5 (EFI_WARN_STALE_DATA)");
  EXPECT_NE(R.Record, nullptr);
}

// An image that needs no relocations loads wherever the host puts it.
TEST(MisbehavingImage, AnImageWithoutRelocationsLoads) {
  StartedDriver R = StartMisbehaving("NoRelocations");
  ASSERT_TRUE(R.Started) << R.Error;
  ASSERT_EQ(R.Status, fw::Success);
  ASSERT_NE(R.Record, nullptr);
  fw::GuardedCollation C(*R.Firmware, R.Record);
  ExpectStillAnswers(C);
}

// A member that never returns is stopped by the watchdog.
TEST(MisbehavingImage, AMemberThatNeverReturnsIsStopped) {
  fw::FirmwareLimits Limits;
  Limits.TimeoutSeconds = 1;
  StartedDriver R = StartMisbehaving("MemberLoops", Limits);
  ASSERT_TRUE(R.Started && R.Status == fw::Success) << R.Error;
  fw::GuardedCollation C(*R.Firmware, R.Record);
  bool Match = true;
  EXPECT_FALSE(C.MetaiMatch(u"abc", u"*", Match));
  EXPECT_EQ(C.LastFault().Kind, fw::FaultKind::Timeout);
  EXPECT_EQ(
      fw::FaultText(C.LastFault()).rfind("MetaiMatch did not return within the time limit", 0), 0u)
      << fw::FaultText(C.LastFault());
  fw::Intn Order = 1;
  EXPECT_TRUE(C.StriColl(u"a", u"A", Order)) << "the next call runs as ever";
  EXPECT_EQ(Order, 0);
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
// Damaged images that every header check passes: their code faults when it runs, and the
// firmware host reports the fault, where it happened and what was running, instead of
// dying of the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "Damages.h"
#include "Firmware.h"
#include "PageMap.h"
#include "TestImages.h"

namespace {

// A copy of the image under test, to damage.
std::vector<uint8_t> RealImage() {
  return ImageBytes(EnglishImagePath());
}

Damage Named(const char *Name) {
  for (Damage &D : FaultingDamages()) {
    if (std::strcmp(D.Name, Name) == 0) {
      return D;
    }
  }
  ADD_FAILURE() << "no damage " << Name;
  return {};
}

struct Faulted {
  std::unique_ptr<fw::Firmware> Firmware;
  bool Started = false;
  std::string Error;
  ImageFile File;
};

Faulted StartDamaged(const Damage &D) {
  ImageFile File(RealImage());
  D.Apply(File);
  auto Firmware = std::make_unique<fw::Firmware>();
  fw::Status Status = 0;
  std::string Error;
  const bool Started = Firmware->LoadAndStart(File.B, Status, Error);
  return {std::move(Firmware), Started, Error, std::move(File)};
}

// What the firmware's exception handler must say about a fault at the entry.
struct EntryFault {
  const char *Damage;
  const char *Exception;
  int Signal;
  uint32_t Offset;  // of the faulting instruction, from the entry
};

TEST(ImageFault, CodeAtTheEntryFaultsAndIsReported) {
  const EntryFault Cases[] = {
#if defined(__aarch64__)
    {"entry-udf", "undefined instruction (SIGILL)", SIGILL, 0},
    {"entry-brk", "breakpoint (SIGTRAP)", SIGTRAP, 0},
    {"entry-privileged", "undefined instruction (SIGILL)", SIGILL, 0},
    {"entry-misaligned-exclusive", "alignment fault (SIGBUS)", SIGBUS, 8},
    {"entry-null-store", "data abort (SIGSEGV)", SIGSEGV, 4},
    // The handler must run on a stack of its own: the image's is gone.
    {"entry-stack-lost", "data abort (SIGSEGV)", SIGSEGV, 8},
#else
    {"entry-ud2", "invalid opcode (SIGILL)", SIGILL, 0},
    {"entry-int3", "breakpoint (SIGTRAP)", SIGTRAP, 0},
    {"entry-divide-by-zero", "divide error (SIGFPE)", SIGFPE, 2},
    {"entry-hlt", "general protection fault (SIGSEGV)", SIGSEGV, 0},
    {"entry-null-store", "page fault (SIGSEGV)", SIGSEGV, 2},
    // The handler must run on a stack of its own: the image's is gone.
    {"entry-stack-lost", "page fault (SIGSEGV)", SIGSEGV, 2},
#endif
  };
  for (const EntryFault &C : Cases) {
    Faulted R = StartDamaged(Named(C.Damage));
    const fw::Fault &F = R.Firmware->LastFault();
    EXPECT_FALSE(R.Started) << C.Damage;
    EXPECT_EQ(F.Signal, C.Signal) << C.Damage << ": " << R.Error;
    EXPECT_EQ(F.Exception, C.Exception) << C.Damage;
    EXPECT_TRUE(F.InImage) << C.Damage;
    const uint32_t Offset = R.File.EntryRva() + C.Offset;
    EXPECT_EQ(F.Offset, Offset) << C.Damage;
    EXPECT_EQ(F.Instruction, R.Firmware->Image().Base() + Offset) << C.Damage;
    EXPECT_EQ(F.Running, "the entry point") << C.Damage;
    EXPECT_EQ(R.Error, fw::FaultText(F)) << C.Damage;
    char Where[64];
    std::snprintf(Where, sizeof Where, " in the entry point at image offset 0x%X, address 0x",
                  Offset);
    EXPECT_EQ(R.Error.rfind(std::string(C.Exception) + Where, 0), 0u) << R.Error;
    EXPECT_TRUE(R.Firmware->Protocols().empty()) << C.Damage;
  }
  // The addresses the faults name.
  EXPECT_EQ(StartDamaged(Named("entry-null-store")).Firmware->LastFault().Address, 0u);
#if defined(__aarch64__)
  Faulted Ill = StartDamaged(Named("entry-udf"));
#else
  Faulted Ill = StartDamaged(Named("entry-ud2"));
#endif
  EXPECT_EQ(Ill.Firmware->LastFault().Address, Ill.Firmware->LastFault().Instruction);
}

TEST(ImageFault, ZeroedCodeFaultsInsideTheImage) {
  Faulted R = StartDamaged(Named("zeroed-code"));
  const fw::Fault &F = R.Firmware->LastFault();
  ASSERT_FALSE(R.Started);
#if defined(__aarch64__)
  // An all-zero word is udf #0.
  EXPECT_EQ(F.Signal, SIGILL) << R.Error;
#else
  EXPECT_EQ(F.Signal, SIGSEGV) << R.Error;
#endif
  EXPECT_TRUE(F.InImage) << R.Error;
  // Zeros run on from the entry until something faults, at the latest at the end of the code.
  const size_t Text = R.File.SectionNamed(".text");
  EXPECT_GE(F.Offset, R.File.EntryRva()) << R.Error;
  EXPECT_LE(F.Offset, (R.File.VirtualAddress(Text) + R.File.VirtualSize(Text) + 0xFFFu) & ~0xFFFu)
      << R.Error;
}

// The relocated field is the address a jump takes: the jump lands in .rdata, which is not
// executable, and the fault names that very address inside the image.
TEST(ImageFault, ARelocationIntoTheCodeIsAppliedAndItsJumpFaults) {
  Faulted R = StartDamaged(Named("relocation-into-code"));
  const fw::Fault &F = R.Firmware->LastFault();
  ASSERT_FALSE(R.Started);
  const uint32_t Rdata = R.File.VirtualAddress(R.File.SectionNamed(".rdata"));
  EXPECT_EQ(F.Signal, SIGSEGV) << R.Error;
#if defined(__aarch64__)
  EXPECT_EQ(F.Exception, "instruction abort (SIGSEGV)");
#else
  EXPECT_EQ(F.Exception, "page fault (SIGSEGV)");
#endif
  EXPECT_TRUE(F.InImage) << R.Error;
  EXPECT_EQ(F.Offset, Rdata) << R.Error;
  EXPECT_EQ(F.Address, R.Firmware->Image().Base() + Rdata);
}

// With ImageBase changed, every relocated pointer is off by the change. Code that uses an
// absolute address (the IA-32 entry) faults on its data; where only the record holds them
// (x64), the call through the record jumps to where there is no code.
TEST(ImageFault, AChangedImageBaseFaultsWhereThePointersAreUsed) {
  Faulted R = StartDamaged(Named("image-base-moved"));
  fw::Fault F = R.Firmware->LastFault();
  const pe::PeImage &Image = R.Firmware->Image();
  if (!R.Started) {
    EXPECT_EQ(F.Running, "the entry point");
  } else {
    auto *C =
        static_cast<fw::CollationProtocol *>(R.Firmware->LocateProtocol(fw::UnicodeCollationGuid));
    ASSERT_NE(C, nullptr);
    const auto Member = reinterpret_cast<uintptr_t>(C->MetaiMatch);
    std::vector<pe::PageRange> Map;
    std::string Error;
    ASSERT_TRUE(pe::ReadPageMap(Map, Error)) << Error;
    ASSERT_EQ(pe::RangeAt(Map, Member), nullptr) << "something is mapped where the pointer went";
    char16_t S[] = u"a", P[] = u"*";
    EXPECT_FALSE(fw::RunGuarded(
        *R.Firmware, "MetaiMatch", [&] { C->MetaiMatch(C, S, P); }, F));
    EXPECT_EQ(F.Running, "MetaiMatch");
    EXPECT_FALSE(F.InImage);
    EXPECT_EQ(F.Instruction, Member);
    EXPECT_EQ(F.Address, Member);
    EXPECT_NE(fw::FaultText(F).find("outside the image"), std::string::npos) << fw::FaultText(F);
  }
  EXPECT_EQ(F.Signal, SIGSEGV) << fw::FaultText(F);
  EXPECT_FALSE(Image.Contains(F.Address)) << fw::FaultText(F);
}

// A member's code faults after a good start; the report names the member, and the next
// call into the image runs as ever.
TEST(ImageFault, AFaultingMemberIsReportedAndTheNextCallRuns) {
  uint32_t MatchRva = 0;
  {
    fw::Firmware Fw;
    fw::Status Status;
    std::string Error;
    ASSERT_TRUE(Fw.LoadAndStart(RealImage(), Status, Error)) << Error;
    auto *C = static_cast<fw::CollationProtocol *>(Fw.LocateProtocol(fw::UnicodeCollationGuid));
    ASSERT_NE(C, nullptr);
    MatchRva =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(C->MetaiMatch) - Fw.Image().Base());
  }
  ImageFile File(RealImage());
#if defined(__aarch64__)
  File.Patch(MatchRva, Words({0x00000000}));  // udf #0
  const char *Said = "undefined instruction (SIGILL) in MetaiMatch at image offset";
#else
  File.Patch(MatchRva, {0x0F, 0x0B});  // ud2
  const char *Said = "invalid opcode (SIGILL) in MetaiMatch at image offset";
#endif
  fw::Firmware Fw;
  fw::Status Status = 1;
  std::string Error;
  ASSERT_TRUE(Fw.LoadAndStart(File.B, Status, Error)) << Error;
  ASSERT_EQ(Status, fw::Success);
  auto *C = static_cast<fw::CollationProtocol *>(Fw.LocateProtocol(fw::UnicodeCollationGuid));
  ASSERT_NE(C, nullptr);

  struct sigaction Before {};
  ASSERT_EQ(sigaction(SIGILL, nullptr, &Before), 0);
  char16_t S[] = u"Readme.TXT", P[] = u"*.txt";
  fw::Fault F;
  EXPECT_FALSE(fw::RunGuarded(
      Fw, "MetaiMatch", [&] { C->MetaiMatch(C, S, P); }, F));
  EXPECT_EQ(F.Signal, SIGILL);
  EXPECT_EQ(F.Running, "MetaiMatch");
  EXPECT_TRUE(F.InImage);
  EXPECT_EQ(F.Offset, MatchRva);
  EXPECT_EQ(fw::FaultText(F).find(Said), 0u) << fw::FaultText(F);
  // The host's own handlers are back once the call is over.
  struct sigaction After {};
  ASSERT_EQ(sigaction(SIGILL, nullptr, &After), 0);
  EXPECT_EQ(reinterpret_cast<void *>(After.sa_handler),
            reinterpret_cast<void *>(Before.sa_handler));

  char16_t A[] = u"abc", B[] = u"ABC";
  fw::Intn Order = 1;
  EXPECT_TRUE(fw::RunGuarded(
      Fw, "StriColl", [&] { Order = C->StriColl(C, A, B); }, F));
  EXPECT_EQ(Order, 0);
  EXPECT_EQ(F.Signal, 0);
}

// Only the image's faults are caught: one in the host's own code is a bug of ours and ends
// the program as before (by the signal, or through AddressSanitizer's report when the host
// runs under it). A child that carries on exits with 0, which is not a death.
TEST(ImageFaultDeathTest, AFaultInTheHostsOwnCodeIsNotCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fw::Firmware Fw;
        fw::Status Status;
        std::string Error;
        if (Fw.LoadAndStart(RealImage(), Status, Error)) {
          fw::Fault F;
          int *volatile Nowhere = nullptr;
          fw::RunGuarded(
              Fw, "the host", [&] { *Nowhere = 1; }, F);
        }
        std::exit(0);
      },
      "");
}

}  // namespace

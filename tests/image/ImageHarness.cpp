// SPDX-License-Identifier: BSD-2-Clause
#include "ImageHarness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"

// StartCalls is AllocatePool, SetMem and one InstallProtocolInterface for the first image; the
// second adds another installation, hence 4.
const DriverImage DriverImages[2] = {
    {"English", EnglishImagePath, 3, false},
    {"EnglishCollation2", Collation2ImagePath, 4, true},
};

void PrintTo(const DriverImage &Image, std::ostream *Out) {
  *Out << Image.Name;
}

Started Start(const std::string &Path, fw::FirmwareBehaviour Behaviour) {
  Started S;
  S.Firmware = std::make_unique<fw::Firmware>(Behaviour);
  std::string Error;
  // True here means the image was loaded and its entry ran. An error the entry itself returns
  // lands in S.Status, which is left for the caller to judge, since some tests provoke one.
  EXPECT_TRUE(S.Firmware->LoadAndStart(ImageBytes(Path), S.Status, Error)) << Path << ": " << Error;
  S.Collation =
      static_cast<fw::CollationProtocol *>(S.Firmware->LocateProtocol(fw::UnicodeCollationGuid));
  S.Collation2 =
      static_cast<fw::CollationProtocol *>(S.Firmware->LocateProtocol(fw::UnicodeCollation2Guid));
  return S;
}

// The EFI 1.10 record comes first. A start that published nothing gives an empty list, over which
// a loop of checks would pass without testing anything, so callers check the size or the status
// beforehand.
std::vector<PublishedRecord> Records(const Started &S) {
  std::vector<PublishedRecord> R;
  if (S.Collation != nullptr) {
    R.push_back({"EFI 1.10 record", S.Collation});
  }
  if (S.Collation2 != nullptr) {
    R.push_back({"Unicode Collation 2 record", S.Collation2});
  }
  return R;
}

void ExpectConstantRecord(const pe::PeImage &Image, const fw::CollationProtocol *Record,
                          const char *Language) {
  ASSERT_NE(Record, nullptr);
  const pe::LoadedSection *Section = Image.SectionAt(Addr(Record));
  ASSERT_NE(Section, nullptr) << "the record is not inside the image";
  EXPECT_FALSE(Section->Writable || Section->Executable) << "the record is in " << Section->Name;
  // The section was looked up by the record's first byte; its last byte must lie in a section of
  // the image too.
  ASSERT_NE(Image.SectionAt(Addr(Record) + sizeof(fw::CollationProtocol) - 1), nullptr);

  const void *Members[] = {
      reinterpret_cast<void *>(Record->StriColl), reinterpret_cast<void *>(Record->MetaiMatch),
      reinterpret_cast<void *>(Record->StrLwr),   reinterpret_cast<void *>(Record->StrUpr),
      reinterpret_cast<void *>(Record->FatToStr), reinterpret_cast<void *>(Record->StrToFat)};
  for (const void *M : Members) {
    const pe::LoadedSection *Code = Image.SectionAt(Addr(M));
    ASSERT_NE(Code, nullptr) << "a member points outside the image";
    EXPECT_TRUE(Code->Executable);
  }
  const pe::LoadedSection *Text = Image.SectionAt(Addr(Record->SupportedLanguages));
  ASSERT_NE(Text, nullptr);
  EXPECT_FALSE(Text->Writable);
  // The terminator is compared as well, so "eng" does not pass for "en": the third byte would be g
  // instead of NUL.
  EXPECT_EQ(std::memcmp(Record->SupportedLanguages, Language, std::strlen(Language) + 1), 0)
      << "the language is not \"" << Language << "\"";
}

void ExpectKnownAnswers(fw::CollationProtocol *C) {
  // The host's StriColl is called below with a null This, so its tables must be in place before
  // the first case.
  UseHostCollationTables();
  for (const StriCollCase &K : StriCollCases) {
    std::u16string A = K.Str1, B = K.Str2;
    auto HA = Str16(K.Str1), HB = Str16(K.Str2);
    EXPECT_EQ(C->StriColl(C, A.data(), B.data()), K.Expected) << Printable(K.Str1);
    EXPECT_EQ(StriColl(nullptr, HA.data(), HB.data()), K.Expected) << Printable(K.Str1);
  }
  for (const CaseConversionCase &K : CaseConversionCases) {
    std::u16string L = K.Input, U = K.Input;
    C->StrLwr(C, L.data());
    C->StrUpr(C, U.data());
    EXPECT_EQ(L, K.Lower);
    EXPECT_EQ(U, K.Upper);
  }
  for (const MatchCase &K : MatchCases) {
    std::u16string Str = K.String, Pat = K.Pattern;
    // The result must be exactly 1 or 0; another nonzero value fails even where a match is
    // expected.
    EXPECT_EQ(C->MetaiMatch(C, Str.data(), Pat.data()), K.Expected ? 1 : 0)
        << Printable(K.String) << " against " << Printable(K.Pattern);
  }
  for (const FatToStrCase &K : FatToStrCases) {
    std::string Fat = K.Fat;
    // Filler shows how far the member wrote. With FatSize 8 and an expected result of 3 units, Out
    // has 12 units, and the 8 after the terminator must still be filler.
    std::u16string Out(K.FatSize + 4, u'\uA5A5');
    C->FatToStr(C, K.FatSize, Fat.data(), Out.data());
    EXPECT_EQ(std::u16string(Out.c_str()), K.Expected);
    EXPECT_EQ(Out.substr(K.Expected.size() + 1),
              std::u16string(Out.size() - K.Expected.size() - 1, u'\uA5A5'));
  }
  for (const StrToFatCase &K : StrToFatCases) {
    std::u16string Str = K.String;
    // Written holds every byte the member may change. If it has 5 bytes and FatSize is 8, the
    // other 7 of the 12 must keep their filler, those inside FatSize included.
    std::string Fat(K.FatSize + 4, '\xA5');
    EXPECT_EQ(C->StrToFat(C, Str.data(), K.FatSize, Fat.data()), K.Lossy ? 1 : 0);
    EXPECT_EQ(Fat, K.Written + std::string(Fat.size() - K.Written.size(), '\xA5'))
        << Printable(K.String);
  }
}

// The calls every path past a successful allocation begins with, those English.efi makes:
// AllocatePool, SetMem on the block it gave, and the EFI 1.10 record installed on a new
// handle. Returns the block.
uintptr_t ExpectPrologue(const std::vector<fw::ServiceCall> &Calls) {
  EXPECT_GE(Calls.size(), 3u);
  // ASSERT_GE cannot be used in a function that returns a value, so this return keeps the indexing
  // below within bounds.
  if (Calls.size() < 3) {
    return 0;
  }
  EXPECT_EQ(Calls[0].Slot, fw::AllocatePoolSlot);
  EXPECT_EQ(Calls[0].Arg[0], fw::BootServicesData);
  EXPECT_EQ(Calls[0].Arg[1], 768u);
  EXPECT_NE(Calls[0].Arg[2], 0u);
  // AllocatePool takes three arguments; the fourth slot holds the block it handed out.
  const uintptr_t Block = Calls[0].Arg[3];
  EXPECT_NE(Block, 0u);

  EXPECT_EQ(Calls[1].Slot, fw::SetMemSlot);
  EXPECT_EQ(Calls[1].Arg[0], Block) << "SetMem is not given the pool block";
  EXPECT_EQ(Calls[1].Arg[1], 768u);
  EXPECT_EQ(Calls[1].Arg[2], 0u);

  // The result of this call is not checked, because tests that make the installation fail use this
  // function too.
  EXPECT_EQ(Calls[2].Slot, fw::InstallProtocolInterfaceSlot);
  EXPECT_NE(Calls[2].Arg[0], 0u);
  EXPECT_EQ(Calls[2].Arg[1], 0u) << "the handle must hold NULL, so a new handle is made";
  EXPECT_EQ(fw::GuidText(Calls[2].Protocol), "1D85CD7F-F43D-11D2-9A0C-0090273FC14D");
  EXPECT_TRUE(fw::SameGuid(Calls[2].Protocol, fw::UnicodeCollationGuid));
  EXPECT_EQ(Calls[2].Arg[2], fw::NativeInterface);
  return Block;
}

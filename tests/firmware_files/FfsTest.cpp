// SPDX-License-Identifier: BSD-2-Clause
// Firmware files: what the writer puts in every field, checked here by sums and offsets
// computed afresh from the bytes; the files the build wrote; and the reader's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Ffs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened records a failure but does not stop the caller, which then gets an
// empty vector.
Bytes ReadBytes(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  EXPECT_TRUE(In) << Path;
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// An empty list gives no items at all, which is how HoldTheImageBesideThem notices that it has
// nothing to check. Two commas in a row give an empty item between them.
std::vector<std::string> Split(const std::string &List) {
  std::vector<std::string> Out;
  std::stringstream S(List);
  for (std::string Item; std::getline(S, Item, ',');) {
    Out.push_back(Item);
  }
  return Out;
}

// Reads three bytes, lowest first: 01 10 00 gives 0x1001. The caller must know that At + 2 is
// inside B.
uint32_t Get24(const Bytes &B, size_t At) {
  return B[At] | uint32_t{B[At + 1]} << 8 | uint32_t{B[At + 2]} << 16;
}

// Adds the half-open range from From up to, not including, To, modulo 256.
uint8_t Sum(const Bytes &B, size_t From, size_t To) {
  uint8_t S = 0;
  for (size_t I = From; I < To; I++) {
    S = static_cast<uint8_t>(S + B[I]);
  }
  return S;
}

// Widens each char to two bytes, low byte first, and ends with a two-byte zero, so "1.0.0" becomes
// 12 bytes. Nothing is decoded, so this is right for ASCII text only.
Bytes Ucs2(const std::string &Text) {
  Bytes Out;
  for (char C : Text) {
    Out.push_back(static_cast<uint8_t>(C));
    Out.push_back(0);
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

// Puts both checksums right again after a field was edited, so that the check behind them is
// the one that answers.
void Reseal(Bytes &B) {
  // Bit 0 of the attributes marks a large file with a 32-byte header. A test that changes this bit
  // must do so before calling Reseal.
  const size_t Header = (B[19] & 0x01) != 0 ? 32 : 24;
  // Both checksums and State count as zero in the header sum, so they are cleared first; otherwise
  // their old values would leak into the new checksum.
  B[16] = 0;
  B[17] = 0;
  const uint8_t State = B[23];
  B[23] = 0;
  // The negated sum brings the total to zero modulo 256: a sum of 0x30 stores 0xD0.
  B[16] = static_cast<uint8_t>(-Sum(B, 0, Header));
  B[17] = static_cast<uint8_t>(-Sum(B, Header, B.size()));
  // State goes back last and stays outside both sums, which is why tests can edit byte 23 without
  // resealing.
  B[23] = State;
}

ffsfile::DriverFile SampleDriver() {
  ffsfile::DriverFile D;
  EXPECT_TRUE(ffsfile::ParseGuid("7C752FFF-94FC-4361-8DB3-28B11E6F7E44", D.Name));
  D.UiName = "English";
  D.Version = "1.0.0";
  // Not a multiple of 4, so the sections after it need padding.
  for (int I = 0; I < 4097; I++) {
    D.Image.push_back(static_cast<uint8_t>(I * 7 + 1));
  }
  // PE files begin with these two letters; UnwrapsOnlyWhatIsAFirmwareFile passes this image on its
  // own as a bare PE file.
  D.Image[0] = 'M';
  D.Image[1] = 'Z';
  return D;
}

// A failed build is recorded here, but the caller still goes on with whatever Out holds.
Bytes SampleFile() {
  Bytes Out;
  std::string Error;
  EXPECT_TRUE(ffsfile::Build(SampleDriver(), Out, Error)) << Error;
  return Out;
}

TEST(FirmwareFileGuid, ReadsTheRegistryFormIntoMemoryOrder) {
  ffsfile::Guid G;
  ASSERT_TRUE(ffsfile::ParseGuid("1d85cd7f-f43d-11d2-9a0c-0090273fc14d", G));
  // The first three groups are stored lowest byte first and the last two as written: 1d85cd7f
  // becomes 7F CD 85 1D, while 9a0c stays 9A 0C.
  const ffsfile::Guid Want = {0x7F, 0xCD, 0x85, 0x1D, 0x3D, 0xF4, 0xD2, 0x11,
                              0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
  EXPECT_EQ(G, Want);
  EXPECT_EQ(ffsfile::GuidText(G), "1D85CD7F-F43D-11D2-9A0C-0090273FC14D");
  // The bad forms are empty, one digit short, one digit long, a hyphen one place late and a letter
  // that is not a hex digit. The last two have the right length, so a length check alone would let
  // them through.
  for (const char *Bad :
       {"", "1D85CD7F-F43D-11D2-9A0C-0090273FC14", "1D85CD7F-F43D-11D2-9A0C-0090273FC14DD",
        "1D85CD7FF-43D-11D2-9A0C-0090273FC14D", "1D85CD7F-F43D-11D2-9A0C-0090273FC14G"}) {
    EXPECT_FALSE(ffsfile::ParseGuid(Bad, G)) << Bad;
  }
}

// Every field of the header and every section, from the bytes themselves.
TEST(FirmwareFile, WritesEveryFieldAsThePiSpecificationDefinesIt) {
  const ffsfile::DriverFile D = SampleDriver();
  const Bytes F = SampleFile();
  // Stops here on a short file, because the checks below read fixed offsets up to 23.
  ASSERT_GE(F.size(), 24u);
  EXPECT_TRUE(std::equal(D.Name.begin(), D.Name.end(), F.begin()));
  EXPECT_EQ(F[18], 0x07) << "EFI_FV_FILETYPE_DRIVER";
  EXPECT_EQ(F[19], 0x40) << "FFS_ATTRIB_CHECKSUM alone: not fixed, no data alignment";
  EXPECT_EQ(Get24(F, 20), F.size());
  EXPECT_EQ(F[23], 0xF8) << "header and data valid, erased flash reading 1";
  // The header sums to zero with State and the file checksum counted as zero.
  EXPECT_EQ(static_cast<uint8_t>(Sum(F, 0, 24) - F[17] - F[23]), 0);
  // The data and the file checksum sum to zero.
  EXPECT_EQ(static_cast<uint8_t>(Sum(F, 24, F.size()) + F[17]), 0);

  struct Want {
    uint8_t Type;
    Bytes Data;
  };
  // The version section's data has a two-byte build number, zero here, in front of the text.
  Bytes Version = {0, 0};
  const Bytes VersionText = Ucs2("1.0.0");
  Version.insert(Version.end(), VersionText.begin(), VersionText.end());
  const std::vector<Want> Sections = {
      {0x10, D.Image}, {0x13, {0x06, 0x08}}, {0x15, Ucs2("English")}, {0x14, Version}};
  size_t At = 24;
  for (const Want &W : Sections) {
    // Sections start at multiples of 4 from the start of the file. The image's section runs from
    // 24 for 4 + 4097 bytes and ends at 4125, so three zero bytes lead to the next one at 4128.
    while (At % 4 != 0) {
      EXPECT_EQ(F[At], 0) << "padding at " << At;
      At++;
    }
    ASSERT_LE(At + 4, F.size());
    const uint32_t Size = Get24(F, At);
    EXPECT_EQ(F[At + 3], W.Type) << "section at " << At;
    ASSERT_EQ(Size, 4 + W.Data.size()) << "section type " << int{W.Type};
    ASSERT_LE(At + Size, F.size());
    EXPECT_EQ(Bytes(F.begin() + At + 4, F.begin() + At + Size), W.Data)
        << "section type " << int{W.Type};
    At += Size;
  }
  EXPECT_EQ(At, F.size()) << "nothing after the last section";

  // The reader sees the same.
  ffsfile::File P;
  std::string Error;
  // The checks above read the bytes without Parse, so a mistake shared by the writer and the
  // reader would still show.
  ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
  EXPECT_EQ(P.Name, D.Name);
  EXPECT_EQ(P.Type, 0x07);
  EXPECT_EQ(P.Attributes, 0x40);
  EXPECT_EQ(P.State, 0xF8);
  EXPECT_EQ(P.Size, F.size());
  ASSERT_EQ(P.Sections.size(), Sections.size());
  for (size_t I = 0; I < Sections.size(); I++) {
    EXPECT_EQ(P.Sections[I].Type, Sections[I].Type);
    EXPECT_EQ(P.Sections[I].Size, 4 + Sections[I].Data.size());
  }
  Bytes Image;
  ASSERT_TRUE(ffsfile::Pe32Image(F, P, Image, Error)) << Error;
  EXPECT_EQ(Image, D.Image);
}

// Two separate builds must agree byte for byte, so nothing that changes from call to call, such as
// the time, may enter the file.
TEST(FirmwareFile, TheSameInputGivesTheSameBytes) {
  EXPECT_EQ(SampleFile(), SampleFile());
}

TEST(FirmwareFile, WriterRefusesWhatItCannotWrite) {
  struct Case {
    const char *What;
    std::function<void(ffsfile::DriverFile &)> Edit;
  };
  const Case Cases[] = {
      {"an empty image", [](ffsfile::DriverFile &D) { D.Image.clear(); }},
      {"a name outside ASCII", [](ffsfile::DriverFile &D) { D.UiName = "Engl\xC3\xAFsh"; }},
      {"a version with a control character", [](ffsfile::DriverFile &D) { D.Version = "1.0\n"; }},
      {"an image too large for 24-bit sizes",
       [](ffsfile::DriverFile &D) { D.Image.resize(size_t{16} << 20); }},
  };
  // The last case resizes the image to 16 << 20 = 0x1000000 bytes, one more than 24 bits can hold
  // even before a section header is added.
  for (const Case &C : Cases) {
    // Each case starts from a driver that Build accepts and changes one thing, so the refusal
    // comes from that edit.
    ffsfile::DriverFile D = SampleDriver();
    C.Edit(D);
    Bytes Out;
    std::string Error;
    EXPECT_FALSE(ffsfile::Build(D, Out, Error)) << C.What;
    EXPECT_FALSE(Error.empty()) << C.What;
  }
}

// Any one bit flipped anywhere, header or data, fails a checksum or the state check.
TEST(FirmwareFile, RefusesEverySingleBitFlip) {
  const Bytes Good = SampleFile();
  for (size_t I = 0; I < Good.size(); I++) {
    for (int Bit = 0; Bit < 8; Bit++) {
      Bytes F = Good;
      // A flipped bit changes its byte by a power of two from 1 to 128, which is never zero modulo
      // 256, so an 8-bit sum over that byte must notice it.
      F[I] ^= static_cast<uint8_t>(1 << Bit);
      ffsfile::File P;
      std::string Error;
      ASSERT_FALSE(ffsfile::Parse(F, P, Error)) << "byte " << I << " bit " << Bit;
      // The large-file bit changes which bytes the header checksum covers, so any reason does.
      if (I < 24 && !(I == 19 && Bit == 0)) {
        // Bytes 17 and 23 count as zero in the header sum, so other checks have to catch them. For
        // the rest of the header the checksum must be the reason given, even for a flip in the
        // size at bytes 20 to 22, so Parse has to report it ahead of a wrong size.
        const char *Want = I == 23 ? "state" : I == 17 ? "data checksum" : "header checksum";
        ASSERT_NE(Error.find(Want), std::string::npos) << "byte " << I << ": " << Error;
      }
    }
  }
}

// Damage behind correct checksums: the structure itself is checked.
TEST(FirmwareFile, RefusesABadStructureWithTheReason) {
  struct Case {
    const char *What;
    std::function<void(Bytes &)> Edit;
    const char *Reason;
  };
  // Most edits end with Reseal so that the structure check answers instead of a checksum. Those
  // that change only State need none, as the header checksum leaves it out.
  const Case Cases[] = {
      {"shorter than a header", [](Bytes &F) { F.resize(23); }, "shorter than its 24-byte header"},
      {"size beyond the bytes",
       [](Bytes &F) {
         // Reseal does not touch the size field, which now claims one byte more than there is.
         F.resize(F.size() - 1);
         Reseal(F);
       },
       "truncated firmware file"},
      {"bytes after the size",
       [](Bytes &F) {
         F.push_back(0);
         Reseal(F);
       },
       "bytes after its end"},
      {"size below the header",
       [](Bytes &F) {
         // The size is stored lowest byte first, so this claims 10 bytes, fewer than the 24 of the
         // header.
         F[20] = 10, F[21] = 0, F[22] = 0;
         Reseal(F);
       },
       "smaller than its header"},
      {"deleted", [](Bytes &F) { F[23] = 0xE8; }, "state 0xE8"},
      {"still under construction", [](Bytes &F) { F[23] = 0xFE; }, "state 0xFE"},
      {"erased", [](Bytes &F) { F[23] = 0xFF; }, "state 0xFF"},
      {"no file checksum, but not 0xAA",
       [](Bytes &F) {
         // With the attributes cleared the data has no checksum, and byte 17 must hold 0xAA.
         // Reseal stores a sum there, so the wrong value has to be written after it.
         F[19] = 0;
         Reseal(F);
         F[17] = 0x55;  // outside the header checksum
       },
       "expected 0xAA"},
      {"first section smaller than its header",
       [](Bytes &F) {
         // The first section's size is at bytes 24 to 26 and includes its own 4-byte header; 3 is
         // one too few.
         F[24] = 3, F[25] = 0, F[26] = 0;
         Reseal(F);
       },
       "smaller than its header"},
      {"first section past the file's end",
       [](Bytes &F) {
         // Reads as 0x00FFF0, or 65520 bytes, while the whole sample is little over 4 KiB.
         F[24] = 0xF0, F[25] = 0xFF, F[26] = 0x00;
         Reseal(F);
       },
       "runs past the file's end"},
      {"extended section size past the file's end",
       [](Bytes &F) {
         // A 24-bit size of 0xFFFFFF means that the real size is in the four bytes after the
         // section header. Here those are the start of the image, 4D 5A 0F 16, which read as
         // 0x160F5A4D.
         F[24] = F[25] = F[26] = 0xFF;
         Reseal(F);
       },
       "runs past the file's end"},
      {"large file with a 24-bit size too",
       [](Bytes &F) {
         // Turns the header into the large form but leaves the 24-bit size filled in, where a
         // large file has zero. The bit is set before Reseal so that the sum covers all 32 bytes.
         F[19] |= 0x01;
         Bytes Extended(8, 0);
         F.insert(F.begin() + 24, Extended.begin(), Extended.end());
         Reseal(F);
       },
       "24-bit size"},
  };
  for (const Case &C : Cases) {
    Bytes F = SampleFile();
    C.Edit(F);
    ffsfile::File P;
    std::string Error;
    EXPECT_FALSE(ffsfile::Parse(F, P, Error)) << C.What;
    // The reason is checked as well, since a file refused for some other fault would also make
    // Parse return false.
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << C.What << ": " << Error;
  }
}

// What else the PI format allows, read as it says.
TEST(FirmwareFile, ReadsTheOtherFormsTheFormatAllows) {
  {  // no data checksum: 0xAA in its place
    Bytes F = SampleFile();
    // Reseal writes a data sum even with the checksum attribute off, so 0xAA goes in afterwards.
    // The header checksum stays right because it counts byte 17 as zero.
    F[19] = 0;
    Reseal(F);
    F[17] = 0xAA;
    ffsfile::File P;
    std::string Error;
    EXPECT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
  }
  {  // erased flash reading 0
    Bytes F = SampleFile();
    // 0x07 is 0xF8 with every bit inverted: the same state on flash that erases to 0.
    F[23] = 0x07;
    ffsfile::File P;
    std::string Error;
    EXPECT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
  }
  {  // a large file: EFI_FFS_FILE_HEADER2 with its 64-bit size and a zero 24-bit size
    Bytes F = SampleFile();
    const Bytes Image = SampleDriver().Image;
    F[19] |= 0x01;
    F[20] = F[21] = F[22] = 0;
    Bytes Extended(8, 0);
    // The size must count the eight bytes that are inserted below, so they are added here.
    const uint64_t Size = F.size() + 8;
    for (int I = 0; I < 8; I++) {
      Extended[I] = static_cast<uint8_t>(Size >> (8 * I));
    }
    // Moving the sections by 8 bytes keeps them on multiples of 4, so their padding stays right.
    F.insert(F.begin() + 24, Extended.begin(), Extended.end());
    Reseal(F);
    ffsfile::File P;
    std::string Error;
    ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
    EXPECT_EQ(P.HeaderSize, 32u);
    Bytes Out;
    ASSERT_TRUE(ffsfile::Pe32Image(F, P, Out, Error)) << Error;
    EXPECT_EQ(Out, Image);
  }
}

// Each block makes a file that Parse accepts, so that the refusal is Pe32Image's own: a wrong file
// type, no PE32 section, then two of them.
TEST(FirmwareFile, FindsExactlyOnePe32SectionInADriver) {
  std::string Error;
  Bytes Out;
  {
    Bytes F = SampleFile();
    F[18] = 0x09;  // EFI_FV_FILETYPE_APPLICATION
    Reseal(F);
    ffsfile::File P;
    ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
    EXPECT_FALSE(ffsfile::Pe32Image(F, P, Out, Error));
    EXPECT_NE(Error.find("not a DXE driver"), std::string::npos) << Error;
  }
  {
    Bytes F = SampleFile();
    F[24 + 3] = 0x11;  // the image's section as PIC instead
    Reseal(F);
    ffsfile::File P;
    ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
    EXPECT_FALSE(ffsfile::Pe32Image(F, P, Out, Error));
    EXPECT_NE(Error.find("no PE32 section"), std::string::npos) << Error;
  }
  {
    Bytes F = SampleFile();
    // Parses the undamaged file first to learn where the second section starts, which depends on
    // the image's length and the padding after it.
    const ffsfile::File Before = [&] {
      ffsfile::File P;
      EXPECT_TRUE(ffsfile::Parse(F, P, Error));
      return P;
    }();
    F[Before.Sections[1].Offset + 3] = 0x10;  // the dependency section relabelled PE32
    Reseal(F);
    ffsfile::File P;
    ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
    EXPECT_FALSE(ffsfile::Pe32Image(F, P, Out, Error));
    EXPECT_NE(Error.find("more than one PE32"), std::string::npos) << Error;
  }
}

// True from UnwrapFirmwareFile means that nothing was wrong, not that something was unwrapped:
// bytes that are not a firmware file come back unchanged. When it does unwrap, the image replaces
// the file in the same vector.
TEST(FirmwareFile, UnwrapsOnlyWhatIsAFirmwareFile) {
  std::string Error;
  {
    Bytes Pe = SampleDriver().Image;
    const Bytes Before = Pe;
    EXPECT_TRUE(ffsfile::UnwrapFirmwareFile("x.ffs", Pe, Error));
    EXPECT_EQ(Pe, Before) << "a PE image stays itself, whatever its name";
  }
  {
    Bytes Garbage(100, 0x11);
    const Bytes Before = Garbage;
    EXPECT_TRUE(ffsfile::UnwrapFirmwareFile("x.efi", Garbage, Error));
    EXPECT_EQ(Garbage, Before) << "left to the PE loader to refuse";
    // The same bytes are an error under the .ffs name, which promises a firmware file.
    EXPECT_FALSE(ffsfile::UnwrapFirmwareFile("x.ffs", Garbage, Error));
    EXPECT_NE(Error.find("header checksum"), std::string::npos) << Error;
  }
  {  // a sealed header is recognised under any name
    Bytes F = SampleFile();
    EXPECT_TRUE(ffsfile::UnwrapFirmwareFile("driver.bin", F, Error)) << Error;
    EXPECT_EQ(F, SampleDriver().Image);
  }
}

// The files the build wrote: each holds the image beside it, under its kind's GUID and name.
TEST(BuiltFirmwareFiles, HoldTheImageBesideThem) {
  const std::vector<std::string> Files = Split(FIRMWARE_FILES);
  // Without this, an empty list would pass with nothing checked.
  ASSERT_FALSE(Files.empty());
  for (const std::string &Path : Files) {
    SCOPED_TRACE(Path);
    const Bytes F = ReadBytes(Path);
    ffsfile::File P;
    std::string Error;
    ASSERT_TRUE(ffsfile::Parse(F, P, Error)) << Error;
    // For "out/English.x.ffs", Base is "English.x.ffs" and Kind is "English". In a path without a
    // slash, npos + 1 wraps to 0 and the whole path is kept.
    const std::string Base = Path.substr(Path.rfind('/') + 1);
    const std::string Kind = Base.substr(0, Base.find('.'));
    ASSERT_TRUE(Kind == "English" || Kind == "EnglishCollation2") << Kind;
    EXPECT_EQ(ffsfile::GuidText(P.Name), Kind == "English"
                                             ? "7C752FFF-94FC-4361-8DB3-28B11E6F7E44"
                                             : "DD67830E-B698-4DC8-82AD-A6EA49779F6B");
    Bytes Image;
    ASSERT_TRUE(ffsfile::Pe32Image(F, P, Image, Error)) << Error;
    // Swaps the last four characters for ".efi", so each path must end in a four-character
    // extension such as ".ffs".
    const std::string ImagePath = Path.substr(0, Path.size() - 4) + ".efi";
    EXPECT_EQ(Image, ReadBytes(ImagePath)) << ImagePath;
    // Sections 2 and 3 are used below, so a different count must stop the test here. The order is
    // the writer's: image, dependency, name, version.
    ASSERT_EQ(P.Sections.size(), 4u);
    const ffsfile::Section &Ui = P.Sections[2];
    EXPECT_EQ(Bytes(F.begin() + Ui.Offset + 4, F.begin() + Ui.Offset + Ui.Size), Ucs2(Kind));
    const ffsfile::Section &Version = P.Sections[3];
    Bytes WantVersion = {0, 0};
    const Bytes Text = Ucs2(PROJECT_VERSION);
    WantVersion.insert(WantVersion.end(), Text.begin(), Text.end());
    EXPECT_EQ(Bytes(F.begin() + Version.Offset + 4, F.begin() + Version.Offset + Version.Size),
              WantVersion);
  }
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
#include "Ffs.h"

#include <cstdio>
#include <utility>

namespace ffsfile {
namespace {

// Offsets in EFI_FFS_FILE_HEADER.
constexpr size_t OffHeaderChecksum = 16;
constexpr size_t OffFileChecksum = 17;
constexpr size_t OffType = 18;
constexpr size_t OffAttributes = 19;
constexpr size_t OffSize = 20;
constexpr size_t OffState = 23;
constexpr size_t OffExtendedSize = 24;

// Assembles the 24-bit size fields, low byte first: the bytes 34 12 01 give 0x011234. It reads
// three bytes unchecked, so the caller must have bounded P.
uint32_t Get24(const uint8_t *P) {
  return P[0] | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16;
}
uint64_t GetLe(const uint8_t *P, unsigned Width) {
  uint64_t V = 0;
  // Width may be at most 8. Each byte is widened to 64 bits before its shift, because shifting a
  // promoted int by 32 or more is undefined.
  for (unsigned I = 0; I < Width; I++) {
    V |= uint64_t{P[I]} << (8 * I);
  }
  return V;
}
// Drops bits 24 and up without notice, so Build has to reject larger sizes itself.
void Put24(uint8_t *P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
}

std::string Hex(uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
  return Buf;
}

// Returns false so that a check can set the message and leave in one statement.
bool Fail(std::string &Error, const std::string &Why) {
  Error = Why;
  return false;
}

// Adding 3 and clearing the low two bits rounds up to a multiple of 4: 38 becomes 40, and 40 stays
// 40.
constexpr size_t Align4(size_t V) {
  return (V + 3) & ~size_t{3};
}

// Appends a leaf section: its header, Data, and nothing after (the next section pads).
void AppendSection(std::vector<uint8_t> &Out, uint8_t Type, const std::vector<uint8_t> &Data) {
  // Pads before the section and not after the last one, so the file's size ends exactly at the
  // last section's data. Out already holds the file header, which makes the alignment count from
  // the start of the file.
  Out.resize(Align4(Out.size()), 0);
  const size_t At = Out.size();
  Out.resize(At + SectionHeaderSize);
  Put24(&Out[At], static_cast<uint32_t>(SectionHeaderSize + Data.size()));
  Out[At + 3] = Type;
  Out.insert(Out.end(), Data.begin(), Data.end());
}

// Text as UCS-2 code units, little-endian, NUL-terminated; false if it is not printable ASCII.
bool Ucs2(std::string_view Text, std::vector<uint8_t> &Out) {
  // Appends to Out without clearing it, which lets Build put the build number in front of the
  // version text. On failure Out keeps the characters converted so far.
  for (char C : Text) {
    // Both bounds are needed for bytes of 0x80 and up: they are negative where char is signed and
    // above 0x7E where it is not.
    if (C < 0x20 || C > 0x7E) {
      return false;
    }
    Out.push_back(static_cast<uint8_t>(C));
    Out.push_back(0);
  }
  Out.push_back(0);
  Out.push_back(0);
  return true;
}

// Gives 0 to 15, or -1 for any other character, which ParseGuid tests before it combines two
// digits into a byte.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  return -1;
}

}  // namespace

// The sum wraps modulo 256, so 0xFF and 0x02 add up to 0x01. A checksum is the negated sum: for
// bytes summing to 0x3C it is 0xC4, and together they give 0.
uint8_t Sum8(const uint8_t *Bytes, size_t Count) {
  uint8_t S = 0;
  for (size_t I = 0; I < Count; I++) {
    S = static_cast<uint8_t>(S + Bytes[I]);
  }
  return S;
}

bool ParseGuid(std::string_view Text, Guid &Out) {
  // Data1 (8 digits), Data2 (4), Data3 (4), then Data4 as 4 and 12 digits, in the order the
  // bytes lie in memory; the first three are stored little-endian.
  static constexpr int Groups[5] = {8, 4, 4, 4, 12};
  // The 32 digits and 4 hyphens make exactly 36 characters. With the length fixed here, the
  // indexing below needs no bounds checks.
  if (Text.size() != 36) {
    return false;
  }
  uint8_t Bytes[16];
  size_t Pos = 0, N = 0;
  for (int G = 0; G < 5; G++) {
    if (G > 0 && Text[Pos++] != '-') {
      return false;
    }
    for (int I = 0; I < Groups[G]; I += 2) {
      const int Hi = HexDigit(Text[Pos]), Lo = HexDigit(Text[Pos + 1]);
      if (Hi < 0 || Lo < 0) {
        return false;
      }
      Bytes[N++] = static_cast<uint8_t>(Hi << 4 | Lo);
      Pos += 2;
    }
  }
  static constexpr int Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // Reverses the first three groups into little-endian order, so text starting 01234567 is stored
  // as 67 45 23 01. Out is written only here, after the whole text has been accepted.
  for (int I = 0; I < 16; I++) {
    Out[I] = Bytes[Order[I]];
  }
  return true;
}

std::string GuidText(const Guid &G) {
  char Buf[40];
  // Indexes the bytes in the order that undoes ParseGuid's swap, so parsing the result gives the
  // same Guid. The text takes 36 characters and a NUL of the 40 in Buf.
  std::snprintf(Buf, sizeof Buf,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", G[3], G[2],
                G[1], G[0], G[5], G[4], G[7], G[6], G[8], G[9], G[10], G[11], G[12], G[13], G[14],
                G[15]);
  return Buf;
}

bool Build(const DriverFile &D, std::vector<uint8_t> &Out, std::string &Error) {
  std::vector<uint8_t> Ui, Version;
  if (!Ucs2(D.UiName, Ui)) {
    return Fail(Error, "the file name must be printable ASCII");
  }
  // A version section's data starts with the 16-bit build number, low byte first, so it must go in
  // before Ucs2 appends the string.
  Version.push_back(static_cast<uint8_t>(D.BuildNumber));
  Version.push_back(static_cast<uint8_t>(D.BuildNumber >> 8));
  if (!Ucs2(D.Version, Version)) {
    return Fail(Error, "the version must be printable ASCII");
  }
  if (D.Image.empty()) {
    return Fail(Error, "the image is empty");
  }
  // The header's bytes are reserved as zeros and filled in once the total size is known. With a
  // 10-byte image the PE32 section starts at 24 and ends at 38, the dependency section runs from
  // 40 to 46, and the name section starts at 48.
  Out.assign(FileHeaderSize, 0);
  AppendSection(Out, SectionPe32, D.Image);
  AppendSection(Out, SectionDxeDepex, {DepexTrue, DepexEnd});
  AppendSection(Out, SectionUserInterface, Ui);
  AppendSection(Out, SectionVersion, Version);
  // Sections of 16 MiB or more, and files that large, need the extended headers; a driver
  // image is a few KiB.
  if (Out.size() > MaxSize24 - 1) {
    return Fail(Error, "the image is too large for a firmware file without extended headers");
  }
  for (size_t I = 0; I < 16; I++) {
    Out[I] = D.Name[I];
  }
  Out[OffType] = FileTypeDriver;
  Out[OffAttributes] = AttribChecksum;  // no fixed place, no alignment beyond the volume's 8
  Put24(&Out[OffSize], static_cast<uint32_t>(Out.size()));
  // The header sums to zero with State and the file checksum taken as zero; the data with
  // its checksum sums to zero. State is set last, as a volume writer would.
  Out[OffHeaderChecksum] = static_cast<uint8_t>(-Sum8(Out.data(), FileHeaderSize));
  Out[OffFileChecksum] =
      static_cast<uint8_t>(-Sum8(Out.data() + FileHeaderSize, Out.size() - FileHeaderSize));
  Out[OffState] = StateValidErasedOne;
  return true;
}

bool Parse(const std::vector<uint8_t> &Bytes, File &F, std::string &Error) {
  // Starting from an empty File keeps sections of an earlier parse out of the result. After a
  // failure F may be partly filled and should not be used.
  F = File{};
  if (Bytes.size() < FileHeaderSize) {
    return Fail(Error, "truncated firmware file: " + std::to_string(Bytes.size()) +
                           " bytes, shorter than its 24-byte header");
  }
  const uint8_t *H = Bytes.data();
  for (size_t I = 0; I < 16; I++) {
    F.Name[I] = H[I];
  }
  F.HeaderChecksum = H[OffHeaderChecksum];
  F.FileChecksum = H[OffFileChecksum];
  F.Type = H[OffType];
  F.Attributes = H[OffAttributes];
  F.State = H[OffState];
  // The attribute decides how long the header is, and with that both the range of the header
  // checksum and the place of the size field.
  const bool Large = (F.Attributes & AttribLargeFile) != 0;
  F.HeaderSize = Large ? FileHeader2Size : FileHeaderSize;
  if (Bytes.size() < F.HeaderSize) {
    return Fail(Error, "truncated firmware file: shorter than its 32-byte large-file header");
  }
  // Subtracting the file checksum and State from the plain sum has the same effect as counting
  // them as zero, which is how Build computed the header checksum.
  const uint8_t HeaderSum = static_cast<uint8_t>(Sum8(H, F.HeaderSize) - F.FileChecksum - F.State);
  if (HeaderSum != 0) {
    return Fail(Error, "firmware file header checksum mismatch: the header sums to " +
                           Hex(HeaderSum) + ", not 0");
  }
  if (F.State != StateValidErasedOne && F.State != StateValid) {
    return Fail(Error, "firmware file state " + Hex(F.State) +
                           " is not a complete, valid file (0xF8, or 0x07 where erased flash "
                           "reads 0)");
  }
  const uint64_t Size24 = Get24(H + OffSize);
  if (Large && Size24 != 0) {
    return Fail(Error, "large firmware file with a 24-bit size " + Hex(Size24) + " as well");
  }
  const uint64_t Size = Large ? GetLe(H + OffExtendedSize, 8) : Size24;
  // Without this the subtraction that gives DataSize could wrap to a huge count.
  if (Size < F.HeaderSize) {
    return Fail(Error, "firmware file size " + Hex(Size) + " is smaller than its header");
  }
  if (Size > Bytes.size()) {
    return Fail(Error, "truncated firmware file: its header gives " + Hex(Size) +
                           " bytes, the file has " + Hex(Bytes.size()));
  }
  if (Size < Bytes.size()) {
    return Fail(Error, "firmware file size " + Hex(Size) + " leaves " +
                           std::to_string(Bytes.size() - Size) + " bytes after its end");
  }
  // The size now equals Bytes.size(), so it fits size_t and F.Size can serve as the bound for
  // every read of Bytes below.
  F.Size = static_cast<size_t>(Size);
  const uint8_t *Data = H + F.HeaderSize;
  const size_t DataSize = F.Size - F.HeaderSize;
  if ((F.Attributes & AttribChecksum) != 0) {
    const uint8_t DataSum = static_cast<uint8_t>(Sum8(Data, DataSize) + F.FileChecksum);
    if (DataSum != 0) {
      return Fail(Error, "firmware file data checksum mismatch: the data and its checksum sum to " +
                             Hex(DataSum) + ", not 0");
    }
  } else if (F.FileChecksum != FileChecksumUnused) {
    return Fail(Error, "firmware file checksum " + Hex(F.FileChecksum) +
                           " with FFS_ATTRIB_CHECKSUM clear: expected 0xAA");
  }

  size_t At = F.HeaderSize;
  while (At < F.Size) {
    At = Align4(At);  // the padding's value is the writer's choice
    if (At >= F.Size) {
      break;
    }
    // Comparing with the space left, rather than adding to At, cannot overflow; At is below F.Size
    // here.
    if (F.Size - At < SectionHeaderSize) {
      return Fail(Error, "section header at " + Hex(At) + " runs past the file's end");
    }
    Section S{Bytes[At + 3], At, SectionHeaderSize, Get24(&Bytes[At])};
    // A 24-bit size of 0xFFFFFF is a marker, not a length: the real size is in the four bytes
    // after the short header, which must be inside the file before they are read.
    if (S.Size == MaxSize24) {
      if (F.Size - At < SectionHeader2Size) {
        return Fail(Error, "extended section header at " + Hex(At) + " runs past the file's end");
      }
      S.HeaderSize = SectionHeader2Size;
      S.Size = static_cast<size_t>(GetLe(&Bytes[At + 4], 4));
    }
    // Besides rejecting nonsense, this makes At advance by at least a header on each round, so a
    // size of 0 cannot loop forever.
    if (S.Size < S.HeaderSize) {
      return Fail(Error, "section at " + Hex(At) + " has size " + Hex(S.Size) +
                             ", smaller than its header");
    }
    if (S.Size > F.Size - At) {
      return Fail(Error, "section at " + Hex(At) + " of size " + Hex(S.Size) +
                             " runs past the file's end at " + Hex(F.Size));
    }
    F.Sections.push_back(S);
    At += S.Size;
  }
  return true;
}

// F must come from a successful Parse of these same Bytes, since the offsets are used here without
// another check. Image must be a different vector from Bytes, because a vector cannot be assigned
// from a range of its own elements.
bool Pe32Image(const std::vector<uint8_t> &Bytes, const File &F, std::vector<uint8_t> &Image,
               std::string &Error) {
  if (F.Type != FileTypeDriver) {
    return Fail(Error, "firmware file type " + Hex(F.Type) + " is not a DXE driver (0x7)");
  }
  const Section *Found = nullptr;
  for (const Section &S : F.Sections) {
    if (S.Type != SectionPe32) {
      continue;
    }
    if (Found != nullptr) {
      return Fail(Error, "the firmware file holds more than one PE32 section");
    }
    Found = &S;
  }
  if (Found == nullptr) {
    return Fail(Error, "the firmware file holds no PE32 section");
  }
  const auto Start = Bytes.begin() + static_cast<std::ptrdiff_t>(Found->Offset + Found->HeaderSize);
  Image.assign(Start, Start + static_cast<std::ptrdiff_t>(Found->Size - Found->HeaderSize));
  return true;
}

bool UnwrapFirmwareFile(std::string_view Path, std::vector<uint8_t> &Bytes, std::string &Error) {
  // This test comes first so that a PE image passes through unchanged even when its name ends in
  // .ffs.
  if (Bytes.size() >= 2 && Bytes[0] == 'M' && Bytes[1] == 'Z') {
    return true;
  }
  const bool Named = Path.size() >= 4 && (Path.substr(Path.size() - 4) == ".ffs" ||
                                          Path.substr(Path.size() - 4) == ".FFS");
  // Repeats Parse's header sum over the short header as a cheap sign of a firmware file under
  // another name. A chance match is still subject to Parse's full checks.
  const bool Sealed = Bytes.size() >= FileHeaderSize &&
                      static_cast<uint8_t>(Sum8(Bytes.data(), FileHeaderSize) -
                                           Bytes[OffFileChecksum] - Bytes[OffState]) == 0;
  if (!Named && !Sealed) {
    return true;
  }
  File F;
  std::vector<uint8_t> Image;
  if (!Parse(Bytes, F, Error) || !Pe32Image(Bytes, F, Image, Error)) {
    return false;
  }
  // Bytes is replaced only after both steps succeed, so a refused file is left as it was.
  Bytes = std::move(Image);
  return true;
}

}  // namespace ffsfile

// SPDX-License-Identifier: BSD-2-Clause
#include "PeImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pe {
namespace {

// Turns the bytes of a PE driver file into a relocated, page-protected image in this process.
// PeImage::Load runs the stages in a fixed order: ReadHeaders and ReadSections check the file,
// CopyIn and Relocate write to a fresh mapping, and Protect then sets the final page rights. The
// copying stage has no bounds checks of its own and relies on those made before it. A Mapping owns
// the pages until Load hands them to the PeImage, so a failure on the way unmaps them. ReadFile
// and Escaped also serve callers outside the loader.
constexpr uint16_t MagicPe32 = 0x10B;
constexpr uint16_t MagicPe32Plus = 0x20B;
constexpr uint16_t SubsystemBootServiceDriver = 11;
constexpr uint16_t FileRelocsStripped = 0x0001;
constexpr uint32_t ScnMemExecute = 0x20000000;
constexpr uint32_t ScnMemWrite = 0x80000000;
constexpr uint32_t ScnCntUninitialized = 0x00000080;
constexpr unsigned DirExport = 0, DirImport = 1, DirBaseReloc = 5;
constexpr unsigned RelBasedAbsolute = 0, RelBasedHighLow = 3, RelBasedDir64 = 10;
constexpr uint64_t SectionHeaderSize = 40;
// 64 MiB. SizeOfImage comes from the file and could ask for nearly 4 GiB, so it is held to this
// before anything is mapped.
constexpr uint64_t MaxImageSize = uint64_t{64} << 20;

// Little-endian reads that fail, rather than run off the end, on a truncated file.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t> &Bytes) : Bytes_(Bytes) {}
  // Subtracts instead of adding Offset and Count, so huge values cannot wrap round and pass. In a
  // 100-byte file, 8 bytes at offset 96 fail because only 4 remain.
  bool Has(uint64_t Offset, uint64_t Count) const {
    return Offset <= Bytes_.size() && Count <= Bytes_.size() - Offset;
  }
  // Get and At do no checking: the caller must have covered the range with Has. Width may be at
  // most 8.
  uint64_t Get(uint64_t Offset, unsigned Width) const {
    uint64_t V = 0;
    for (unsigned I = 0; I < Width; I++) {
      V |= uint64_t{Bytes_[Offset + I]} << (8 * I);
    }
    return V;
  }
  const uint8_t *At(uint64_t Offset) const { return Bytes_.data() + Offset; }

 private:
  // A reference, not a copy, so the vector must outlive the Reader.
  const std::vector<uint8_t> &Bytes_;
};

std::string Hex(uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
  return Buf;
}

uint64_t PageSize() {
  const long Page = sysconf(_SC_PAGESIZE);
  return Page > 0 ? static_cast<uint64_t>(Page) : 4096;
}

// A destructor cannot fail, so it says so: a mapping it could not remove stays behind.
void Unmap(void *Base, size_t Size) {
  if (munmap(Base, Size) != 0) {
    std::fprintf(stderr, "pe loader: cannot unmap the image at %p: %s\n", Base,
                 std::strerror(errno));
  }
}

uint64_t PageRound(uint64_t V, uint64_t Page) {
  // Rounds up by division: with 0x1000-byte pages 0x1001 becomes 0x2000, and 0 stays 0. The
  // callers pass 32-bit file values held in 64 bits, so the addition cannot overflow.
  return (V + Page - 1) / Page * Page;
}

bool Fail(std::string &Error, const std::string &Why) {
  Error = Why;
  return false;
}

// What the headers say about the image, once they have been checked.
struct Headers {
  uint32_t EntryRva = 0;
  uint64_t ImageBase = 0;
  uint64_t SectionAlignment = 0;
  uint64_t SizeOfImage = 0;
  uint64_t SizeOfHeaders = 0;
  uint64_t SectionTable = 0;
  uint64_t SectionCount = 0;
  uint64_t RelocRva = 0;
  uint64_t RelocSize = 0;
};

// A section as it will be mapped: Start and Pages are page-aligned offsets in the image.
struct Section {
  std::string Name;
  uint64_t VirtualAddress, VirtualSize, RawSize, RawPointer;
  bool Initialized, Writable, Executable;
  uint64_t Pages;  // the length of its pages, which carry its protection
};

bool ReadHeaders(const Reader &R, Headers &H, std::string &Error) {
  // 64 bytes reach just past the four-byte PE header offset at 0x3C, which is read next.
  if (!R.Has(0, 64)) {
    return Fail(Error, "truncated file: too short for a DOS header");
  }
  if (R.Get(0, 2) != 0x5A4D) {
    return Fail(Error, "not a PE image: no MZ signature");
  }
  const uint64_t Pe = R.Get(0x3C, 4);
  // 24 bytes cover the 4-byte signature and the 20-byte COFF header, and so the reads up to Pe +
  // 22.
  if (!R.Has(Pe, 24)) {
    return Fail(Error, "truncated file: the PE header lies past its end");
  }
  if (R.Get(Pe, 4) != 0x00004550) {
    return Fail(Error, "not a PE image: no PE signature");
  }
  const uint16_t Machine = static_cast<uint16_t>(R.Get(Pe + 4, 2));
  if (Machine != MachineIa32 && Machine != MachineX64 && Machine != MachineAa64) {
    return Fail(Error, "unsupported machine " + Hex(Machine) +
                           ": expected IA-32 (0x14C), X64 (0x8664) or AArch64 (0xAA64)");
  }
  // Tested after the list of known machines, so that a valid image for another architecture gets a
  // message naming the host it needs.
  if (Machine != HostMachine) {
    return Fail(Error, std::string("the image is for ") + MachineName(Machine) + " (machine " +
                           Hex(Machine) + "), and this host runs " + HostArchitecture +
                           " images: the " + MachineName(Machine) + " host runs it");
  }
  H.SectionCount = R.Get(Pe + 6, 2);
  const uint64_t OptionalSize = R.Get(Pe + 20, 2);
  const uint16_t FileCharacteristics = static_cast<uint16_t>(R.Get(Pe + 22, 2));
  const uint64_t Opt = Pe + 24;
  if (!R.Has(Opt, OptionalSize) || OptionalSize < 2) {
    return Fail(Error, "truncated file: the optional header lies past its end");
  }
  const bool Plus = HostPe32Plus;
  const uint16_t Magic = static_cast<uint16_t>(R.Get(Opt, 2));
  if (Magic != (Plus ? MagicPe32Plus : MagicPe32)) {
    return Fail(Error,
                "unexpected optional header magic " + Hex(Magic) + " for " + HostArchitecture);
  }
  // Offsets within the optional header that differ between PE32 and PE32+.
  const uint64_t MinOptional = Plus ? 112 : 96;
  // The last fixed field read below is the directory count, which ends at 112 (108 + 4) in PE32+
  // and at 96 (92 + 4) in PE32. This check and the Has above therefore cover all the fixed reads.
  if (OptionalSize < MinOptional) {
    return Fail(Error, "optional header too small");
  }
  H.EntryRva = static_cast<uint32_t>(R.Get(Opt + 16, 4));
  // PE32 has an extra four-byte field at offset 24, so its ImageBase starts at 28 and is four
  // bytes wide. The fields from offset 32 to 68 lie at the same places in both forms.
  H.ImageBase = Plus ? R.Get(Opt + 24, 8) : R.Get(Opt + 28, 4);
  H.SectionAlignment = R.Get(Opt + 32, 4);
  const uint64_t FileAlignment = R.Get(Opt + 36, 4);
  H.SizeOfImage = R.Get(Opt + 56, 4);
  H.SizeOfHeaders = R.Get(Opt + 60, 4);
  const uint16_t Subsystem = static_cast<uint16_t>(R.Get(Opt + 68, 2));
  const uint64_t DirCount = R.Get(Opt + (Plus ? 108 : 92), 4);
  const uint64_t Dirs = Opt + MinOptional;

  if (Subsystem != SubsystemBootServiceDriver) {
    return Fail(Error, "subsystem " + std::to_string(Subsystem) +
                           " is not an EFI boot service driver (11)");
  }
  const uint64_t Page = PageSize();
  // Protection works on whole pages, so sections must start on page boundaries of this host. An
  // alignment of 0x1000 passes with 4 KiB pages but is refused where pages are 16 KiB.
  if (H.SectionAlignment < Page || H.SectionAlignment % Page != 0) {
    return Fail(Error, "section alignment " + Hex(H.SectionAlignment) +
                           " is below the page size: sections cannot be protected apart");
  }
  // A power of two shares no bit with the number below it: 0x200 & 0x1FF is 0, while 0x300 & 0x2FF
  // leaves 0x200. Zero would pass that test, hence the separate one.
  if (FileAlignment == 0 || (FileAlignment & (FileAlignment - 1)) != 0) {
    return Fail(Error, "file alignment " + Hex(FileAlignment) + " is not a power of two");
  }
  if (H.SizeOfImage == 0 || H.SizeOfImage > MaxImageSize) {
    return Fail(Error, "implausible image size " + Hex(H.SizeOfImage));
  }
  H.SectionTable = Opt + OptionalSize;
  // With the PE header at 0x80 and a 240-byte optional header, the section table starts at 0x188,
  // and three 40-byte entries end it at 0x200.
  const uint64_t HeadersEnd = H.SectionTable + SectionHeaderSize * H.SectionCount;
  if (H.SizeOfHeaders == 0 || H.SizeOfHeaders < HeadersEnd) {
    return Fail(Error, "SizeOfHeaders " + Hex(H.SizeOfHeaders) +
                           " does not cover the headers, which end at " + Hex(HeadersEnd));
  }
  // CopyIn copies SizeOfHeaders bytes, so they must fit both the mapping, as checked here, and the
  // file, as checked next. The second check also covers ReadSections' reads of the section table.
  if (H.SizeOfHeaders > H.SizeOfImage) {
    return Fail(Error, "SizeOfHeaders " + Hex(H.SizeOfHeaders) + " exceeds SizeOfImage " +
                           Hex(H.SizeOfImage));
  }
  if (!R.Has(0, H.SizeOfHeaders)) {
    return Fail(Error, "truncated file: the headers run past its end");
  }
  // The directory entries must lie inside the optional header. Sixteen of them in PE32+ need 112 +
  // 128 = 240 bytes.
  if (DirCount > 16 || OptionalSize < MinOptional + 8 * DirCount) {
    return Fail(Error, "malformed data directory");
  }
  // An index beyond DirCount reads as zero, so a directory left out of the header is treated like
  // an empty one.
  auto Directory = [&](unsigned Index, uint64_t &Rva, uint64_t &Size) {
    Rva = Size = 0;
    if (Index < DirCount) {
      Rva = R.Get(Dirs + 8 * Index, 4);
      Size = R.Get(Dirs + 8 * Index + 4, 4);
    }
  };
  uint64_t Rva, Size;
  Directory(DirImport, Rva, Size);
  if (Rva != 0 || Size != 0) {
    return Fail(Error,
                "the image has an import table: firmware has no libraries to resolve it from");
  }
  Directory(DirExport, Rva, Size);
  if (Rva != 0 || Size != 0) {
    return Fail(Error, "the image has an export table, which a driver image does not use");
  }
  // This host maps each image wherever the system has room, never at its ImageBase, so an
  // image marked as one that cannot be moved is refused rather than run at addresses it was
  // not made for. One with no relocations that is not so marked needs none: its code
  // reaches everything relative to where it runs.
  Directory(DirBaseReloc, H.RelocRva, H.RelocSize);
  if ((FileCharacteristics & FileRelocsStripped) != 0) {
    return Fail(Error, "the image has no base relocations, so it can run only at its ImageBase " +
                           Hex(H.ImageBase) + ", where this host does not place images");
  }
  // Both values are 32-bit fields held in 64 bits, so the sum cannot wrap. Relocate depends on
  // this when it reads its blocks from the mapped image.
  if (H.RelocRva + H.RelocSize > H.SizeOfImage) {
    return Fail(Error, "the relocation directory lies outside the image");
  }
  if (H.SectionCount == 0) {
    return Fail(Error, "the image has no sections");
  }
  return true;
}

// Needs Headers that ReadHeaders has accepted. It checks the sections one by one, then against one
// another for shared pages, and last finds the one holding the entry point.
bool ReadSections(const Reader &R, const Headers &H, std::vector<Section> &Sections,
                  std::string &Error) {
  const uint64_t Page = PageSize();
  for (uint64_t I = 0; I < H.SectionCount; I++) {
    const uint64_t At = H.SectionTable + SectionHeaderSize * I;
    const auto *RawName = reinterpret_cast<const char *>(R.At(At));
    Section S;
    // An eight-character name fills the field with no NUL, so the length is capped at 8. Escaping
    // keeps control bytes in the name out of messages.
    S.Name = Escaped(std::string_view(RawName, strnlen(RawName, 8)));
    S.VirtualSize = R.Get(At + 8, 4);
    S.VirtualAddress = R.Get(At + 12, 4);
    S.RawSize = R.Get(At + 16, 4);
    S.RawPointer = R.Get(At + 20, 4);
    const uint32_t Characteristics = static_cast<uint32_t>(R.Get(At + 36, 4));
    // A section with no file data, or marked as uninitialized, is not copied and keeps the zeros
    // of the new mapping.
    S.Initialized = (Characteristics & ScnCntUninitialized) == 0 && S.RawSize != 0;
    S.Writable = (Characteristics & ScnMemWrite) != 0;
    S.Executable = (Characteristics & ScnMemExecute) != 0;
    S.Pages = PageRound(S.VirtualSize, Page);
    // File data is padded to the file alignment, so RawSize may exceed VirtualSize, as with 0x200
    // against 0x123. The larger of the two must fit the image.
    const uint64_t Extent = std::max(S.VirtualSize, S.RawSize);
    // SectionAlignment is a multiple of the page size, so the first test also gives mprotect a
    // page-aligned address. The last test compares rounded ends because SizeOfImage itself need
    // not be a multiple of the page size, while the mapping is.
    if (S.VirtualAddress % H.SectionAlignment != 0 || S.VirtualAddress + Extent > H.SizeOfImage ||
        S.VirtualAddress + S.Pages > PageRound(H.SizeOfImage, Page)) {
      return Fail(Error, "section " + S.Name + " lies outside the image");
    }
    // As sections start on page boundaries, one starting at or after the headers' end also shares
    // no page with them, and the headers can stay read-only.
    if (S.VirtualAddress < H.SizeOfHeaders) {
      return Fail(Error, "section " + S.Name + " at " + Hex(S.VirtualAddress) +
                             " lies over the headers, which end at " + Hex(H.SizeOfHeaders));
    }
    if (S.Initialized && !R.Has(S.RawPointer, S.RawSize)) {
      return Fail(Error, "truncated file: the data of section " + S.Name + " lies past its end");
    }
    if (S.Writable && S.Executable) {
      return Fail(Error, "section " + S.Name + " is both writable and executable");
    }
    Sections.push_back(std::move(S));
  }
  // Each page carries one protection, so no two sections may share one.
  std::vector<const Section *> ByAddress;
  // Pointers are sorted so that Sections keeps the file's order. They remain valid because
  // Sections no longer grows.
  for (const Section &S : Sections) {
    ByAddress.push_back(&S);
  }
  std::sort(ByAddress.begin(), ByAddress.end(), [](const Section *A, const Section *B) {
    return A->VirtualAddress < B->VirtualAddress;
  });
  const Section *Reach = nullptr;  // of the sections so far, the one reaching furthest
  for (const Section *B : ByAddress) {
    // A section of virtual size 0 occupies no pages and gets no protection, so it cannot conflict
    // with another.
    if (B->Pages == 0) {
      continue;
    }
    // Compares whole pages, not exact sizes. With 4 KiB pages, a section at 0x1000 of size 0x1800
    // reaches 0x3000, so a next one at 0x2000 is refused and one at 0x3000 passes.
    if (Reach != nullptr && Reach->VirtualAddress + Reach->Pages > B->VirtualAddress) {
      return Fail(Error, "sections " + Reach->Name + " and " + B->Name + " overlap at " +
                             Hex(B->VirtualAddress));
    }
    if (Reach == nullptr || B->VirtualAddress + B->Pages > Reach->VirtualAddress + Reach->Pages) {
      Reach = B;
    }
  }
  const Section *Entry = nullptr;
  for (const Section &S : Sections) {
    // The first comparison keeps the subtraction from wrapping. The bound is VirtualSize, so an
    // entry point in the padding of the last page does not count.
    if (H.EntryRva >= S.VirtualAddress && H.EntryRva - S.VirtualAddress < S.VirtualSize) {
      Entry = &S;
    }
  }
  if (H.EntryRva == 0 || Entry == nullptr || !Entry->Executable) {
    return Fail(Error, "the entry point " + Hex(H.EntryRva) + " is not in an executable section");
  }
  return true;
}

// An anonymous mapping, unmapped when dropped unless released to its owner.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() {
    if (Base_ != nullptr) {
      Unmap(Base_, Size_);
    }
  }
  Mapping(const Mapping &) = delete;
  Mapping &operator=(const Mapping &) = delete;

  // The pages start writable so that CopyIn and Relocate can fill them. Call it once per object,
  // since it overwrites Base_ without unmapping what was there.
  bool Map(size_t Size, std::string &Error) {
    void *P = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (P == MAP_FAILED) {
      return Fail(Error, std::string("cannot map the image: ") + std::strerror(errno));
    }
    Base_ = static_cast<uint8_t *>(P);
    Size_ = Size;
    return true;
  }
  uint8_t *Bytes() const { return Base_; }
  size_t Size() const { return Size_; }
  // Clearing Base_ makes the destructor skip the unmapping, which from then on is the caller's
  // duty.
  uint8_t *Release() {
    uint8_t *P = Base_;
    Base_ = nullptr;
    return P;
  }

 private:
  uint8_t *Base_ = nullptr;
  size_t Size_ = 0;
};

void CopyIn(const Reader &R, const Headers &H, const std::vector<Section> &Sections,
            uint8_t *Image) {
  std::memcpy(Image, R.At(0), H.SizeOfHeaders);
  for (const Section &S : Sections) {
    if (S.Initialized) {
      // The mapping starts as zeros, so what the file does not supply needs no clearing: a
      // VirtualSize of 0x3000 with 0x200 raw bytes leaves 0x2E00 zero bytes. Raw padding beyond
      // VirtualSize is not copied.
      std::memcpy(Image + S.VirtualAddress, R.At(S.RawPointer), std::min(S.RawSize, S.VirtualSize));
    }
  }
}

// Base relocations: blocks of (page RVA, block size) followed by 16-bit entries.
bool Relocate(const Headers &H, uint8_t *Image, std::string &Error) {
  const bool Plus = HostPe32Plus;
  // The distance from the preferred base to the real one, modulo 2^64. With ImageBase 0x10000000
  // and the image at 0x7F0000000000, a stored 0x10001234 becomes 0x7F0000001234. If the image lies
  // below its base, Delta wraps and the later addition wraps back.
  const uint64_t Delta = reinterpret_cast<uintptr_t>(Image) - H.ImageBase;
  const uint64_t Rva = H.RelocRva, Size = H.RelocSize;
  for (uint64_t Off = 0; Off < Size;) {
    if (Size - Off < 8) {
      return Fail(Error, "truncated relocation block");
    }
    uint32_t PageRva, BlockSize;
    // memcpy is used for the table and the targets because nothing guarantees that these addresses
    // are aligned for their type.
    std::memcpy(&PageRva, Image + Rva + Off, 4);
    std::memcpy(&BlockSize, Image + Rva + Off + 4, 4);
    // A size below 8 could stop Off from advancing, an odd one would split an entry, and one above
    // the remaining size would read past the directory.
    if (BlockSize < 8 || BlockSize % 2 != 0 || BlockSize > Size - Off) {
      return Fail(Error, "malformed relocation block at " + Hex(Rva + Off));
    }
    for (uint64_t E = 8; E < BlockSize; E += 2) {
      uint16_t Entry;
      std::memcpy(&Entry, Image + Rva + Off + E, 2);
      // The top four bits are the type and the low twelve the offset in the page. Entry 0xA010 in
      // a block for page 0x2000 is type 10 at 0x2010.
      const unsigned Type = Entry >> 12;
      const uint64_t Target = uint64_t{PageRva} + (Entry & 0xFFF);
      // This type is padding that fills a block up to its alignment, so there is nothing to
      // adjust.
      if (Type == RelBasedAbsolute) {
        continue;
      }
      const unsigned Width = Type == RelBasedHighLow ? 4 : Type == RelBasedDir64 ? 8 : 0;
      // Pointers have the width of the image format, so 32-bit fixups are accepted only for PE32
      // and 64-bit ones only for PE32+. Any other type leaves Width at 0 and is refused.
      if (Width == 0 || (Width == 8) != Plus) {
        return Fail(Error,
                    "unknown relocation type " + std::to_string(Type) + " at " + Hex(Target));
      }
      // Target comes from the file and may point anywhere. It is computed in 64 bits, so a page
      // address near 4 GiB cannot wrap to a small value.
      if (Target + Width > H.SizeOfImage) {
        return Fail(Error, "a relocation at " + Hex(Target) + " lies outside the image");
      }
      if (Width == 4) {
        uint32_t V;
        std::memcpy(&V, Image + Target, 4);
        V += static_cast<uint32_t>(Delta);
        std::memcpy(Image + Target, &V, 4);
      } else {
        uint64_t V;
        std::memcpy(&V, Image + Target, 8);
        V += Delta;
        std::memcpy(Image + Target, &V, 8);
      }
    }
    Off += BlockSize;
  }
  return true;
}

// The headers are read-only, as is everything no section claims.
bool Protect(const std::vector<Section> &Sections, const Mapping &Map, std::string &Error) {
  // Everything becomes read-only first, and the sections then get their own rights, which leaves
  // the headers and gaps as set here. This has to follow Relocate, which writes into sections that
  // may not be writable afterwards.
  if (mprotect(Map.Bytes(), Map.Size(), PROT_READ) != 0) {
    return Fail(Error, std::string("cannot protect the image: ") + std::strerror(errno));
  }
  for (const Section &S : Sections) {
    // Read access is given whatever the section's flags say. Write and execute cannot occur
    // together, because ReadSections has refused such sections.
    const int Prot = PROT_READ | (S.Writable ? PROT_WRITE : 0) | (S.Executable ? PROT_EXEC : 0);
    if (S.Pages != 0 && mprotect(Map.Bytes() + S.VirtualAddress, S.Pages, Prot) != 0) {
      return Fail(Error,
                  "cannot protect section " + S.Name + ": " + std::string(std::strerror(errno)));
    }
  }
  return true;
}

}  // namespace

const char *MachineName(uint16_t Machine) {
  switch (Machine) {
    case MachineIa32:
      return "IA-32";
    case MachineX64:
      return "X64";
    case MachineAa64:
      return "AArch64";
    default:
      return "unknown";
  }
}

// A quick look at the machine field without the rest of ReadHeaders' checks, so a result does not
// mean the image will load. It returns 0 when the DOS or PE signature is missing or cut off.
uint16_t PeMachine(const std::vector<uint8_t> &File) {
  Reader R(File);
  if (!R.Has(0, 64) || R.Get(0, 2) != 0x5A4D) {
    return 0;
  }
  uint64_t Pe = R.Get(0x3C, 4);
  if (!R.Has(Pe, 6) || R.Get(Pe, 4) != 0x00004550) {
    return 0;
  }
  return static_cast<uint16_t>(R.Get(Pe + 4, 2));
}

std::string Escaped(std::string_view Text) {
  std::string Out;
  for (char C : Text) {
    // Working on the unsigned value keeps bytes of 0x80 and up from turning negative, which would
    // print more than two hex digits.
    const auto B = static_cast<unsigned char>(C);
    // Doubling the backslash keeps the output unambiguous: a newline byte shows as \x0A, while
    // those four characters in the input show as \\x0A.
    if (B == '\\') {
      Out += "\\\\";
    } else if (B >= 0x20 && B < 0x7F) {
      Out += C;
    } else {
      char Buf[5];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", B);
      Out += Buf;
    }
  }
  return Out;
}

// Reads into a local buffer and moves it to Bytes at the end, so a failure leaves Bytes unchanged.
bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error) {
  const std::string Shown = Escaped(Path);
  // Non-blocking, so that opening a FIFO does not wait for a writer before it is refused.
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) {
    return Fail(Error, "cannot open " + Shown + ": " + std::strerror(errno));
  }
  // Closing a descriptor only read from loses nothing, whatever close says.
  struct Closer {
    int Fd;
    ~Closer() { close(Fd); }
  } Close{Fd};
  struct stat St;
  // Examines the open descriptor, not the path, so the file that is checked is the one that is
  // read even if the path is replaced meanwhile.
  if (fstat(Fd, &St) != 0) {
    return Fail(Error, "cannot examine " + Shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(St.st_mode)) {
    return Fail(Error, Shown + " is not a regular file");
  }
  if (St.st_size < 0 || static_cast<uint64_t>(St.st_size) > MaxFileSize) {
    return Fail(Error, Shown + " is larger than " + std::to_string(MaxFileSize >> 20) +
                           " MiB, too large for a driver image");
  }
  // The stated size is only a first guess (files under /proc state 0): read until the end,
  // but never more than one byte past the limit.
  std::vector<uint8_t> Data(static_cast<size_t>(St.st_size) + 1);
  size_t Used = 0;
  for (;;) {
    // The buffer starts one byte larger than the stated size, so an unchanged file reaches its end
    // without growing it. For a stated size of 0 it grows from 1 to 2, 4, 8 and so on.
    if (Used == Data.size()) {
      // A full buffer of MaxFileSize + 1 bytes proves that the file is over the limit, even if it
      // grew after fstat.
      if (Data.size() > MaxFileSize) {
        return Fail(Error, Shown + " is larger than " + std::to_string(MaxFileSize >> 20) +
                               " MiB, too large for a driver image");
      }
      Data.resize(std::min(MaxFileSize + 1, Data.size() * 2));
    }
    const ssize_t N = read(Fd, Data.data() + Used, Data.size() - Used);
    // A signal interrupted the read before it transferred anything, so it is simply tried again.
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N < 0) {
      return Fail(Error, "cannot read " + Shown + ": " + std::strerror(errno));
    }
    if (N == 0) {
      break;
    }
    Used += static_cast<size_t>(N);
  }
  Data.resize(Used);
  Bytes = std::move(Data);
  return true;
}

PeImage::~PeImage() {
  if (Base_ != 0) {
    Unmap(reinterpret_cast<void *>(Base_), MapSize_);
  }
}

// Matches the exact VirtualSize, so the headers, the gaps and the padding at a section's end give
// nullptr. The pointer refers to an element of Sections_.
const LoadedSection *PeImage::SectionAt(uintptr_t Address) const {
  for (const LoadedSection &S : Sections_) {
    if (Address >= S.Address && Address - S.Address < S.Size) {
      return &S;
    }
  }
  return nullptr;
}

// Each stage checks before it changes anything of this object; only a fully loaded image
// is kept.
bool PeImage::Load(const std::vector<uint8_t> &File, std::string &Error) {
  // A second load would overwrite Base_ and lose the first mapping. A failed load leaves Base_ at
  // 0, so the same object can try again.
  if (Base_ != 0) {
    return Fail(Error, "an image is already loaded");
  }
  const Reader R(File);
  Headers H;
  std::vector<Section> Sections;
  if (!ReadHeaders(R, H, Error) || !ReadSections(R, H, Sections, Error)) {
    return false;
  }
  Mapping Map;
  // Rounded up to whole pages, which is also the bound that ReadSections used for the sections'
  // page ranges.
  if (!Map.Map(static_cast<size_t>(PageRound(H.SizeOfImage, PageSize())), Error)) {
    return false;
  }
  CopyIn(R, H, Sections, Map.Bytes());
  if (!Relocate(H, Map.Bytes(), Error) || !Protect(Sections, Map, Error)) {
    return false;
  }
  // From here nothing is left that returns failure, so ownership passes from Map to this object,
  // whose destructor unmaps the pages using MapSize_.
  MapSize_ = Map.Size();
  Base_ = reinterpret_cast<uintptr_t>(Map.Release());
  EntryRva_ = H.EntryRva;
  for (const Section &S : Sections) {
    // Offsets become absolute addresses here, so SectionAt can be given a plain pointer value.
    Sections_.push_back({S.Name, static_cast<uintptr_t>(Base_ + S.VirtualAddress),
                         static_cast<size_t>(S.VirtualSize), S.Writable, S.Executable});
  }
  return true;
}

}  // namespace pe

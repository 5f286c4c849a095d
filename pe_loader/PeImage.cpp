// SPDX-License-Identifier: BSD-2-Clause
#include "PeImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

constexpr uint16_t MagicPe32 = 0x10B;
constexpr uint16_t MagicPe32Plus = 0x20B;
constexpr uint16_t SubsystemBootServiceDriver = 11;
constexpr uint32_t ScnMemExecute = 0x20000000;
constexpr uint32_t ScnMemWrite = 0x80000000;
constexpr uint32_t ScnCntUninitialized = 0x00000080;
constexpr unsigned DirExport = 0, DirImport = 1, DirBaseReloc = 5;
constexpr unsigned RelBasedAbsolute = 0, RelBasedHighLow = 3, RelBasedDir64 = 10;

// Little-endian reads that fail, rather than run off the end, on a truncated file.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t> &Bytes) : Bytes_(Bytes) {}
  bool Has(uint64_t Offset, uint64_t Count) const {
    return Offset <= Bytes_.size() && Count <= Bytes_.size() - Offset;
  }
  uint64_t Get(uint64_t Offset, unsigned Width) const {
    uint64_t V = 0;
    for (unsigned I = 0; I < Width; I++) {
      V |= uint64_t{Bytes_[Offset + I]} << (8 * I);
    }
    return V;
  }

 private:
  const std::vector<uint8_t> &Bytes_;
};

std::string Hex(uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
  return Buf;
}

}  // namespace

const char *MachineName(uint16_t Machine) {
  switch (Machine) {
    case MachineIa32:
      return "IA-32";
    case MachineX64:
      return "X64";
    default:
      return "unknown";
  }
}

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

bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Error = "cannot open " + Path + ": " + std::strerror(errno);
    return false;
  }
  Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  if (In.bad()) {
    Error = "cannot read " + Path;
    return false;
  }
  return true;
}

PeImage::~PeImage() {
  if (Base_ != 0) {
    munmap(reinterpret_cast<void *>(Base_), MapSize_);
  }
}

const LoadedSection *PeImage::SectionAt(uintptr_t Address) const {
  for (const LoadedSection &S : Sections_) {
    if (Address >= S.Address && Address - S.Address < S.Size) {
      return &S;
    }
  }
  return nullptr;
}

bool PeImage::Load(const std::vector<uint8_t> &File, std::string &Error) {
  Reader R(File);
  auto Fail = [&Error](const std::string &Why) {
    Error = Why;
    return false;
  };
  if (Base_ != 0) {
    return Fail("an image is already loaded");
  }

  if (!R.Has(0, 64)) {
    return Fail("truncated file: too short for a DOS header");
  }
  if (R.Get(0, 2) != 0x5A4D) {
    return Fail("not a PE image: no MZ signature");
  }
  const uint64_t Pe = R.Get(0x3C, 4);
  if (!R.Has(Pe, 24)) {
    return Fail("truncated file: the PE header lies past its end");
  }
  if (R.Get(Pe, 4) != 0x00004550) {
    return Fail("not a PE image: no PE signature");
  }
  const uint16_t Machine = static_cast<uint16_t>(R.Get(Pe + 4, 2));
  if (Machine != MachineIa32 && Machine != MachineX64) {
    return Fail("unsupported machine " + Hex(Machine) + ": expected IA-32 (0x14C) or X64 (0x8664)");
  }
  if (Machine != HostMachine) {
    return Fail(std::string("the image is for ") + MachineName(Machine) + ", this host runs " +
                HostArchitecture + " images");
  }
  const uint64_t SectionCount = R.Get(Pe + 6, 2);
  const uint64_t OptionalSize = R.Get(Pe + 20, 2);
  const uint64_t Opt = Pe + 24;
  if (!R.Has(Opt, OptionalSize) || OptionalSize < 2) {
    return Fail("truncated file: the optional header lies past its end");
  }
  const bool Plus = HostMachine == MachineX64;
  const uint16_t Magic = static_cast<uint16_t>(R.Get(Opt, 2));
  if (Magic != (Plus ? MagicPe32Plus : MagicPe32)) {
    return Fail("unexpected optional header magic " + Hex(Magic) + " for " + HostArchitecture);
  }
  // Offsets within the optional header that differ between PE32 and PE32+.
  const uint64_t MinOptional = Plus ? 112 : 96;
  if (OptionalSize < MinOptional) {
    return Fail("optional header too small");
  }
  const uint32_t EntryRva = static_cast<uint32_t>(R.Get(Opt + 16, 4));
  const uint64_t ImageBase = Plus ? R.Get(Opt + 24, 8) : R.Get(Opt + 28, 4);
  const uint64_t SectionAlignment = R.Get(Opt + 32, 4);
  const uint64_t FileAlignment = R.Get(Opt + 36, 4);
  const uint64_t SizeOfImage = R.Get(Opt + 56, 4);
  const uint64_t SizeOfHeaders = R.Get(Opt + 60, 4);
  const uint16_t Subsystem = static_cast<uint16_t>(R.Get(Opt + 68, 2));
  const uint64_t DirCount = R.Get(Opt + (Plus ? 108 : 92), 4);
  const uint64_t Dirs = Opt + MinOptional;

  if (Subsystem != SubsystemBootServiceDriver) {
    return Fail("subsystem " + std::to_string(Subsystem) +
                " is not an EFI boot service driver (11)");
  }
  const long Page = sysconf(_SC_PAGESIZE);
  if (SectionAlignment < static_cast<uint64_t>(Page) || SectionAlignment % Page != 0) {
    return Fail("section alignment " + Hex(SectionAlignment) +
                " is below the page size: sections cannot be protected apart");
  }
  if (FileAlignment == 0 || (FileAlignment & (FileAlignment - 1)) != 0) {
    return Fail("file alignment " + Hex(FileAlignment) + " is not a power of two");
  }
  if (SizeOfImage == 0 || SizeOfImage > (64u << 20) || SizeOfHeaders > SizeOfImage) {
    return Fail("implausible image or header size");
  }
  if (!R.Has(0, SizeOfHeaders)) {
    return Fail("truncated file: the headers run past its end");
  }
  if (DirCount > 16 || OptionalSize < MinOptional + 8 * DirCount) {
    return Fail("malformed data directory");
  }
  auto Directory = [&](unsigned Index, uint64_t &Rva, uint64_t &Size) {
    Rva = Size = 0;
    if (Index < DirCount) {
      Rva = R.Get(Dirs + 8 * Index, 4);
      Size = R.Get(Dirs + 8 * Index + 4, 4);
    }
  };
  uint64_t Rva, DirSize;
  Directory(DirImport, Rva, DirSize);
  if (Rva != 0 || DirSize != 0) {
    return Fail("the image has an import table: firmware has no libraries to resolve it from");
  }
  Directory(DirExport, Rva, DirSize);
  if (Rva != 0 || DirSize != 0) {
    return Fail("the image has an export table, which a driver image does not use");
  }

  const uint64_t SectionTable = Opt + OptionalSize;
  if (SectionCount == 0 || !R.Has(SectionTable, 40 * SectionCount)) {
    return Fail("truncated file: the section table lies past its end");
  }

  // Map everything writable first; each section gets its own protection once relocated.
  MapSize_ = static_cast<size_t>((SizeOfImage + Page - 1) / Page * Page);
  void *Map = mmap(nullptr, MapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Map == MAP_FAILED) {
    return Fail(std::string("cannot map the image: ") + std::strerror(errno));
  }
  Base_ = reinterpret_cast<uintptr_t>(Map);
  Size_ = static_cast<size_t>(SizeOfImage);
  auto *Image = static_cast<uint8_t *>(Map);
  std::memcpy(Image, File.data(), SizeOfHeaders);

  struct Protection {
    uint64_t Start, Size;
    int Prot;
  };
  std::vector<Protection> Protections;
  for (uint64_t I = 0; I < SectionCount; I++) {
    const uint64_t H = SectionTable + 40 * I;
    char Name[9] = {};
    std::memcpy(Name, File.data() + H, 8);
    const uint64_t VirtualSize = R.Get(H + 8, 4);
    const uint64_t VirtualAddress = R.Get(H + 12, 4);
    const uint64_t RawSize = R.Get(H + 16, 4);
    const uint64_t RawPointer = R.Get(H + 20, 4);
    const uint32_t Characteristics = static_cast<uint32_t>(R.Get(H + 36, 4));
    const uint64_t Extent = VirtualSize > RawSize ? VirtualSize : RawSize;
    if (VirtualAddress % SectionAlignment != 0 || VirtualAddress < SizeOfHeaders ||
        VirtualAddress + Extent > SizeOfImage) {
      return Fail(std::string("section ") + Name + " lies outside the image");
    }
    const uint64_t Copy = RawSize < VirtualSize ? RawSize : VirtualSize;
    if ((Characteristics & ScnCntUninitialized) == 0 && RawSize != 0) {
      if (!R.Has(RawPointer, RawSize)) {
        return Fail(std::string("truncated file: the data of section ") + Name +
                    " lies past its end");
      }
      std::memcpy(Image + VirtualAddress, File.data() + RawPointer, Copy);
    }
    const bool Writable = (Characteristics & ScnMemWrite) != 0;
    const bool Executable = (Characteristics & ScnMemExecute) != 0;
    if (Writable && Executable) {
      return Fail(std::string("section ") + Name + " is both writable and executable");
    }
    Sections_.push_back({Name, static_cast<uintptr_t>(Base_ + VirtualAddress),
                         static_cast<size_t>(VirtualSize), Writable, Executable});
    Protections.push_back({VirtualAddress, VirtualSize,
                           PROT_READ | (Writable ? PROT_WRITE : 0) | (Executable ? PROT_EXEC : 0)});
  }
  if (EntryRva == 0 || SectionAt(Base_ + EntryRva) == nullptr ||
      !SectionAt(Base_ + EntryRva)->Executable) {
    return Fail("the entry point " + Hex(EntryRva) + " is not in an executable section");
  }

  // Base relocations: blocks of (page RVA, block size) followed by 16-bit entries.
  const int64_t Delta = static_cast<int64_t>(Base_ - ImageBase);
  Directory(DirBaseReloc, Rva, DirSize);
  if (Rva + DirSize > SizeOfImage) {
    return Fail("the relocation directory lies outside the image");
  }
  for (uint64_t Off = 0; Off < DirSize;) {
    if (DirSize - Off < 8) {
      return Fail("truncated relocation block");
    }
    uint32_t PageRva, BlockSize;
    std::memcpy(&PageRva, Image + Rva + Off, 4);
    std::memcpy(&BlockSize, Image + Rva + Off + 4, 4);
    if (BlockSize < 8 || BlockSize % 2 != 0 || BlockSize > DirSize - Off) {
      return Fail("malformed relocation block at " + Hex(Rva + Off));
    }
    for (uint64_t E = 8; E < BlockSize; E += 2) {
      uint16_t Entry;
      std::memcpy(&Entry, Image + Rva + Off + E, 2);
      const unsigned Type = Entry >> 12;
      const uint64_t Target = uint64_t{PageRva} + (Entry & 0xFFF);
      if (Type == RelBasedAbsolute) {
        continue;
      }
      const unsigned Width = Type == RelBasedHighLow ? 4 : Type == RelBasedDir64 ? 8 : 0;
      if (Width == 0 || (Width == 8) != Plus) {
        return Fail("unknown relocation type " + std::to_string(Type) + " at " + Hex(Target));
      }
      if (Target + Width > SizeOfImage) {
        return Fail("a relocation at " + Hex(Target) + " lies outside the image");
      }
      if (Width == 4) {
        uint32_t V;
        std::memcpy(&V, Image + Target, 4);
        V += static_cast<uint32_t>(Delta);
        std::memcpy(Image + Target, &V, 4);
      } else {
        uint64_t V;
        std::memcpy(&V, Image + Target, 8);
        V += static_cast<uint64_t>(Delta);
        std::memcpy(Image + Target, &V, 8);
      }
    }
    Off += BlockSize;
  }

  // The headers are read-only, as is everything no section claims.
  mprotect(Image, MapSize_, PROT_READ);
  for (const Protection &P : Protections) {
    const uint64_t Length = (P.Size + Page - 1) / Page * Page;
    if (Length != 0 && mprotect(Image + P.Start, Length, P.Prot) != 0) {
      return Fail(std::string("cannot protect a section: ") + std::strerror(errno));
    }
  }
  EntryRva_ = EntryRva;
  Subsystem_ = Subsystem;
  return true;
}

}  // namespace pe

// SPDX-License-Identifier: BSD-2-Clause
// Ways to damage a copy of the real driver image (of the host's architecture): those the loader
// must refuse, and those no header check can see, which must end in a reported fault when
// the image runs. Shared by the loader tests, the fault tests and the writer of the
// fuzzer's kept inputs.
#ifndef DAMAGES_H
#define DAMAGES_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// An image file with its header offsets, and the accessors the damages need.
struct ImageFile {
  std::vector<uint8_t> B;
  size_t Pe = 0, Opt = 0, Dirs = 0, Sections = 0;
  static constexpr bool Plus = sizeof(void *) == 8;

  explicit ImageFile(std::vector<uint8_t> Bytes) : B(std::move(Bytes)) {
    Pe = Get32(0x3C);
    Opt = Pe + 24;
    Dirs = Opt + (Plus ? 112 : 96);
    Sections = Opt + Get16(Pe + 20);
  }
  template <typename T>
  T Get(size_t Off) const {
    T V;
    std::memcpy(&V, B.data() + Off, sizeof V);
    return V;
  }
  template <typename T>
  void Put(size_t Off, T V) {
    std::memcpy(B.data() + Off, &V, sizeof V);
  }
  uint16_t Get16(size_t Off) const { return Get<uint16_t>(Off); }
  uint32_t Get32(size_t Off) const { return Get<uint32_t>(Off); }
  void Put16(size_t Off, uint16_t V) { Put(Off, V); }
  void Put32(size_t Off, uint32_t V) { Put(Off, V); }

  unsigned SectionCount() const { return Get16(Pe + 6); }
  // The file offset of section I's header, and of the one named Name (0 when none is).
  size_t Section(unsigned I) const { return Sections + 40 * I; }
  size_t SectionNamed(const char *Name) const {
    for (unsigned I = 0; I < SectionCount(); I++) {
      if (std::strncmp(reinterpret_cast<const char *>(B.data() + Section(I)), Name, 8) == 0) {
        return Section(I);
      }
    }
    return 0;
  }
  // A section header's fields.
  uint32_t VirtualSize(size_t S) const { return Get32(S + 8); }
  uint32_t VirtualAddress(size_t S) const { return Get32(S + 12); }
  uint32_t Characteristics(size_t S) const { return Get32(S + 36); }

  // The file offset of the byte at Rva, which must lie in a section's file data.
  size_t FileOffset(uint32_t Rva) const {
    for (unsigned I = 0; I < SectionCount(); I++) {
      const size_t S = Section(I);
      if (Rva >= VirtualAddress(S) && Rva - VirtualAddress(S) < Get32(S + 16)) {
        return Get32(S + 20) + (Rva - VirtualAddress(S));
      }
    }
    return 0;
  }

  uint32_t EntryRva() const { return Get32(Opt + 16); }
  uint64_t ImageBase() const { return Plus ? Get<uint64_t>(Opt + 24) : Get32(Opt + 28); }
  void SetImageBase(uint64_t V) {
    Plus ? Put<uint64_t>(Opt + 24, V) : Put32(Opt + 28, static_cast<uint32_t>(V));
  }
  size_t SizeOfHeadersField() const { return Opt + 60; }
  uint32_t SizeOfImage() const { return Get32(Opt + 56); }
  uint32_t RelocRva() const { return Get32(Dirs + 5 * 8); }
  size_t RelocSizeField() const { return Dirs + 5 * 8 + 4; }
  // The file offset of the first relocation block, whose first entry follows its 8 bytes.
  size_t FirstRelocBlock() const { return FileOffset(RelocRva()); }

  // Points the first relocation block's first entry at Rva and makes the rest of the block
  // padding, so that exactly one field at Rva is relocated.
  void AimFirstRelocation(uint32_t Rva) {
    const size_t Block = FirstRelocBlock();
    const uint32_t BlockSize = Get32(Block + 4);
    Put32(Block, Rva & ~0xFFFu);
    Put16(Block + 8, static_cast<uint16_t>((Plus ? 0xA000 : 0x3000) | (Rva & 0xFFF)));
    for (size_t E = 10; E < BlockSize; E += 2) {
      Put16(Block + E, 0);
    }
  }
  // Writes Code over the image's bytes from Rva on.
  void Patch(uint32_t Rva, const std::vector<uint8_t> &Code) {
    std::memcpy(B.data() + FileOffset(Rva), Code.data(), Code.size());
  }
};

struct Damage {
  const char *Name;  // a file name for the fuzzer's kept input
  const char *What;
  std::function<void(ImageFile &)> Apply;
  const char *Reason;  // refusals: a part of the loader's message
};

constexpr uint32_t ScnRead = 0x40000000, ScnWrite = 0x80000000, ScnInitialized = 0x40;

// A machine type this host refuses by its number: on x86 hosts an AArch64 image, on the
// AArch64 host a 32-bit Arm one, which no host runs.
struct MachineDamage {
  const char *Name, *What;
  uint16_t Machine;
  const char *Reason;
};
#if defined(__aarch64__)
constexpr MachineDamage ForeignMachine{"arm32", "32-bit Arm machine", 0x01C4, "machine 0x1C4"};
#else
constexpr MachineDamage ForeignMachine{"arm64", "ARM64 machine", 0xAA64, "machine 0xAA64"};
#endif

// Damages the loader must refuse, each with what its message says.
inline std::vector<Damage> RefusedDamages() {
  return {
      {"truncated-40", "truncated to 40 bytes", [](ImageFile &F) { F.B.resize(40); }, "truncated"},
      {"truncated-section-table", "truncated in the section table",
       [](ImageFile &F) { F.B.resize(F.Sections + 10); }, "truncated"},
      {"truncated-section-data", "truncated in section data",
       [](ImageFile &F) { F.B.resize(F.B.size() - 8); }, "truncated"},
      {"no-mz", "no MZ", [](ImageFile &F) { F.B[0] = 'X'; }, "MZ"},
      {"no-pe", "no PE signature", [](ImageFile &F) { F.B[F.Pe] = 'X'; }, "PE signature"},
      {ForeignMachine.Name, ForeignMachine.What,
       [](ImageFile &F) { F.Put16(F.Pe + 4, ForeignMachine.Machine); }, ForeignMachine.Reason},
      {"other-architecture", "another firmware architecture",
       [](ImageFile &F) { F.Put16(F.Pe + 4, sizeof(void *) == 4 ? 0x8664 : 0x014C); },
       "this host runs"},
      {"application", "application subsystem", [](ImageFile &F) { F.Put16(F.Opt + 68, 10); },
       "subsystem 10"},
      {"import-table", "an import table",
       [](ImageFile &F) {
         F.Put32(F.Dirs + 8, 0x1000);
         F.Put32(F.Dirs + 12, 20);
       },
       "import table"},
      {"relocation-type-5", "an unknown relocation type",
       [](ImageFile &F) {
         const size_t Entry = F.FirstRelocBlock() + 8;
         F.Put16(Entry, static_cast<uint16_t>(0x5000 | (F.Get16(Entry) & 0xFFF)));
       },
       "unknown relocation type 5"},
      {"relocation-past-image", "a relocation past SizeOfImage",
       [](ImageFile &F) { F.Put32(F.FirstRelocBlock(), F.SizeOfImage()); },
       "lies outside the image"},
      {"relocation-straddles-end", "a relocation across the end of the image",
       [](ImageFile &F) { F.AimFirstRelocation(F.SizeOfImage() - (ImageFile::Plus ? 4 : 2)); },
       "lies outside the image"},
      {"relocs-stripped", "relocations marked stripped",
       [](ImageFile &F) { F.Put16(F.Pe + 22, F.Get16(F.Pe + 22) | 0x0001); },
       "no base relocations"},
      {"writable-code", "a writable code section",
       [](ImageFile &F) { F.Put32(F.Section(0) + 36, F.Characteristics(F.Section(0)) | ScnWrite); },
       "both writable and executable"},
      {"alignment-512", "sections aligned to 512 bytes",
       [](ImageFile &F) { F.Put32(F.Opt + 32, 512); }, "section alignment"},
      {"entry-outside-code", "entry outside the code",
       [](ImageFile &F) { F.Put32(F.Opt + 16, 0x10); }, "entry point"},
      {"rdata-on-text", ".rdata placed on .text",
       [](ImageFile &F) {
         F.Put32(F.SectionNamed(".rdata") + 12, F.VirtualAddress(F.SectionNamed(".text")));
       },
       "overlap"},
      {"text-on-data", ".text placed on .data",
       [](ImageFile &F) {
         F.Put32(F.SectionNamed(".text") + 12, F.VirtualAddress(F.SectionNamed(".data")));
         F.Put32(F.Opt + 16, F.VirtualAddress(F.SectionNamed(".data")));
       },
       "overlap"},
      {"writable-text-copy", "a second .text, writable, over the code (in place of .data)",
       [](ImageFile &F) {
         const size_t Text = F.SectionNamed(".text"), Data = F.SectionNamed(".data");
         std::memcpy(F.B.data() + Data, F.B.data() + Text, 40);
         F.Put32(Data + 36, ScnInitialized | ScnRead | ScnWrite);
       },
       "overlap"},
      {"section-over-headers", "a section at address 0, over the headers",
       [](ImageFile &F) { F.Put32(F.SectionNamed(".rdata") + 12, 0); }, "over the headers"},
      {"size-of-headers-0", "SizeOfHeaders 0",
       [](ImageFile &F) { F.Put32(F.SizeOfHeadersField(), 0); }, "SizeOfHeaders"},
      {"size-of-headers-short", "SizeOfHeaders ending inside the section table",
       [](ImageFile &F) { F.Put32(F.SizeOfHeadersField(), static_cast<uint32_t>(F.Section(1))); },
       "does not cover the headers"},
      {"escape-name", "a section name of terminal control bytes",
       [](ImageFile &F) {
         const size_t Text = F.SectionNamed(".text");
         std::memcpy(F.B.data() + Text, "\x1b[2J\x1b[H\x07", 8);
         F.Put32(Text + 36, F.Characteristics(Text) | ScnWrite);
       },
       "section \\x1B[2J\\x1B[H\\x07 is both writable"},
  };
}

// The first code of the entry point on this host's architecture: a jump to Address, and the
// offset of the Address field in it (the field a relocation may be aimed at).
#if defined(__aarch64__)
// Little-endian AArch64 instruction words.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> Instructions) {
  std::vector<uint8_t> Code;
  for (uint32_t W : Instructions) {
    for (int I = 0; I < 4; I++) {
      Code.push_back(static_cast<uint8_t>(W >> (8 * I)));
    }
  }
  return Code;
}
constexpr uint32_t JumpAddressField = 8;
inline std::vector<uint8_t> JumpTo(uint64_t Address) {
  // ldr x16, [pc, #8]; br x16; then the address
  return Words({0x58000050, 0xD61F0200, static_cast<uint32_t>(Address),
                static_cast<uint32_t>(Address >> 32)});
}
#else
constexpr uint32_t JumpAddressField = ImageFile::Plus ? 2 : 1;
inline std::vector<uint8_t> JumpTo(uint64_t Address) {
  std::vector<uint8_t> Code;
  if (ImageFile::Plus) {
    Code = {0x48, 0xB8};  // mov rax, imm64
    for (int I = 0; I < 8; I++) {
      Code.push_back(static_cast<uint8_t>(Address >> (8 * I)));
    }
  } else {
    Code = {0xB8};  // mov eax, imm32
    for (int I = 0; I < 4; I++) {
      Code.push_back(static_cast<uint8_t>(Address >> (8 * I)));
    }
  }
  Code.push_back(0xFF);  // jmp rax / eax
  Code.push_back(0xE0);
  return Code;
}
#endif

// The ImageBase shift of the "changed ImageBase" damage: the relocated pointers end up this
// far below where the image lies, where nothing is mapped.
constexpr uint64_t ImageBaseShift = ImageFile::Plus ? uint64_t{1} << 40 : 0x80000000u;

// Damages that pass every header check and fault once the image's code runs.
inline std::vector<Damage> FaultingDamages() {
  auto Entry = [](std::vector<uint8_t> Code) {
    return [Code](ImageFile &F) { F.Patch(F.EntryRva(), Code); };
  };
  return {
#if defined(__aarch64__)
    {"entry-udf", "udf at the entry", Entry(Words({0x00000000})), ""},
        {"entry-brk", "brk at the entry", Entry(Words({0xD4200000})), ""},
        // mrs x0, sctlr_el1
        {"entry-privileged", "a privileged register read at the entry", Entry(Words({0xD5381000})),
         ""},
        // mov x0, sp; add x0, x0, #1; ldxr x1, [x0]
        {"entry-misaligned-exclusive", "an exclusive load from an odd address at the entry",
         Entry(Words({0x910003E0, 0x91000400, 0xC85F7C01})), ""},
        // mov x0, #0; strb w0, [x0]
        {"entry-null-store", "a store through a null pointer at the entry",
         Entry(Words({0xD2800000, 0x39000000})), ""},
        // mov x16, #0; mov sp, x16; str x0, [sp, #-16]!
        {"entry-stack-lost", "the stack pointer zeroed, then a push",
         Entry(Words({0xD2800010, 0x9100021F, 0xF81F0FE0})), ""},
#else
    {"entry-ud2", "ud2 at the entry", Entry({0x0F, 0x0B}), ""},
        {"entry-int3", "int3 at the entry", Entry({0xCC}), ""},
        {"entry-divide-by-zero", "a division by zero at the entry", Entry({0x31, 0xC0, 0xF7, 0xF0}),
         ""},
        {"entry-hlt", "a privileged instruction at the entry", Entry({0xF4}), ""},
        {"entry-null-store", "a store through a null pointer at the entry",
         Entry({0x31, 0xC0, 0x88, 0x00}), ""},
        {"entry-stack-lost", "the stack pointer zeroed, then a push", Entry({0x31, 0xE4, 0x50}),
         ""},
#endif
        {"zeroed-code", "the code section all zeros",
         [](ImageFile &F) {
           const size_t Text = F.SectionNamed(".text");
           std::memset(F.B.data() + F.Get32(Text + 20), 0, F.Get32(Text + 16));
         },
         ""},
        {"image-base-moved", "a changed ImageBase",
         [](ImageFile &F) { F.SetImageBase(F.ImageBase() + ImageBaseShift); }, ""},
        {"relocation-into-code", "a relocation aimed into the code, at a jump into .rdata",
         [](ImageFile &F) {
           const uint32_t Target = F.VirtualAddress(F.SectionNamed(".rdata"));
           F.Patch(F.EntryRva(), JumpTo(F.ImageBase() + Target));
           F.AimFirstRelocation(F.EntryRva() + JumpAddressField);
         },
         ""},
  };
}

#endif

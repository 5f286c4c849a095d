// SPDX-License-Identifier: BSD-2-Clause
// The firmware host's loader refuses, with a reason, every image it does not understand.
// Each case damages one thing in a copy of the real image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Firmware.h"

namespace {

std::vector<uint8_t> RealImage() {
  std::vector<uint8_t> B;
  std::string Error;
  EXPECT_TRUE(pe::ReadFile(ENGLISH_IMAGE, B, Error)) << Error;
  return B;
}

uint32_t Get32(const std::vector<uint8_t> &B, size_t Off) {
  uint32_t V;
  std::memcpy(&V, B.data() + Off, 4);
  return V;
}
void Put16(std::vector<uint8_t> &B, size_t Off, uint16_t V) {
  std::memcpy(B.data() + Off, &V, 2);
}
void Put32(std::vector<uint8_t> &B, size_t Off, uint32_t V) {
  std::memcpy(B.data() + Off, &V, 4);
}

// Offsets of the headers inside an image file.
struct Layout {
  size_t Pe, Opt, Dirs, Sections;
  explicit Layout(const std::vector<uint8_t> &B) {
    Pe = Get32(B, 0x3C);
    Opt = Pe + 24;
    Dirs = Opt + (sizeof(void *) == 8 ? 112 : 96);
    uint16_t OptSize;
    std::memcpy(&OptSize, B.data() + Pe + 20, 2);
    Sections = Opt + OptSize;
  }
};

struct Damage {
  const char *What;
  std::function<void(std::vector<uint8_t> &, const Layout &)> Apply;
  const char *Reason;  // a part of the loader's message
};

TEST(PeLoader, RefusesWhatItDoesNotUnderstand) {
  const std::vector<Damage> Cases = {
      {"truncated to 40 bytes", [](auto &B, auto &) { B.resize(40); }, "truncated"},
      {"truncated in the section table", [](auto &B, auto &L) { B.resize(L.Sections + 10); },
       "truncated"},
      {"truncated in section data", [](auto &B, auto &) { B.resize(B.size() - 8); }, "truncated"},
      {"no MZ", [](auto &B, auto &) { B[0] = 'X'; }, "MZ"},
      {"no PE signature", [](auto &B, auto &L) { B[L.Pe] = 'X'; }, "PE signature"},
      {"ARM64 machine", [](auto &B, auto &L) { Put16(B, L.Pe + 4, 0xAA64); }, "machine 0xAA64"},
      {"the other architecture",
       [](auto &B, auto &L) { Put16(B, L.Pe + 4, sizeof(void *) == 8 ? 0x014C : 0x8664); },
       "this host runs"},
      {"application subsystem", [](auto &B, auto &L) { Put16(B, L.Opt + 68, 10); }, "subsystem 10"},
      {"an import table",
       [](auto &B, auto &L) {
         Put32(B, L.Dirs + 8, 0x1000);
         Put32(B, L.Dirs + 12, 20);
       },
       "import table"},
      {"an unknown relocation type",
       [](auto &B, auto &L) {
         // The first entry of the first relocation block, in the file.
         uint32_t RelocRva = Get32(B, L.Dirs + 5 * 8);
         for (size_t S = L.Sections;; S += 40) {
           uint32_t Va = Get32(B, S + 12), Raw = Get32(B, S + 20);
           if (RelocRva >= Va && RelocRva < Va + Get32(B, S + 16)) {
             size_t Entry = Raw + (RelocRva - Va) + 8;
             Put16(B, Entry,
                   static_cast<uint16_t>(0x5000 | ((B[Entry] | B[Entry + 1] << 8) & 0xFFF)));
             return;
           }
         }
       },
       "unknown relocation type 5"},
      {"a writable code section",
       [](auto &B, auto &L) { Put32(B, L.Sections + 36, Get32(B, L.Sections + 36) | 0x80000000u); },
       "both writable and executable"},
      {"sections aligned to 512 bytes", [](auto &B, auto &L) { Put32(B, L.Opt + 32, 512); },
       "section alignment"},
      {"entry outside the code", [](auto &B, auto &L) { Put32(B, L.Opt + 16, 0x10); },
       "entry point"},
  };
  for (const Damage &D : Cases) {
    std::vector<uint8_t> B = RealImage();
    Layout L(B);
    D.Apply(B, L);
    fw::Firmware F;
    fw::Status Status;
    std::string Error;
    EXPECT_FALSE(F.LoadAndStart(B, Status, Error)) << D.What;
    EXPECT_NE(Error.find(D.Reason), std::string::npos) << D.What << ": said '" << Error << "'";
    EXPECT_TRUE(F.Calls().empty()) << D.What << ": the entry ran";
  }
}

}  // namespace

// SPDX-License-Identifier: BSD-2-Clause
// FatToStr and StrToFat on inputs that end right before a guard page and outputs fenced by
// canaries, against a plain model of FAT name rules. The first byte is FatSize; the rest is
// both the FAT name (FatToStr) and, read as little-endian code units, the string (StrToFat).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Collation.h"
#include "FuzzInput.h"
#include "HostTables.h"

namespace {

constexpr size_t Fence = 16;
constexpr uint8_t Canary = 0xA5;

bool ModelLegal(CHAR16 C) {
  if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9')) return true;
  if (C >= 0xC0 && C <= 0xFE && C != 0xD7 && C != 0xDF && C != 0xF7) return true;
  return C != 0 && C < 0x80 && std::strchr("\\._^$~!#%&-{}()@`'", C) != nullptr;
}
CHAR16 ModelUpper(CHAR16 C) {
  return (C >= 'a' && C <= 'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7) ? C - 0x20 : C;
}

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "%s\n", What);
  std::abort();
}

void CheckFence(const uint8_t *P, size_t Count, const char *What) {
  for (size_t I = 0; I < Count; I++) {
    if (P[I] != Canary) Fail(What);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  UseHostCollationTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  const size_t FatSize = Data[0];
  const uint8_t *Rest = Data + 1;
  const size_t RestSize = Size - 1;

  // FatToStr reads at most FatSize bytes: give it exactly that many, the last against the
  // guard page, so any further read faults.
  std::vector<uint8_t> FatIn(FatSize, 'X');
  for (size_t I = 0; I < FatSize && I < RestSize; I++) {
    FatIn[I] = Rest[I];
  }
  GuardedBuffer<CHAR8> Fat(reinterpret_cast<CHAR8 *>(FatIn.data()), FatIn.size());
  std::vector<uint8_t> Out((FatSize + 1) * 2 + 2 * Fence, Canary);
  CHAR16 *Str = reinterpret_cast<CHAR16 *>(Out.data() + Fence);
  FatToStr(nullptr, FatSize, Fat.data(), Str);
  size_t Length = 0;
  while (Length < FatSize && FatIn[Length] != 0) {
    if (Str[Length] != FatIn[Length]) Fail("FatToStr copied a byte wrongly");
    Length++;
  }
  if (Str[Length] != 0) Fail("FatToStr did not terminate the string");
  CheckFence(Out.data(), Fence, "FatToStr wrote before String");
  CheckFence(reinterpret_cast<uint8_t *>(Str + Length + 1), Out.size() - Fence - 2 * (Length + 1),
             "FatToStr wrote past the terminator");

  std::vector<CHAR16> Units;
  for (size_t I = 0; I + 1 < RestSize; I += 2) {
    CHAR16 C = static_cast<CHAR16>(Rest[I] | Rest[I + 1] << 8);
    if (C == 0) break;
    Units.push_back(C);
  }
  std::unique_ptr<GuardedBuffer<CHAR16>> S(NewGuardedString(Units));
  std::vector<uint8_t> FatOut(FatSize + 2 * Fence, Canary);
  BOOLEAN Lossy =
      StrToFat(nullptr, S->data(), FatSize, reinterpret_cast<CHAR8 *>(FatOut.data() + Fence));
  size_t Written = 0;
  bool ModelLossy = false;
  for (size_t I = 0; I < Units.size() && Written < FatSize; I++) {
    CHAR16 C = Units[I];
    if (C == '.' || C == ' ') continue;
    bool Legal = ModelLegal(C);
    if (FatOut[Fence + Written] != (Legal ? ModelUpper(C) : '_'))
      Fail("StrToFat wrote a wrong byte");
    ModelLossy |= !Legal;
    Written++;
  }
  if (Lossy != (ModelLossy ? TRUE : FALSE)) Fail("StrToFat's lossy flag is wrong");
  CheckFence(FatOut.data(), Fence, "StrToFat wrote before Fat");
  CheckFence(FatOut.data() + Fence + Written, FatOut.size() - Fence - Written,
             "StrToFat wrote more than it should");
  return 0;
}

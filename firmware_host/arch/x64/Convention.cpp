// SPDX-License-Identifier: BSD-2-Clause
// What the Microsoft x64 convention of UEFI says a callee keeps, loaded and checked.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "CallThunk.h"

namespace fw {

#if defined(__x86_64__)  // the layout the thunk assembly is written for
static_assert(offsetof(ThunkFrame, Args) == 16 && offsetof(ThunkFrame, Result) == 64);
static_assert(offsetof(ThunkFrame, Expected) == 80 && offsetof(ThunkFrame, Found) == 208);
static_assert(offsetof(ThunkFrame, StackExpected) == 336 && offsetof(ThunkFrame, Flags) == 352);
static_assert(offsetof(ThunkFrame, ControlExpected) == 360);
static_assert(offsetof(ThunkFrame, HostControl) == 376);
static_assert(offsetof(ThunkFrame, VectorExpected) == 384);
static_assert(offsetof(ThunkFrame, VectorFound) == 640);
static_assert(offsetof(ThunkFrame, HostControlRead) == 896);
#endif

namespace {
// In the order the thunk loads them.
constexpr const char *Registers[] = {"RBX", "RBP", "RDI", "RSI", "R12", "R13", "R14", "R15"};
constexpr size_t RegisterCount = sizeof Registers / sizeof *Registers;
constexpr size_t VectorCount = 10;  // XMM6-XMM15
constexpr uint32_t Mxcsr = 0x1F80;  // all exceptions masked, round to nearest
constexpr uint32_t X87Control = 0x037F;
constexpr uint32_t MxcsrControl = 0xFFC0;    // the bits above the sticky exception flags
constexpr uint32_t X87ControlBits = 0x1F3F;  // the exception masks, precision and rounding
constexpr uintptr_t DirectionFlag = 0x400;
}  // namespace

void PrepareThunk(ThunkFrame &Frame, const void *Target, const uintptr_t *Args, size_t Count,
                  uintptr_t StackTop) {
  Frame = ThunkFrame{};
  Frame.Target = reinterpret_cast<uintptr_t>(Target);
  Frame.StackTop = StackTop & ~uintptr_t{15};
  for (size_t I = 0; I < Count && I < ThunkArgs; I++) {
    Frame.Args[I] = Args[I];
  }
  // Values no correct callee leaves behind by chance.
  for (size_t I = 0; I < RegisterCount; I++) {
    Frame.Expected[I] = 0xC0FFEE0000000000u | (I << 8) | 0x5A;
  }
  for (size_t I = 0; I < VectorCount; I++) {
    std::memset(Frame.VectorExpected[I], static_cast<int>(0xA0 + I), 16);
  }
  Frame.ControlExpected[0] = Mxcsr;
  Frame.ControlExpected[1] = X87Control;
}

std::string BrokenConvention(const ThunkFrame &Frame) {
  std::string Broken;
  auto Add = [&](const std::string &Name) { Broken += (Broken.empty() ? "" : ", ") + Name; };
  for (size_t I = 0; I < RegisterCount; I++) {
    if (Frame.Found[I] != Frame.Expected[I]) {
      Add(Registers[I]);
    }
  }
  if (Frame.StackFound != Frame.StackExpected) {
    Add("RSP");
  }
  for (size_t I = 0; I < VectorCount; I++) {
    if (std::memcmp(Frame.VectorFound[I], Frame.VectorExpected[I], 16) != 0) {
      Add("XMM" + std::to_string(6 + I));
    }
  }
  if ((Frame.ControlFound[0] & MxcsrControl) != (Frame.ControlExpected[0] & MxcsrControl)) {
    Add("MXCSR");
  }
  if ((Frame.ControlFound[1] & X87ControlBits) != (Frame.ControlExpected[1] & X87ControlBits)) {
    Add("x87 control word");
  }
  if ((Frame.Flags & DirectionFlag) != 0) {
    Add("DF set");
  }
  return Broken;
}

bool ConventionKept(const ThunkFrame &Frame) {
  // Sixteen bytes at a time and without a branch or a call: this runs after every call a
  // batch makes.
  static_assert(RegisterCount % 2 == 0);
  auto Same = [](const void *A, const void *B) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(static_cast<const __m128i *>(A)),
                          _mm_loadu_si128(static_cast<const __m128i *>(B)));
  };
  __m128i All = Same(Frame.Found, Frame.Expected);
#pragma GCC unroll 8
  for (size_t I = 2; I < RegisterCount; I += 2) {
    All = _mm_and_si128(All, Same(Frame.Found + I, Frame.Expected + I));
  }
#pragma GCC unroll 16
  for (size_t I = 0; I < VectorCount; I++) {
    All = _mm_and_si128(All, Same(Frame.VectorFound[I], Frame.VectorExpected[I]));
  }
  const uint64_t Differs = (Frame.StackFound ^ Frame.StackExpected) |
                           (Frame.Flags & DirectionFlag) |
                           ((Frame.ControlFound[0] ^ Frame.ControlExpected[0]) & MxcsrControl) |
                           ((Frame.ControlFound[1] ^ Frame.ControlExpected[1]) & X87ControlBits);
  return _mm_movemask_epi8(All) == 0xFFFF && Differs == 0;
}

}  // namespace fw

// SPDX-License-Identifier: BSD-2-Clause
// What cdecl, the IA-32 convention of UEFI, says a callee keeps, loaded and checked.
#include <cstddef>

#include "CallThunk.h"

namespace fw {

#if defined(__i386__)  // the layout the thunk assembly is written for
static_assert(offsetof(ThunkFrame, Args) == 8 && offsetof(ThunkFrame, Result) == 32);
static_assert(offsetof(ThunkFrame, Expected) == 40 && offsetof(ThunkFrame, Found) == 104);
static_assert(offsetof(ThunkFrame, StackExpected) == 168 && offsetof(ThunkFrame, Flags) == 176);
#endif

namespace {
// In the order the thunk loads them.
constexpr const char *Registers[] = {"EBX", "EBP", "ESI", "EDI"};
constexpr size_t RegisterCount = sizeof Registers / sizeof *Registers;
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
  for (size_t I = 0; I < RegisterCount; I++) {
    Frame.Expected[I] = 0xC0DE005Au | (I << 8);
  }
}

std::string BrokenConvention(const ThunkFrame &Frame) {
  std::string Broken;
  auto Add = [&](const char *Name) { Broken += (Broken.empty() ? "" : ", ") + std::string(Name); };
  for (size_t I = 0; I < RegisterCount; I++) {
    if (Frame.Found[I] != Frame.Expected[I]) {
      Add(Registers[I]);
    }
  }
  // A callee that pops its own arguments (stdcall) returns with ESP moved.
  if (Frame.StackFound != Frame.StackExpected) {
    Add("ESP");
  }
  if ((Frame.Flags & DirectionFlag) != 0) {
    Add("DF set");
  }
  return Broken;
}

bool ConventionKept(const ThunkFrame &Frame) {
  for (size_t I = 0; I < RegisterCount; I++) {
    if (Frame.Found[I] != Frame.Expected[I]) {
      return false;
    }
  }
  return Frame.StackFound == Frame.StackExpected && (Frame.Flags & DirectionFlag) == 0;
}

}  // namespace fw

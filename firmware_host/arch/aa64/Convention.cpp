// SPDX-License-Identifier: BSD-2-Clause
// What AAPCS64, with the UEFI binding's rule for X18, says a callee keeps, loaded and checked.
#include <cstddef>
#include <cstring>

#include "CallThunk.h"
#include "Fault.h"

namespace fw {

static_assert(offsetof(ThunkFrame, Args) == 16 && offsetof(ThunkFrame, Result) == 64);
static_assert(offsetof(ThunkFrame, Expected) == 80 && offsetof(ThunkFrame, Found) == 208);
static_assert(offsetof(ThunkFrame, StackExpected) == 336 && offsetof(ThunkFrame, Flags) == 352);
static_assert(offsetof(ThunkFrame, ControlExpected) == 360);
static_assert(offsetof(ThunkFrame, HostControl) == 376);
static_assert(offsetof(ThunkFrame, VectorExpected) == 384);
static_assert(offsetof(ThunkFrame, VectorFound) == 640);

namespace {
// In the order the thunk loads them: X18 last.
constexpr const char *Registers[] = {"X19", "X20", "X21", "X22", "X23", "X24",
                                     "X25", "X26", "X27", "X28", "X29", "X18"};
constexpr size_t RegisterCount = sizeof Registers / sizeof *Registers;
static_assert(RegisterCount <= ThunkRegisters);
constexpr size_t VectorCount = 8;             // D8-D15, the low halves of V8-V15
constexpr uint32_t FpcrControl = 0x07C00000;  // AHP, DN, FZ and RMode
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
    std::memset(Frame.VectorExpected[I], static_cast<int>(0xA0 + I), 8);
  }
  Frame.ControlExpected[0] = 0;  // round to nearest, no flush to zero, IEEE NaNs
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
    Add("SP");
  }
  for (size_t I = 0; I < VectorCount; I++) {
    if (std::memcmp(Frame.VectorFound[I], Frame.VectorExpected[I], 8) != 0) {
      Add("D" + std::to_string(8 + I));
    }
  }
  if ((Frame.ControlFound[0] & FpcrControl) != (Frame.ControlExpected[0] & FpcrControl)) {
    Add("FPCR");
  }
  return Broken;
}

bool ConventionKept(const ThunkFrame &Frame) {
  for (size_t I = 0; I < RegisterCount; I++) {
    if (Frame.Found[I] != Frame.Expected[I]) {
      return false;
    }
  }
  for (size_t I = 0; I < VectorCount; I++) {
    if (std::memcmp(Frame.VectorFound[I], Frame.VectorExpected[I], 8) != 0) {
      return false;
    }
  }
  return Frame.StackFound == Frame.StackExpected &&
         (Frame.ControlFound[0] & FpcrControl) == (Frame.ControlExpected[0] & FpcrControl);
}

}  // namespace fw

// Called by the service entries when the image broke a promise at its call: 0 for SP not
// 16-byte aligned, 1 for X18 changed.
extern "C" [[noreturn]] void fw_broken_service_call(int What) {
  fw::AbandonCall(fw::FaultKind::Convention,
                  What == 0 ? "SP not 16-byte aligned at a call into the firmware"
                            : "X18 changed at a call into the firmware");
  // Without a guarded call there is nobody to report to.
  __builtin_trap();
}

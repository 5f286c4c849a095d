// SPDX-License-Identifier: BSD-2-Clause
// The one way host code enters the image's code, and the way the image's calls into the
// firmware enter the host: small assembly thunks, one file per architecture, behind this
// interface. A call into the image runs on the image's own stack with the registers the
// calling convention says the callee keeps set to known values; on return the thunk records
// what they hold, so the host can tell whether the callee kept its promise. Whatever the
// image left in the flags, the direction and alignment-check flags are clear again before
// host code runs.
#ifndef CALL_THUNK_H
#define CALL_THUNK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

constexpr size_t ThunkArgs = 6;
constexpr size_t ThunkRegisters = 16;
constexpr size_t ThunkVectors = 16;

// Laid out for the assembly: the offsets are checked in CallThunk.cpp.
struct ThunkFrame {
  uintptr_t Target;                    // the code called
  uintptr_t StackTop;                  // 16-byte aligned top of the image's stack
  uintptr_t Args[ThunkArgs];           // pointer-sized arguments, in order
  uintptr_t Result;                    // the return register
  uintptr_t HostStack;                 // the host's stack pointer while the image runs
  uintptr_t Expected[ThunkRegisters];  // kept registers as loaded, in the architecture's order
  uintptr_t Found[ThunkRegisters];     // the same registers on return
  uintptr_t StackExpected;             // the stack pointer the callee must return with
  uintptr_t StackFound;                // the one it returned with
  uintptr_t Flags;                     // the flags register on return
  uint32_t ControlExpected[2];         // floating-point control words as loaded (where checked)
  uint32_t ControlFound[2];            // ... and on return
  uint32_t HostControl[2];             // the host's own, put back on return
  alignas(16) uint8_t VectorExpected[ThunkVectors][16];
  alignas(16) uint8_t VectorFound[ThunkVectors][16];
  // Non-zero once HostControl holds the host's own: reading the control registers is slow,
  // and within one run of calls (a batch) host code does not change them, so a frame
  // prepared once reads them at its first call only (where the thunk checks them at all).
  uint32_t HostControlRead;
};

// Calls Frame.Target with Frame.Args on Frame.StackTop and fills in the rest of Frame.
extern "C" void fw_thunk_call(ThunkFrame *Frame);
// After a call into the image was abandoned (a fault, a timeout): puts the host's
// floating-point control back and clears the flags host code relies on.
extern "C" void fw_thunk_recover(ThunkFrame *Frame);

// The image's return address at the latest call into a firmware service on this thread.
extern "C" __thread uintptr_t fw_service_caller;

// The service entries: each realigns the stack, clears the direction and alignment-check
// flags, records its caller and calls the host's function of the same name. The unsupported
// entries, one per boot-services slot, call fw_unsupported_service with the slot's number.
extern "C" char fw_unsupported_stubs[];
constexpr size_t UnsupportedStubSize = 16;

// Loads a frame for a call: the arguments, the stack, and the values the kept registers
// start with.
void PrepareThunk(ThunkFrame &Frame, const void *Target, const uintptr_t *Args, size_t Count,
                  uintptr_t StackTop);
// What the callee broke, as register names ("RBX, XMM6, DF"), or empty when it kept all.
std::string BrokenConvention(const ThunkFrame &Frame);
// Whether it kept all: the same test, allocating nothing, for the image's thread.
bool ConventionKept(const ThunkFrame &Frame);

}  // namespace fw

#endif

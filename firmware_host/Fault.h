// SPDX-License-Identifier: BSD-2-Clause
// The firmware's exception handler: a fault raised by the image's own code (a page fault, an
// invalid opcode, a divide error, a breakpoint...), or by a firmware service working on what
// the image handed it, stops that call into the image and is reported, with where it
// happened, instead of ending the host. So is a call that breaks the calling convention,
// hands a service memory the image may not use, makes a system call or runs past the
// watchdog's time. A fault in the host's own code is a bug of ours and still ends the
// program as it would without this handler.
#ifndef FAULT_H
#define FAULT_H

#include <cstdint>
#include <functional>
#include <string>

namespace fw {

class Firmware;

enum class FaultKind {
  None,
  Exception,   // the processor stopped the image's code, or a service's work for it
  Convention,  // a call returned with what the calling convention keeps changed
  BadBuffer,   // a service was handed memory the image may not use, or a member wrote
               // before the buffer it was given
  SystemCall,  // the image's code made a system call
  Timeout,     // the call ran past the watchdog's time
};

struct Fault {
  FaultKind Kind = FaultKind::None;
  int Signal = 0;             // the signal of an Exception or SystemCall, else 0
  std::string Exception;      // "page fault (SIGSEGV)", "invalid opcode (SIGILL)", ...
  uintptr_t Address = 0;      // the faulting address (si_addr)
  bool InImage = false;       // whether the instruction lay inside the loaded image
  uintptr_t Offset = 0;       // the instruction's offset in the image, when InImage
  uintptr_t Instruction = 0;  // its absolute address
  std::string Running;        // "the entry point", "MetaiMatch", ...
  std::string Service;        // the firmware service that was running for the image, if any
  std::string Detail;         // what was broken, for the kinds without a signal
};

// One line, e.g. "page fault (SIGSEGV) in MetaiMatch at image offset 0x1A3, address 0x0",
// or "page fault (SIGSEGV) in SetMem (called from image offset 0x2F1), address 0x0".
std::string FaultText(const Fault &F);

// Runs Body, a call into the image's code; returns false and fills F if the code faulted,
// true (with F cleared) if it returned. Running names what Body calls, for the report. A
// fault abandons Body where it stood, so Body should own nothing that needs destroying.
// Calls may nest; the innermost one catches. The watchdog of Fw covers the call.
bool RunGuarded(Firmware &Fw, const char *Running, const std::function<void()> &Body, Fault &F);

// Called by a firmware service on this thread: abandons the current guarded call with a
// fault of Kind, saying Detail (kept up to 200 bytes). Without a guarded call it returns.
// Allocates nothing, so it may run where the image's thread may make no system call.
void AbandonCall(FaultKind Kind, const char *Detail);

// Within one guarded call that makes many calls into the image (a batch), tells the
// watchdog that another begins: its time limit is per call into the image.
void NextImageCall();

// Whether the image's thread runs under the seccomp filter (not in sanitized builds).
bool SystemCallsFiltered();

// While a service works for the image, a fault in its code is the image's: the service names
// itself here (nullptr when done).
void EnterService(const char *Name);

}  // namespace fw

#endif

// SPDX-License-Identifier: BSD-2-Clause
// The firmware's exception handler: a fault raised by the image's own code (a page fault, an
// invalid opcode, a divide error, a breakpoint...) stops that call into the image and is
// reported, with where it happened, instead of ending the host. A fault in the host's own
// code is a bug of ours and still ends the program as it would without this handler.
#ifndef FAULT_H
#define FAULT_H

#include <cstdint>
#include <functional>
#include <string>

namespace fw {

class Firmware;

struct Fault {
  int Signal = 0;             // 0: no fault
  std::string Exception;      // "page fault (SIGSEGV)", "invalid opcode (SIGILL)", ...
  uintptr_t Address = 0;      // the faulting address (si_addr)
  bool InImage = false;       // whether the instruction lay inside the loaded image
  uintptr_t Offset = 0;       // the instruction's offset in the image, when InImage
  uintptr_t Instruction = 0;  // its absolute address
  std::string Running;        // "the entry point", "MetaiMatch", ...
};

// One line, e.g. "page fault (SIGSEGV) in MetaiMatch at image offset 0x1A3, address 0x0".
std::string FaultText(const Fault &F);

// Runs Body, a call into the image's code; returns false and fills F if the code faulted,
// true (with F cleared) if it returned. Running names what Body calls, for the report. A
// fault abandons Body where it stood, so Body should own nothing that needs destroying.
// Calls may nest; the innermost one catches.
bool RunGuarded(Firmware &Fw, const char *Running, const std::function<void()> &Body, Fault &F);

}  // namespace fw

#endif

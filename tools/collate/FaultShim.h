// SPDX-License-Identifier: BSD-2-Clause
// Stands in for the firmware host's fault reporting until it lands there, with the same
// signatures: a call into the image that faults comes back as a Fault, not as a crash.
#ifndef FAULT_SHIM_H
#define FAULT_SHIM_H

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "Firmware.h"

namespace fw {

struct Fault {
  int Signal = 0;
  uintptr_t Address = 0;
  std::string Running;
};

inline std::string FaultText(const Fault &F) {
  const char *Name = F.Signal == SIGSEGV  ? "SIGSEGV"
                     : F.Signal == SIGBUS ? "SIGBUS"
                     : F.Signal == SIGILL ? "SIGILL"
                     : F.Signal == SIGFPE ? "SIGFPE"
                                          : "SIGTRAP";
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, " (%s at 0x%llx)", Name,
                static_cast<unsigned long long>(F.Address));
  return "the image faulted in " + F.Running + Buf;
}

namespace shim {
inline sigjmp_buf Jump;
inline volatile sig_atomic_t Guarding = 0;
inline volatile sig_atomic_t Signal = 0;
inline volatile uintptr_t Address = 0;

inline void OnFault(int Sig, siginfo_t *Info, void *) {
  if (!Guarding) {
    std::signal(Sig, SIG_DFL);
    std::raise(Sig);
    return;
  }
  Signal = Sig;
  Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  siglongjmp(Jump, 1);
}
}  // namespace shim

inline bool RunGuarded(Firmware &, const char *Running, const std::function<void()> &Body,
                       Fault &F) {
  static bool Installed = false;
  if (!Installed) {
    // Its own stack, so that an image that overflows the stack is caught too.
    static char AltStack[64 * 1024];
    stack_t Stack{};
    Stack.ss_sp = AltStack;
    Stack.ss_size = sizeof AltStack;
    sigaltstack(&Stack, nullptr);
    struct sigaction Action {};
    Action.sa_sigaction = shim::OnFault;
    Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&Action.sa_mask);
    for (int Sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
      sigaction(Sig, &Action, nullptr);
    }
    Installed = true;
  }
  if (sigsetjmp(shim::Jump, 1) != 0) {
    shim::Guarding = 0;
    F.Signal = shim::Signal;
    F.Address = shim::Address;
    F.Running = Running;
    return false;
  }
  shim::Guarding = 1;
  Body();
  shim::Guarding = 0;
  return true;
}

}  // namespace fw

#endif

// SPDX-License-Identifier: BSD-2-Clause
#include "Fault.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Firmware.h"

namespace fw {
namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t SignalCount = sizeof Signals / sizeof *Signals;

// One guarded call. The handler only stores plain values here: nothing that allocates may
// run inside it.
struct Guard {
  sigjmp_buf Jump;
  uintptr_t Base = 0, Size = 0;
  int Signal = 0, Code = 0;
  uintptr_t Address = 0, Instruction = 0;
  Guard *Outer = nullptr;
};

Guard *volatile Current = nullptr;
struct sigaction Previous[SignalCount];
stack_t PreviousStack;
// The handler runs here, so that a fault that leaves the image's stack pointer unusable
// (an overflow, a smashed frame) is still reported.
alignas(16) char AlternateStack[64 * 1024];

uintptr_t InstructionPointer(const void *Context) {
  const auto *U = static_cast<const ucontext_t *>(Context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(U->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(U->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(U->uc_mcontext.pc);
#else
#error "the fault handler reads the IA-32, x86-64 or AArch64 signal context"
#endif
}

size_t IndexOf(int Sig) {
  size_t I = 0;
  while (Signals[I] != Sig) {
    I++;
  }
  return I;
}

void OnFault(int Sig, siginfo_t *Info, void *Context) {
  Guard *const G = Current;
  uintptr_t Ip = InstructionPointer(Context);
  const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  auto Inside = [G](uintptr_t A) { return G != nullptr && A - G->Base < G->Size; };
#if defined(__i386__) || defined(__x86_64__)
  // A breakpoint reports the instruction after the int3; the firmware names the int3. (On
  // AArch64 the context holds the brk itself.)
  if (Sig == SIGTRAP && Info->si_code == SI_KERNEL && Inside(Ip - 1) &&
      *reinterpret_cast<const uint8_t *>(Ip - 1) == 0xCC) {
    Ip--;
  }
#endif
  // Control sent where there is no code (a stray pointer the image gave, or a smashed return
  // address) faults on the fetch itself: the instruction is the faulting address.
  const bool StrayJump = G != nullptr && Sig == SIGSEGV && Address == Ip;
  if (!Inside(Ip) && !StrayJump) {
    // The host's own fault: let it take its course as though this handler were not here.
    // Returning re-runs the faulting instruction under the previous disposition; a trap
    // does not re-run, so it is raised again.
    sigaction(Sig, &Previous[IndexOf(Sig)], nullptr);
    if (Sig == SIGTRAP) {
      raise(Sig);
    }
    return;
  }
  G->Signal = Sig;
  G->Code = Info->si_code;
  G->Address = Address;
  G->Instruction = Ip;
  siglongjmp(G->Jump, 1);
}

[[noreturn]] void CannotGuard(const char *What) {
  std::fprintf(stderr, "firmware host: cannot set up the exception handler: %s: %s\n", What,
               std::strerror(errno));
  std::abort();
}

void Install() {
  stack_t Stack{};
  Stack.ss_sp = AlternateStack;
  Stack.ss_size = sizeof AlternateStack;
  if (sigaltstack(&Stack, &PreviousStack) != 0) {
    CannotGuard("sigaltstack");
  }
  struct sigaction Action {};
  Action.sa_sigaction = OnFault;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  for (size_t I = 0; I < SignalCount; I++) {
    if (sigaction(Signals[I], &Action, &Previous[I]) != 0) {
      CannotGuard("sigaction");
    }
  }
}

void Restore() {
  for (size_t I = 0; I < SignalCount; I++) {
    if (sigaction(Signals[I], &Previous[I], nullptr) != 0) {
      CannotGuard("sigaction");
    }
  }
  if (sigaltstack(&PreviousStack, nullptr) != 0) {
    CannotGuard("sigaltstack");
  }
}

#if defined(__aarch64__)
// The AArch64 exception classes behind each signal.
const char *ExceptionName(int Sig, int Code, bool Fetch) {
  switch (Sig) {
    case SIGSEGV:
      return Fetch ? "instruction abort (SIGSEGV)" : "data abort (SIGSEGV)";
    case SIGBUS:
      return Code == BUS_ADRALN ? "alignment fault (SIGBUS)" : "external abort (SIGBUS)";
    case SIGILL:
      return "undefined instruction (SIGILL)";
    case SIGFPE:
      return "floating-point exception (SIGFPE)";
    case SIGTRAP:
      return Code == TRAP_TRACE ? "software step (SIGTRAP)" : "breakpoint (SIGTRAP)";
    default:
      return "unknown exception";
  }
}
#else
const char *ExceptionName(int Sig, int Code, bool) {
  switch (Sig) {
    case SIGSEGV:
      // The kernel's own code marks a general protection fault (a privileged instruction, a
      // non-canonical address); the others are page faults.
      return Code == SI_KERNEL ? "general protection fault (SIGSEGV)" : "page fault (SIGSEGV)";
    case SIGBUS:
      return Code == BUS_ADRALN ? "alignment check (SIGBUS)" : "bus error (SIGBUS)";
    case SIGILL:
      return "invalid opcode (SIGILL)";
    case SIGFPE:
      return Code == FPE_INTDIV || Code == FPE_INTOVF ? "divide error (SIGFPE)"
                                                      : "floating-point error (SIGFPE)";
    case SIGTRAP:
      return Code == TRAP_TRACE ? "debug trap (SIGTRAP)" : "breakpoint (SIGTRAP)";
    default:
      return "unknown exception";
  }
}
#endif

std::string Hex(uintptr_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%llx", static_cast<unsigned long long>(V));
  return Buf;
}

}  // namespace

std::string FaultText(const Fault &F) {
  if (F.Signal == 0) {
    return "no fault";
  }
  std::string Text = F.Exception + " in " + F.Running;
  Text += F.InImage ? " at image offset " + Hex(F.Offset)
                    : " outside the image at " + Hex(F.Instruction);
  return Text + ", address " + Hex(F.Address);
}

bool RunGuarded(Firmware &Fw, const char *Running, const std::function<void()> &Body, Fault &F) {
  F = Fault{};
  Guard G;
  G.Base = Fw.Image().Base();
  G.Size = Fw.Image().Size();
  G.Outer = Current;
  const bool Outermost = G.Outer == nullptr;
  if (Outermost) {
    Install();
  }
  Current = &G;
  if (sigsetjmp(G.Jump, 1) == 0) {
    Body();
    Current = G.Outer;
    if (Outermost) {
      Restore();
    }
    return true;
  }
  Current = G.Outer;
  if (Outermost) {
    Restore();
  }
  F.Signal = G.Signal;
  F.Exception = ExceptionName(G.Signal, G.Code, G.Address == G.Instruction);
  F.Address = G.Address;
  F.Instruction = G.Instruction;
  F.InImage = G.Instruction - G.Base < G.Size;
  F.Offset = F.InImage ? G.Instruction - G.Base : 0;
  F.Running = Running;
  return false;
}

}  // namespace fw

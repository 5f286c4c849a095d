// SPDX-License-Identifier: BSD-2-Clause
#include "Fault.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "CallThunk.h"
#include "Firmware.h"

namespace fw {
namespace {

constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGALRM};
constexpr size_t SignalCount = sizeof Signals / sizeof *Signals;

// One guarded call. The handler only stores plain values here: nothing that allocates may
// run inside it.
struct Guard {
  sigjmp_buf Jump;
  uintptr_t Base = 0, Size = 0;
  int Signal = 0, Code = 0;
  uintptr_t Address = 0, Instruction = 0;
  FaultKind Kind = FaultKind::None;
  const char *Service = nullptr;  // the service working for the image when it faulted
  uintptr_t ServiceCaller = 0;
  char Detail[200] = {};
  int HostSignal = 0;  // a fault of the host's own code on the image's thread
  Guard *Outer = nullptr;
};

thread_local Guard *Current = nullptr;
thread_local const char *ServiceRunning = nullptr;
thread_local bool IsImageThread = false;
struct sigaction Previous[SignalCount];
// The handler runs here, so that a fault that leaves the image's stack pointer unusable
// (an overflow, a smashed frame) is still reported.
alignas(16) thread_local char AlternateStack[64 * 1024];

// The watchdog: a thread of its own that looks, a few times a second, whether the watched
// call is still the one it saw last time, and stops it once it has run past its time. The
// call itself only bumps a counter, so a call costs no system call for the watchdog's sake.
struct Watchdog {
  std::atomic<unsigned> Call{0};       // odd while a watched call runs
  std::atomic<unsigned> Expired{0};    // the call the watchdog stopped
  std::atomic<unsigned> TimeoutMs{0};  // of the call running
  pthread_t Caller{};
  bool Started = false;  // only the thread that hands calls over starts it
};
Watchdog Dog;

void WatchdogLoop() {
  unsigned Seen = 0;
  unsigned ElapsedMs = 0;
  constexpr unsigned TickMs = 20;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(TickMs));
    const unsigned Now = Dog.Call.load();
    if ((Now & 1) == 0 || Now != Seen) {
      Seen = Now;
      ElapsedMs = 0;
      continue;
    }
    ElapsedMs += TickMs;
    if (ElapsedMs >= Dog.TimeoutMs.load() && Dog.Expired.load() != Now) {
      Dog.Expired.store(Now);
      pthread_kill(Dog.Caller, SIGALRM);
    }
  }
}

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
  if (Sig == SIGALRM) {
    // Only the watchdog's alarm for the call running stops it.
    if (G != nullptr && (Dog.Call.load() & 1) != 0 && Dog.Expired.load() == Dog.Call.load()) {
      G->Kind = FaultKind::Timeout;
      G->Signal = 0;
      G->Instruction = InstructionPointer(Context);
      G->Service = ServiceRunning;
      G->ServiceCaller = fw_service_caller;
      siglongjmp(G->Jump, 1);
    }
    return;
  }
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
  // A service working on what the image gave it faults for the image.
  const bool ForImage = G != nullptr && ServiceRunning != nullptr && Sig != SIGSYS;
  // A system call from anywhere while a guarded call runs: the filter stops only the image's.
  const bool Filtered = G != nullptr && Sig == SIGSYS;
  if (!Inside(Ip) && !StrayJump && !ForImage && !Filtered && G != nullptr && IsImageThread) {
    // The host's own fault, on the image's thread, which may not change a disposition: the
    // thread that handed the call over raises it again.
    G->HostSignal = Sig;
    siglongjmp(G->Jump, 1);
  }
  if (!Inside(Ip) && !StrayJump && !ForImage && !Filtered) {
    // The host's own fault: let it take its course as though this handler were not here.
    // Returning re-runs the faulting instruction under the previous disposition; a trap
    // does not re-run, so it is raised again.
    sigaction(Sig, &Previous[IndexOf(Sig)], nullptr);
    if (Sig == SIGTRAP || Sig == SIGSYS) {
      raise(Sig);
    }
    return;
  }
  G->Kind = Sig == SIGSYS ? FaultKind::SystemCall : FaultKind::Exception;
  G->Signal = Sig;
  G->Code = Sig == SIGSYS ? Info->si_syscall : Info->si_code;
  G->Address = Sig == SIGSYS ? reinterpret_cast<uintptr_t>(Info->si_call_addr) : Address;
  G->Instruction = Ip;
  G->Service = Inside(Ip) || StrayJump ? nullptr : ServiceRunning;
  G->ServiceCaller = fw_service_caller;
  siglongjmp(G->Jump, 1);
}

[[noreturn]] void CannotGuard(const char *What) {
  std::fprintf(stderr, "firmware host: cannot set up the exception handler: %s: %s\n", What,
               std::strerror(errno));
  std::abort();
}

void Install() {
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
}

// The system calls the image's thread makes for the host's sake: waiting for work and
// handing it back, the signal mask a guarded call saves and restores, returning from a
// handler, and what the thread library does at a thread's end. Any other, and any made
// through another architecture's entry, raises SIGSYS, which stops the call.
#if defined(__x86_64__)
constexpr uint32_t Architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t Architecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr uint32_t Architecture = AUDIT_ARCH_I386;
#else
#error "the seccomp filter names the system-call architecture of each host"
#endif
constexpr long Allowed[] = {
    SYS_futex,        SYS_rt_sigprocmask,  SYS_rt_sigreturn, SYS_exit,   SYS_madvise, SYS_munmap,
    SYS_sched_yield,  SYS_restart_syscall, SYS_gettid,       SYS_getpid, SYS_tgkill,
#if defined(SYS_sigreturn)
    SYS_sigreturn,
#endif
#if defined(SYS_futex_time64)
    SYS_futex_time64,
#endif
};

// A sanitizer's runtime makes system calls of its own on the image's thread (its reports, its
// bookkeeping when a fault jumps between stacks), so sanitized builds leave the thread
// unfiltered.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Filtering = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool Filtering = false;
#else
constexpr bool Filtering = true;
#endif
#else
constexpr bool Filtering = true;
#endif

bool FilterSystemCalls() {
  if (!Filtering) {
    return true;
  }
  constexpr size_t Count = sizeof Allowed / sizeof *Allowed;
  sock_filter Program[4 + Count + 2];
  size_t N = 0;
  Program[N++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  Program[N++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Architecture, 1, 0);
  Program[N++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
  Program[N++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (size_t I = 0; I < Count; I++) {
    // On a match, skip the remaining tests and the trap to reach the allow.
    Program[N++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(Allowed[I]),
                            static_cast<uint8_t>(Count - I), 0);
  }
  Program[N++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
  Program[N++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  sock_fprog Filter{static_cast<unsigned short>(N), Program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return false;
  }
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Filter, 0, 0) == 0) {
    return true;
  }
  // A user-mode emulator (qemu-aarch64 running the AArch64 host on another machine) refuses
  // every filter, which would bind the emulator itself. The host it runs says so in
  // COLLATION_HOST_EMULATOR, and its image's thread goes unfiltered; everywhere else a host
  // that cannot filter refuses to call the image.
  return errno == EINVAL && std::getenv("COLLATION_HOST_EMULATOR") != nullptr;
}

// The thread every call into the image runs on. A seccomp filter binds its thread for good,
// so the image gets a thread of its own, which the host uses for nothing else: the host's
// reading and printing stay on the threads the filter does not bind. What the image's calls
// need (their buffers, the pool, the books) is prepared before each call is handed over.
struct ImageThread {
  std::mutex Lock;
  std::condition_variable Changed;
  const std::function<void()> *Job = nullptr;
  bool Done = false;
  bool Ready = false, Filtered = false, Filter = true;
  pthread_t Id{};
};
ImageThread *Worker = nullptr;

void WorkerLoop(ImageThread *T) {
  stack_t Stack{};
  Stack.ss_sp = AlternateStack;
  Stack.ss_size = sizeof AlternateStack;
  const bool Stacked = sigaltstack(&Stack, nullptr) == 0;
  IsImageThread = true;
  const bool Filtered = Stacked && (!T->Filter || FilterSystemCalls());
  std::unique_lock<std::mutex> L(T->Lock);
  T->Id = pthread_self();
  T->Ready = true;
  T->Filtered = Filtered;
  T->Changed.notify_all();
  if (!Filtered) {
    return;
  }
  for (;;) {
    T->Changed.wait(L, [T] { return T->Job != nullptr && !T->Done; });
    const std::function<void()> *Job = T->Job;
    L.unlock();
    (*Job)();
    L.lock();
    T->Done = true;
    T->Changed.notify_all();
  }
}

// Runs Job on the image's thread and waits for it: for ever when Patience is 0, else for
// that long, after which the thread is given up (a call the watchdog could not stop).
// False when the job did not finish, or no thread could be had.
bool OnImageThread(const std::function<void()> &Job, unsigned PatienceMs, bool Filter,
                   std::string &Why) {
  if (Worker != nullptr && Worker->Filter != Filter) {
    Worker = nullptr;  // the other kind: it waits, idle, for good
  }
  if (Worker == nullptr) {
    auto *T = new ImageThread;
    T->Filter = Filter;
    std::thread(WorkerLoop, T).detach();
    std::unique_lock<std::mutex> L(T->Lock);
    T->Changed.wait(L, [T] { return T->Ready; });
    if (!T->Filtered) {
      Why = std::string("cannot confine the image's thread with a seccomp filter: ") +
            std::strerror(errno);
      return false;
    }
    Worker = T;
  }
  ImageThread *T = Worker;
  std::unique_lock<std::mutex> L(T->Lock);
  T->Job = &Job;
  T->Done = false;
  T->Changed.notify_all();
  auto Finished = [T] { return T->Done; };
  if (PatienceMs == 0) {
    T->Changed.wait(L, Finished);
  } else if (!T->Changed.wait_for(L, std::chrono::milliseconds(PatienceMs), Finished)) {
    Worker = nullptr;  // left to its fate: it still holds the job, and never returns
    Why = "the call did not stop when the watchdog stopped it";
    return false;
  }
  T->Job = nullptr;
  return true;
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
  std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
  return Buf;
}

}  // namespace

std::string FaultText(const Fault &F) {
  switch (F.Kind) {
    case FaultKind::None:
      return "no fault";
    case FaultKind::Convention:
      return F.Running + " broke the calling convention: " + F.Detail;
    case FaultKind::BadBuffer:
      return F.Detail + " in " + F.Running;
    case FaultKind::Timeout:
      return F.Running + " did not return within the time limit" +
             (F.InImage ? " (stopped at image offset " + Hex(F.Offset) + ")" : std::string());
    case FaultKind::SystemCall:
      return F.Detail + " (SIGSYS) in " + F.Running +
             (F.InImage ? " at image offset " + Hex(F.Offset) : " outside the image") +
             ": the image may not call the operating system";
    case FaultKind::Exception:
      break;
  }
  std::string Text = F.Exception + " in ";
  if (!F.Service.empty()) {
    Text += F.Service + (F.InImage ? " (called from image offset " + Hex(F.Offset) + ")" : "");
  } else {
    Text += F.Running;
    Text += F.InImage ? " at image offset " + Hex(F.Offset)
                      : " outside the image at " + Hex(F.Instruction);
  }
  return Text + ", address " + Hex(F.Address);
}

void NextImageCall() {
  unsigned Now = Dog.Call.load();
  // Only while a watched call runs (odd); the step of two keeps it odd.
  while ((Now & 1) != 0 && !Dog.Call.compare_exchange_weak(Now, Now + 2)) {
  }
}

bool SystemCallsFiltered() {
  return Filtering;
}

void EnterService(const char *Name) {
  ServiceRunning = Name;
}

void AbandonCall(FaultKind Kind, const char *Detail) {
  Guard *const G = Current;
  if (G == nullptr) {
    return;
  }
  G->Kind = Kind;
  G->Signal = 0;
  std::snprintf(G->Detail, sizeof G->Detail, "%s", Detail);
  G->Service = ServiceRunning;
  G->ServiceCaller = fw_service_caller;
  // Outside a service (a promise the image broke at its call): where it called from.
  G->Instruction = fw_service_caller;
  siglongjmp(G->Jump, 1);
}

bool RunGuarded(Firmware &Fw, const char *Running, const std::function<void()> &Body, Fault &F) {
  F = Fault{};
  Guard G;
  G.Base = Fw.Image().Base();
  G.Size = Fw.Image().Size();
  G.Outer = Current;
  const bool Outermost = G.Outer == nullptr;
  const unsigned TimeoutMs = Fw.Limits().TimeoutSeconds * 1000;
  const bool Watched = Outermost && TimeoutMs != 0;
  bool Returned = false;
  // Runs on the image's thread (or, nested, on the thread already running a guarded call).
  const std::function<void()> Guarded = [&] {
    Current = &G;
    const char *const OuterService = ServiceRunning;
    ServiceRunning = nullptr;
    if (sigsetjmp(G.Jump, 1) == 0) {
      if (Watched) {
        Dog.Caller = pthread_self();
        Dog.TimeoutMs.store(TimeoutMs);
        Dog.Call.fetch_add(1);  // odd: this call runs
      }
      Body();
      Returned = true;
    } else {
      ThunkFrame Host{};
      Host.HostControl[0] = 0x1F80;
      Host.HostControl[1] = 0x037F;
      fw_thunk_recover(&Host);
    }
    if (Watched) {
      Dog.Call.fetch_add(1);  // even again: no watched call runs
    }
    Current = G.Outer;
    ServiceRunning = OuterService;
  };
  if (!Outermost) {
    Guarded();
  } else {
    static const bool ForkAware = [] {
      // A child of fork has none of the parent's other threads: it starts its own.
      pthread_atfork(nullptr, nullptr, [] {
        Worker = nullptr;
        Dog.Started = false;
        Dog.Call.store(0);
        Dog.Expired.store(0);
      });
      return true;
    }();
    (void)ForkAware;
    if (Watched && !Dog.Started) {
      Dog.Started = true;
      std::thread(WatchdogLoop).detach();
    }
    Install();
    std::string Why;
    const bool Finished =
        OnImageThread(Guarded, Watched ? TimeoutMs + 2000 : 0, Fw.Limits().FilterSystemCalls, Why);
    Restore();
    if (G.HostSignal != 0) {
      raise(G.HostSignal);
      std::abort();
    }
    if (!Finished) {
      F.Kind = Watched ? FaultKind::Timeout : FaultKind::SystemCall;
      F.Running = Running;
      F.Detail = Why;
      return false;
    }
  }
  if (Returned) {
    return true;
  }
  F.Kind = G.Kind;
  F.Signal = G.Signal;
  F.Exception = G.Kind == FaultKind::Exception
                    ? ExceptionName(G.Signal, G.Code, G.Address == G.Instruction)
                    : "";
  F.Address = G.Address;
  F.Running = Running;
  F.Detail = G.Kind == FaultKind::SystemCall ? "system call " + std::to_string(G.Code) : G.Detail;
  if (G.Service != nullptr) {
    F.Service = G.Service;
    F.Instruction = G.ServiceCaller;
  } else {
    F.Instruction = G.Instruction;
  }
  F.InImage = F.Instruction - G.Base < G.Size;
  F.Offset = F.InImage ? F.Instruction - G.Base : 0;
  return false;
}

}  // namespace fw

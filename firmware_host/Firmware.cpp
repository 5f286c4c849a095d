// SPDX-License-Identifier: BSD-2-Clause
#include "Firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "CallThunk.h"

namespace fw {

// Serves a loaded image as its firmware: the host calls into the image through Call or CallInside,
// and the image calls back through the function table Boot_. Those calls reach the fw_service
// functions and then Services, which finds its Firmware through Active, checks the arguments with
// MayRead and MayWrite, updates the pool or protocol books and logs the call. The constructor must
// finish before image code runs, because it reserves the books, fills the table and sets Active.
// The books live in regions mapped once, so blocks, entries and handles are found by arithmetic on
// addresses and counts. This array is indexed by slot number, so its order must match the table's.
const char *const BootServiceNames[BootServiceSlots] = {
    "RaiseTPL",
    "RestoreTPL",
    "AllocatePages",
    "FreePages",
    "GetMemoryMap",
    "AllocatePool",
    "FreePool",
    "CreateEvent",
    "SetTimer",
    "WaitForEvent",
    "SignalEvent",
    "CloseEvent",
    "CheckEvent",
    "InstallProtocolInterface",
    "ReinstallProtocolInterface",
    "UninstallProtocolInterface",
    "HandleProtocol",
    "Reserved",
    "RegisterProtocolNotify",
    "LocateHandle",
    "LocateDevicePath",
    "InstallConfigurationTable",
    "LoadImage",
    "StartImage",
    "Exit",
    "UnloadImage",
    "ExitBootServices",
    "GetNextMonotonicCount",
    "Stall",
    "SetWatchdogTimer",
    "ConnectController",
    "DisconnectController",
    "OpenProtocol",
    "CloseProtocol",
    "OpenProtocolInformation",
    "ProtocolsPerHandle",
    "LocateHandleBuffer",
    "LocateProtocol",
    "InstallMultipleProtocolInterfaces",
    "UninstallMultipleProtocolInterfaces",
    "CalculateCrc32",
    "CopyMem",
    "SetMem",
    "CreateEventEx",
};

namespace {
// The services receive only the image's arguments, so this is how they reach their Firmware. The
// constructor sets it and the destructor clears it; a service called outside that span would
// dereference null.
Firmware *Active = nullptr;
// Both signatures hold their first letter in the lowest byte, so on a little-endian machine the
// text reads in order in memory.
constexpr uint64_t SystemTableSignature = 0x5453595320494249;   // "IBI SYST"
constexpr uint64_t BootServicesSignature = 0x56524553544F4F42;  // "BOOTSERV"
constexpr size_t PoolAlignment = 8;                             // as UEFI promises for pool memory
// Room above the image's stack top for the entries that copy a caller's arguments.
constexpr size_t StackMargin = 64;

uintptr_t Addr(const void *P) {
  return reinterpret_cast<uintptr_t>(P);
}

// For the index: a hash of a (handle, protocol) pair.
size_t KeyHash(const void *Handle, const Guid &Protocol) {
  // This is 64-bit FNV-1a over the protocol's 16 bytes, with the handle's address mixed into the
  // starting value. The handle is hashed as a number and never dereferenced, so an arbitrary value
  // from the image does no harm here.
  uint64_t H = 0xCBF29CE484222325u ^ static_cast<uint64_t>(Addr(Handle));
  for (uint8_t B : Protocol.Bytes) {
    H = (H ^ B) * 0x100000001B3u;
  }
  // IndexSlots_ is a power of two (2 * 2^18 = 2^19), so the modulo in FindSlot keeps only the low
  // bits. The shift folds high bits into them.
  return static_cast<size_t>(H ^ (H >> 29));
}

// Empty has to be 0 because the constructor maps the index without writing to it. A removed entry
// becomes DeletedSlot rather than EmptySlot, since an empty slot ends a search and would hide
// entries placed further along. The entry with index 0 is stored as 2.
constexpr uint32_t EmptySlot = 0, DeletedSlot = 1;  // else an entry's index + 2
}  // namespace

bool SameGuid(const Guid &A, const Guid &B) {
  return std::memcmp(A.Bytes, B.Bytes, 16) == 0;
}

std::string GuidText(const Guid &G) {
  const uint8_t *B = G.Bytes;
  char Buf[40];
  // The first three fields are stored little-endian, so their bytes are printed in reverse: bytes
  // 01 02 03 04 at the start come out as 04030201. The last eight bytes are printed as they lie.
  // The text takes 36 characters and a terminator, which fits Buf.
  std::snprintf(Buf, sizeof Buf,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", B[3], B[2],
                B[1], B[0], B[5], B[4], B[7], B[6], B[8], B[9], B[10], B[11], B[12], B[13], B[14],
                B[15]);
  return Buf;
}

// Error names are indexed by the code without the error bit, warning names by the whole value.
// ErrorBit | 5 gives EFI_BUFFER_TOO_SMALL and a plain 5 gives EFI_WARN_STALE_DATA. Both tables
// must therefore stay in the order of the codes.
std::string StatusText(Status S) {
  static const char *const Errors[] = {nullptr,
                                       "EFI_LOAD_ERROR",
                                       "EFI_INVALID_PARAMETER",
                                       "EFI_UNSUPPORTED",
                                       "EFI_BAD_BUFFER_SIZE",
                                       "EFI_BUFFER_TOO_SMALL",
                                       "EFI_NOT_READY",
                                       "EFI_DEVICE_ERROR",
                                       "EFI_WRITE_PROTECTED",
                                       "EFI_OUT_OF_RESOURCES",
                                       "EFI_VOLUME_CORRUPTED",
                                       "EFI_VOLUME_FULL",
                                       "EFI_NO_MEDIA",
                                       "EFI_MEDIA_CHANGED",
                                       "EFI_NOT_FOUND",
                                       "EFI_ACCESS_DENIED"};
  static const char *const Warnings[] = {"EFI_SUCCESS",
                                         "EFI_WARN_UNKNOWN_GLYPH",
                                         "EFI_WARN_DELETE_FAILURE",
                                         "EFI_WARN_WRITE_FAILURE",
                                         "EFI_WARN_BUFFER_TOO_SMALL",
                                         "EFI_WARN_STALE_DATA",
                                         "EFI_WARN_FILE_SYSTEM",
                                         "EFI_WARN_RESET_REQUIRED"};
  char Buf[64];
  const char *Name = nullptr;
  // An error code past the table, or the error bit alone (the nullptr at index 0), leaves Name
  // null, and the status is then printed as hex only.
  if ((S & ErrorBit) != 0 && (S & ~ErrorBit) < sizeof Errors / sizeof *Errors) {
    Name = Errors[S & ~ErrorBit];
  } else if (S < sizeof Warnings / sizeof *Warnings) {
    Name = Warnings[S];
  }
  std::snprintf(Buf, sizeof Buf, Name ? "0x%llX (%s)" : "0x%llX",
                static_cast<unsigned long long>(S), Name);
  return Buf;
}

// The services the image calls, through the entries of CallThunk.h. Each works on the
// active Firmware, checks what it is given against the memory the image may use, and
// allocates nothing: all it keeps goes into books sized when the firmware was made.
struct Services {
  // Marks a service as working for the image, so that a fault in it is reported as the
  // image's, with the image's call named.
  struct Working {
    explicit Working(const char *Name) { EnterService(Name); }
    ~Working() { EnterService(nullptr); }
  };

  // Hands out memory from the end of the used part of the arena and appends a record to Blocks_.
  // Block addresses therefore rise with their index, which FindBlock's binary search depends on.
  static Status AllocatePool(uint32_t PoolType, Uintn Size, void **Buffer) {
    Working W("AllocatePool");
    Firmware &F = *Active;
    ServiceCall Call{AllocatePoolSlot, {PoolType, Size, Addr(Buffer), 0}, {}, 0};
    // A configured error takes precedence: the checks below run only while Result is still
    // Success, so a forced failure changes neither the pool nor *Buffer.
    Status Result = F.Behaviour_.AllocatePoolStatus;
    if (Result == Success && (PoolType >= 14 || Size == 0 || !F.MayWrite(Buffer, sizeof *Buffer))) {
      Result = InvalidParameter;
    }
    // A request past what is left of the pool fails as firmware's would, with
    // EFI_OUT_OF_RESOURCES.
    const size_t Rounded = (Size + PoolAlignment - 1) / PoolAlignment * PoolAlignment;
    // Size is compared first because Rounded can wrap: a Size of 2^64 - 1 rounds to 0 and would
    // pass the second test alone. For ordinary sizes Rounded is the next multiple of 8, so 13
    // bytes take 16. BlockCount_ includes freed blocks that still lie below a live one.
    if (Result == Success && (Size > F.Arena_.Size() || Rounded > F.Arena_.Size() - F.ArenaUsed_ ||
                              F.BlockCount_ == MaxPoolBlocks)) {
      Result = OutOfResources;
    }
    if (Result == Success) {
      uint8_t *Bytes = F.Arena_.Begin() + F.ArenaUsed_;
      F.ArenaUsed_ += Rounded;
      if (F.Behaviour_.FillPoolWithGarbage) {
        // Seeding with Size makes the bytes repeatable: two requests of the same size get the same
        // garbage. When the fill is off, the block keeps what the arena held there, which may be
        // an earlier block's data.
        std::mt19937 Rng(static_cast<unsigned>(Size));
        for (size_t I = 0; I < Size; I++) {
          Bytes[I] = static_cast<uint8_t>(Rng());
        }
      }
      // The book keeps the requested Size, not Rounded, so the padding after a 13-byte block does
      // not count as memory the image may use.
      reinterpret_cast<Firmware::Block *>(F.Blocks_.Begin())[F.BlockCount_++] = {Addr(Bytes), Size,
                                                                                 true};
      *Buffer = Bytes;
      // Set only on success; a failed call is logged with 0 here.
      Call.Arg[3] = Addr(Bytes);
    }
    Call.Result = Result;
    F.Log(Call);
    return Result;
  }

  // Fills the buffer after checking that the image may write all of it. This service has no status
  // to return, so a bad buffer ends the guarded call instead.
  static void SetMem(void *Buffer, Uintn Size, uint8_t Value) {
    Working W("SetMem");
    Firmware &F = *Active;
    // Logged before the check because AbandonCall does not come back when a guarded call is
    // running, and the offending call should still be in the log.
    F.Log({SetMemSlot, {Addr(Buffer), Size, Value, 0}, {}, Success});
    // With a Size of 0 nothing is written, so any Buffer is accepted, null included.
    if (Size != 0 && !F.MayWrite(Buffer, Size)) {
      // A local array rather than a std::string: a service must not allocate, and an abandoned
      // call would leave the string undestroyed. Its 160 bytes stay within the 200 that
      // AbandonCall keeps.
      char Detail[160];
      std::snprintf(Detail, sizeof Detail,
                    "SetMem was handed %llu bytes at 0x%llX, which the image may not write",
                    static_cast<unsigned long long>(Size),
                    static_cast<unsigned long long>(Addr(Buffer)));
      AbandonCall(FaultKind::BadBuffer, Detail);
      // Reached when there is no guarded call to abandon; without it the memset below would write
      // to the refused buffer.
      return;
    }
    if (!F.Behaviour_.SetMemDoesNothing) {
      std::memset(Buffer, Value, Size);
    }
  }

  static Status InstallProtocolInterface(void **Handle, const Guid *Protocol,
                                         uint32_t InterfaceType, void *Interface) {
    Working W("InstallProtocolInterface");
    Firmware &F = *Active;
    // Write access is required because a new handle is stored through this pointer. Both checks
    // come before the first dereference, and a pointer that fails is logged as 0 or an empty Guid.
    const bool HandleOk = F.MayWrite(Handle, sizeof *Handle);
    const bool ProtocolOk = F.MayRead(Protocol, sizeof *Protocol);
    // The handle's value is taken now because a successful call may overwrite it, and the log is
    // to show what the image passed in.
    ServiceCall Call{InstallProtocolInterfaceSlot,
                     {Addr(Handle), HandleOk ? Addr(*Handle) : 0, InterfaceType, Addr(Interface)},
                     ProtocolOk ? *Protocol : Guid{},
                     0};
    // Counts every call, refused ones included. With InstallProtocolFailingCall at 2 and an error
    // status set, calls 1 and 3 start as Success and call 2 gets the error.
    F.InstallCalls_++;
    Status Result = F.Behaviour_.InstallProtocolFailingCall == 0 ||
                            F.Behaviour_.InstallProtocolFailingCall == F.InstallCalls_
                        ? F.Behaviour_.InstallProtocolStatus
                        : Success;
    if (Result == Success && (!HandleOk || !ProtocolOk || InterfaceType != NativeInterface)) {
      Result = InvalidParameter;
    }
    // A handle given is added to, so it must be one the firmware knows.
    if (Result == Success && *Handle != nullptr && *Handle != &F.ImageHandle_ &&
        !F.IsHandle(*Handle)) {
      Result = InvalidParameter;
    }
    uint32_t *Slot = nullptr;
    // EntryCount_ and HandleCount_ never go down, so these limits cover all installations ever
    // made, not just the live ones. That also bounds how full the index can get.
    if (Result == Success && (F.EntryCount_ == MaxInstallations ||
                              (*Handle == nullptr && F.HandleCount_ == MaxInstallations))) {
      Result = OutOfResources;
    }
    void *Target = Result == Success ? *Handle : nullptr;
    if (Result == Success && Target == nullptr) {
      // Handles are addresses 8 bytes apart in HandleSpace_, and only their value matters. With
      // two handles made so far, the next one is at offset 16. HandleCount_ does not move yet, so
      // a failure below uses up no handle.
      Target = F.HandleSpace_.Begin() + 8 * F.HandleCount_;  // made only if this succeeds
    }
    if (Result == Success) {
      // For a pair not yet in the index this returns the slot to fill, so the search is not
      // repeated when the entry is recorded.
      Slot = F.FindSlot(Target, *Protocol, true);
      if (*Slot >= 2) {
        Result = InvalidParameter;  // already on this handle
      }
    }
    if (Result == Success) {
      if (*Handle == nullptr) {
        F.HandleCount_++;
        *Handle = Target;
      }
      auto *Entries = reinterpret_cast<Firmware::Entry *>(F.Entries_.Begin());
      Entries[F.EntryCount_] = {Target, *Protocol, Interface, true};
      *Slot = static_cast<uint32_t>(F.EntryCount_ + 2);
      F.EntryCount_++;
      // The image handle is the address of a member, outside HandleSpace_, so it has no counter;
      // IsHandle scans the entries for it instead. For the others the offset divided by 8 gives
      // the index: 16 / 8 = 2.
      if (Target != &F.ImageHandle_) {
        reinterpret_cast<uint32_t *>(
            F.HandleUses_.Begin())[(Addr(Target) - Addr(F.HandleSpace_.Begin())) / 8]++;
      }
    }
    Call.Result = Result;
    F.Log(Call);
    return Result;
  }

  // Accepts only the exact start of a live block. The record is marked dead, and its space is
  // reclaimed once no live block lies above it.
  static Status FreePool(void *Buffer) {
    Working W("FreePool");
    Firmware &F = *Active;
    ServiceCall Call{FreePoolSlot, {Addr(Buffer), 0, 0, 0}, {}, 0};
    Status Result = F.Behaviour_.FreePoolStatus;
    auto *B = const_cast<Firmware::Block *>(F.FindBlock(Addr(Buffer)));
    if (Result == Success && (B == nullptr || B->Address != Addr(Buffer))) {
      Result = InvalidParameter;  // not a block this pool gave out, or freed already
    }
    if (Result == Success) {
      B->Live = false;
      // The pool grows and shrinks at its end: blocks freed there are given back.
      auto *Blocks = reinterpret_cast<Firmware::Block *>(F.Blocks_.Begin());
      // With blocks A, B and C, freeing B only marks it. Freeing C then drops C and B together,
      // and ArenaUsed_ falls back to where B began. Popping only from the end keeps the addresses
      // in Blocks_ sorted.
      while (F.BlockCount_ != 0 && !Blocks[F.BlockCount_ - 1].Live) {
        F.BlockCount_--;
        F.ArenaUsed_ = Blocks[F.BlockCount_].Address - Addr(F.Arena_.Begin());
      }
    }
    Call.Result = Result;
    F.Log(Call);
    return Result;
  }

  // Removes an installation only if handle, protocol and interface all match. The entry stays in
  // Entries_ with Live cleared, so the indices stored in the index remain valid and the order of
  // installation is kept.
  static Status UninstallProtocolInterface(void *Handle, const Guid *Protocol, void *Interface) {
    Working W("UninstallProtocolInterface");
    Firmware &F = *Active;
    const bool ProtocolOk = F.MayRead(Protocol, sizeof *Protocol);
    ServiceCall Call{UninstallProtocolInterfaceSlot,
                     {Addr(Handle), 0, 0, Addr(Interface)},
                     ProtocolOk ? *Protocol : Guid{},
                     0};
    Status Result = F.Behaviour_.UninstallProtocolStatus;
    if (Result == Success && (Handle == nullptr || !ProtocolOk)) {
      Result = InvalidParameter;
    }
    if (Result == Success) {
      Result = NotFound;  // unless this handle carries this protocol with this interface
      uint32_t *Slot = F.FindSlot(Handle, *Protocol, false);
      auto *Entries = reinterpret_cast<Firmware::Entry *>(F.Entries_.Begin());
      // A search that finds nothing returns an empty slot, whose value is below 2, so the entry is
      // looked at only after a real match.
      if (*Slot >= 2 && Entries[*Slot - 2].Interface == Interface) {
        Entries[*Slot - 2].Live = false;
        *Slot = DeletedSlot;
        // The matching entry proves that Handle came from InstallProtocolInterface, so the offset
        // is in range. When the count reaches 0, IsHandle stops recognising the handle.
        if (Handle != &F.ImageHandle_) {
          reinterpret_cast<uint32_t *>(
              F.HandleUses_.Begin())[(Addr(Handle) - Addr(F.HandleSpace_.Begin())) / 8]--;
        }
        Result = Success;
      }
    }
    Call.Result = Result;
    F.Log(Call);
    return Result;
  }

  // Answers for every slot without a working service. Each call is logged, but the slot joins
  // Unsupported_ only the first time, which keeps that list within its reserved size and in the
  // order first called.
  static Status Unsupported(size_t Slot) {
    Working W(BootServiceNames[Slot]);
    Firmware &F = *Active;
    F.Log({Slot, {0, 0, 0, 0}, {}, fw::Unsupported});
    if (!F.UnsupportedSeen_[Slot]) {
      F.UnsupportedSeen_[Slot] = true;
      // Reserved for every slot when the firmware is made: this cannot allocate.
      F.Unsupported_.push_back(Slot);
    }
    return fw::Unsupported;
  }
};

}  // namespace fw

// The host's side of the service entries.
extern "C" {
// These functions have C linkage so that the thunk code can refer to them by plain names. They
// only forward to Services, where the checks are.
FW_API fw::Status fw_service_AllocatePool(uint32_t PoolType, fw::Uintn Size, void **Buffer) {
  return fw::Services::AllocatePool(PoolType, Size, Buffer);
}
FW_API fw::Status fw_service_FreePool(void *Buffer) {
  return fw::Services::FreePool(Buffer);
}
FW_API fw::Status fw_service_InstallProtocolInterface(void **Handle, const fw::Guid *Protocol,
                                                      uint32_t InterfaceType, void *Interface) {
  return fw::Services::InstallProtocolInterface(Handle, Protocol, InterfaceType, Interface);
}
FW_API fw::Status fw_service_UninstallProtocolInterface(void *Handle, const fw::Guid *Protocol,
                                                        void *Interface) {
  return fw::Services::UninstallProtocolInterface(Handle, Protocol, Interface);
}
FW_API void fw_service_SetMem(void *Buffer, fw::Uintn Size, uint8_t Value) {
  fw::Services::SetMem(Buffer, Size, Value);
}
// Slot comes from the stub the image called, not from the image's own arguments.
FW_API fw::Status fw_unsupported_service(size_t Slot) {
  return fw::Services::Unsupported(Slot);
}
// The entries, in the architecture's thunk file.
FW_API fw::Status fw_entry_AllocatePool(uint32_t, fw::Uintn, void **);
FW_API fw::Status fw_entry_FreePool(void *);
FW_API fw::Status fw_entry_InstallProtocolInterface(void **, const fw::Guid *, uint32_t, void *);
FW_API fw::Status fw_entry_UninstallProtocolInterface(void *, const fw::Guid *, void *);
FW_API void fw_entry_SetMem(void *, fw::Uintn, uint8_t);
}

namespace fw {

// Reserves all memory first, then publishes Active, then fills the tables. Failure to reserve ends
// the program, so a constructed Firmware has all its regions.
Firmware::Firmware(FirmwareBehaviour Behaviour, FirmwareLimits Limits)
    : Behaviour_(Behaviour), Limits_(Limits) {
  if (Active != nullptr) {
    std::fprintf(stderr, "firmware host: only one firmware may be active at a time\n");
    std::abort();
  }
  // The books, reserved now so that no service allocates while the image runs.
  Calls_.reserve(MaxLoggedCalls);
  Unsupported_.reserve(BootServiceSlots);
  // Twice as many slots as there can be entries, so at least half stay empty. FindSlot's loop has
  // no other bound and needs an empty slot to stop at.
  IndexSlots_ = 2 * MaxInstallations;
  if (!Stack_.Map(Limits_.StackSize, true) || !Arena_.Map(Limits_.PoolLimit, false) ||
      !Blocks_.Map(MaxPoolBlocks * sizeof(Block), false) ||
      !Entries_.Map(MaxInstallations * sizeof(Entry), false) ||
      !Index_.Map(IndexSlots_ * sizeof(uint32_t), false) ||
      !HandleSpace_.Map(MaxInstallations * 8, true) ||
      !HandleUses_.Map(MaxInstallations * sizeof(uint32_t), false)) {
    std::fprintf(stderr, "firmware host: cannot reserve the firmware's memory\n");
    std::abort();
  }
  Active = this;
  // Every slot first gets its own stub; the stubs lie UnsupportedStubSize bytes apart, so slot 3
  // points at the fourth. The provided services overwrite theirs afterwards, so this loop has to
  // come first.
  for (size_t Slot = 0; Slot < BootServiceSlots; Slot++) {
    Boot_.Slot[Slot] =
        reinterpret_cast<AnyService>(fw_unsupported_stubs + Slot * UnsupportedStubSize);
  }
  Boot_.Hdr = {BootServicesSignature, 0x00020046, sizeof(BootServicesTable), 0, 0};
  Boot_.Slot[AllocatePoolSlot] = reinterpret_cast<AnyService>(&fw_entry_AllocatePool);
  Boot_.Slot[FreePoolSlot] = reinterpret_cast<AnyService>(&fw_entry_FreePool);
  Boot_.Slot[SetMemSlot] = reinterpret_cast<AnyService>(&fw_entry_SetMem);
  Boot_.Slot[UninstallProtocolInterfaceSlot] =
      reinterpret_cast<AnyService>(&fw_entry_UninstallProtocolInterface);
  Boot_.Slot[InstallProtocolInterfaceSlot] =
      reinterpret_cast<AnyService>(&fw_entry_InstallProtocolInterface);
  System_.Hdr = {SystemTableSignature, 0x00020046, sizeof(SystemTable), 0, 0};
  System_.FirmwareVendor = u"Collation firmware host";
  System_.BootServices = &Boot_;
}

// Clearing Active lets another Firmware be made. Image code must not call a service after this.
Firmware::~Firmware() {
  Active = nullptr;
}

// Records a call only while there is reserved room, so push_back never reallocates during image
// code. The count goes on regardless: a CallCount_ above Calls_.size() means later calls were
// dropped.
void Firmware::Log(const ServiceCall &Call) {
  if (Calls_.size() < Calls_.capacity()) {
    Calls_.push_back(Call);
  }
  CallCount_++;
}

// Prepares a fresh frame, runs the thunk under RunGuarded and then inspects the frame for what the
// callee failed to preserve. Result is written only on success.
bool Firmware::Call(const char *Running, const void *Code, std::initializer_list<uintptr_t> Args,
                    uintptr_t &Result, Fault &F) {
  if (!Usable_) {
    F = Fault{};
    F.Kind = FaultKind::Timeout;
    F.Running = Running;
    return false;
  }
  // The frame lives on the host's stack, which the image cannot reach through its own.
  ThunkFrame Frame;
  // The stack grows down from its end; starting StackMargin bytes lower leaves mapped room above
  // the top for entries that read a caller's stack arguments.
  PrepareThunk(Frame, Code, Args.begin(), Args.size(),
               reinterpret_cast<uintptr_t>(Stack_.End()) - StackMargin);
  if (!RunGuarded(
          *this, Running, [&] { fw_thunk_call(&Frame); }, F)) {
    return false;
  }
  // The frame means something only after a normal return, so this follows RunGuarded's success.
  // RunGuarded has cleared F by then, so the fields to report are set here.
  const std::string Broken = BrokenConvention(Frame);
  if (!Broken.empty()) {
    F.Kind = FaultKind::Convention;
    F.Running = Running;
    // A comma in Broken means that several things were changed, which decides between "it" and
    // "them".
    F.Detail = Broken + " not as the caller left " +
               (Broken.find(',') == std::string::npos ? "it" : "them");
    return false;
  }
  Result = Frame.Result;
  return true;
}

// A lighter form of Call for batches: it reuses the caller's prepared frame and builds no strings.
// The loop does not check the number of Args, so they must fit Frame.Args.
uintptr_t Firmware::CallInside(const void *Code, std::initializer_list<uintptr_t> Args,
                               ThunkFrame &Frame) {
  // Restarts the watchdog's limit for this call; otherwise a long batch would be timed as a single
  // call.
  NextImageCall();
  Frame.Target = reinterpret_cast<uintptr_t>(Code);
  // Clearing the low four bits rounds the top down to a multiple of 16, for example 0x7FC8 to
  // 0x7FC0.
  Frame.StackTop = (reinterpret_cast<uintptr_t>(Stack_.End()) - StackMargin) & ~uintptr_t{15};
  size_t I = 0;
  for (uintptr_t A : Args) {
    Frame.Args[I++] = A;
  }
  fw_thunk_call(&Frame);
  if (!ConventionKept(Frame)) {
    AbandonCall(FaultKind::Convention, "");
  }
  return Frame.Result;
}

bool Firmware::LoadAndStart(const std::vector<uint8_t> &File, Status &EntryStatus,
                            std::string &Error) {
  // Cleared before loading, so that a file that cannot be loaded leaves Kind at None and is not
  // mistaken for an earlier fault.
  LastFault_ = Fault{};
  if (!Image_.Load(File, Error)) {
    return false;
  }
  uintptr_t Result = 0;
  // The entry point receives the image handle and the system table, the two arguments UEFI passes
  // to a driver. EntryStatus is left alone if the call fails.
  if (!Call("the entry point", Image_.Entry(), {Addr(&ImageHandle_), Addr(&System_)}, Result,
            LastFault_)) {
    Error = FaultText(LastFault_);
    return false;
  }
  EntryStatus = Result;
  return true;
}

// Linear probing from the pair's hash, wrapping at the end of the index. Returns the slot holding
// the pair if there is one; otherwise the empty slot that ended the search or, for an insert, the
// first deleted slot passed on the way.
uint32_t *Firmware::FindSlot(const void *Handle, const Guid &Protocol, bool ForInsert) {
  auto *Index = reinterpret_cast<uint32_t *>(Index_.Begin());
  const auto *Entries = reinterpret_cast<const Entry *>(Entries_.Begin());
  uint32_t *Reusable = nullptr;
  for (size_t I = KeyHash(Handle, Protocol) % IndexSlots_;; I = (I + 1) % IndexSlots_) {
    uint32_t &S = Index[I];
    if (S == EmptySlot) {
      // A deleted slot is offered only now, after the whole chain has been searched. Taking it
      // earlier could miss the same pair further along and install it twice.
      return ForInsert && Reusable != nullptr ? Reusable : &S;
    }
    if (S == DeletedSlot) {
      Reusable = Reusable != nullptr ? Reusable : &S;
      continue;
    }
    const Entry &E = Entries[S - 2];
    if (E.Handle == Handle && SameGuid(E.Protocol, Protocol)) {
      return &S;
    }
  }
}

std::vector<InstalledProtocol> Firmware::Protocols() const {
  std::vector<InstalledProtocol> Live;
  const auto *Entries = reinterpret_cast<const Entry *>(Entries_.Begin());
  for (size_t I = 0; I < EntryCount_; I++) {
    if (Entries[I].Live) {
      Live.push_back({Entries[I].Handle, Entries[I].Protocol, Entries[I].Interface});
    }
  }
  return Live;
}

// The earliest live installation wins when several handles carry the protocol. An interface
// installed as null gives the same answer as no installation.
void *Firmware::LocateProtocol(const Guid &Protocol) const {
  const auto *Entries = reinterpret_cast<const Entry *>(Entries_.Begin());
  for (size_t I = 0; I < EntryCount_; I++) {
    if (Entries[I].Live && SameGuid(Entries[I].Protocol, Protocol)) {
      return Entries[I].Interface;
    }
  }
  return nullptr;
}

// A handle lives while it carries a protocol: UEFI removes it with its last one.
bool Firmware::IsHandle(const void *Handle) const {
  // The subtraction is unsigned, so an address below the region wraps to a huge offset and fails
  // the range test. The result is unused for the image handle, which lies outside the region.
  const uintptr_t Offset = Addr(Handle) - Addr(HandleSpace_.Begin());
  if (Handle == &ImageHandle_) {
    const auto *Entries = reinterpret_cast<const Entry *>(Entries_.Begin());
    for (size_t I = 0; I < EntryCount_; I++) {
      if (Entries[I].Live && Entries[I].Handle == Handle) {
        return true;
      }
    }
    return false;
  }
  return Offset % 8 == 0 && Offset / 8 < HandleCount_ &&
         reinterpret_cast<const uint32_t *>(HandleUses_.Begin())[Offset / 8] != 0;
}

// Finds the live block containing Address, which may point inside it. Take a 5-byte block at
// offset 0 and a 16-byte block at 8: offset 20 is in the second (20 - 8 < 16), while offset 6
// lands on the first and is refused as padding (6 is not below 5).
const Firmware::Block *Firmware::FindBlock(uintptr_t Address) const {
  const auto *Blocks = reinterpret_cast<const Block *>(Blocks_.Begin());
  size_t Low = 0, High = BlockCount_;
  while (Low < High) {  // the last block starting at or before Address
    const size_t Mid = Low + (High - Low) / 2;
    if (Blocks[Mid].Address <= Address) {
      Low = Mid + 1;
    } else {
      High = Mid;
    }
  }
  if (Low == 0 || !Blocks[Low - 1].Live) {
    return nullptr;
  }
  const Block &B = Blocks[Low - 1];
  return Address - B.Address < B.Size ? &B : nullptr;
}

// Unlike FindBlock, accepts only the start of a block. Size is left untouched when nullptr is
// returned.
const uint8_t *Firmware::PoolBlock(const void *Address, size_t &Size) const {
  const Block *B = FindBlock(Addr(Address));
  if (B == nullptr || B->Address != Addr(Address)) {
    return nullptr;
  }
  Size = B->Size;
  return reinterpret_cast<const uint8_t *>(B->Address);
}

// The whole range must lie in one section, the stack, one lent range or one live pool block; a
// range that runs from one section into the next is refused. Only sections distinguish reading
// from writing.
bool Firmware::MayUse(const void *Address, size_t Length, bool Write) const {
  const uintptr_t A = Addr(Address);
  // Null is refused even for a Length of 0, as is a range that wraps past the top of the address
  // space.
  if (A == 0 || A + Length < A) {
    return false;
  }
  for (const pe::LoadedSection &S : Image_.Sections()) {
    // Compared by subtraction so that no sum can overflow. In a section of 0x1000 bytes, offset
    // 0xFF0 leaves 0x10: a Length of 0x10 passes and 0x11 does not.
    if (A >= S.Address && A - S.Address <= S.Size && Length <= S.Size - (A - S.Address)) {
      return !Write || S.Writable;
    }
  }
  if (Stack_.Contains(A, Length)) {
    return true;
  }
  for (const Lent &L : Lent_) {
    if (A >= L.Address && A - L.Address <= L.Length && Length <= L.Length - (A - L.Address)) {
      return true;
    }
  }
  const Block *B = FindBlock(A);
  return B != nullptr && Length <= B->Size - (A - B->Address);
}

// Grants both reading and writing, and lasts as long as the Firmware since nothing removes an
// entry. It may allocate, so it belongs before the image runs, not in a service.
void Firmware::Lend(const void *Address, size_t Length) {
  Lent_.push_back({Addr(Address), Length});
}

bool Firmware::MayRead(const void *Address, size_t Length) const {
  return MayUse(Address, Length, false);
}

bool Firmware::MayWrite(const void *Address, size_t Length) const {
  return MayUse(Address, Length, true);
}

}  // namespace fw

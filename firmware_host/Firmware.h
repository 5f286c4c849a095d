// SPDX-License-Identifier: BSD-2-Clause
// A small stand-in for UEFI firmware: a system table, a boot-services table, a pool
// allocator and a protocol database. AllocatePool, FreePool, SetMem,
// InstallProtocolInterface and UninstallProtocolInterface work; every other service answers
// EFI_UNSUPPORTED and is remembered, so the run can say which the image wanted. It records
// each call the image makes, so tests can check them. One Firmware is active at a time.
//
// No image can crash or fool it: the image runs on a stack of its own, every call into it
// goes through a thunk that checks the calling convention on return, every service checks
// the pointers it is given against the memory the image may use, and the pool, the call log
// and the protocol database are sized up front, so no service asks the system for memory.
#ifndef FIRMWARE_H
#define FIRMWARE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "CallThunk.h"
#include "Fault.h"
#include "FirmwareTables.h"
#include "PeImage.h"
#include "Region.h"

namespace fw {

struct ServiceCall {
  size_t Slot;  // BootServiceSlot
  // AllocatePool: PoolType, Size, Buffer, the block given (0 on failure).
  // SetMem: Buffer, Size, Value.
  // InstallProtocolInterface: Handle, the handle's value at the call, InterfaceType, Interface.
  // FreePool: Buffer. UninstallProtocolInterface: Handle, 0, 0, Interface.
  // A service this host does not provide: nothing.
  uintptr_t Arg[4];
  Guid Protocol;  // InstallProtocolInterface and UninstallProtocolInterface only
  Status Result;  // what the host returned
};

struct InstalledProtocol {
  void *Handle;
  Guid Protocol;
  void *Interface;
};

// Ways to make the firmware misbehave, within what the UEFI specification allows.
struct FirmwareBehaviour {
  Status AllocatePoolStatus = Success;     // an error fails the call
  bool FillPoolWithGarbage = false;        // new pool blocks hold arbitrary bytes
  bool SetMemDoesNothing = false;          // SetMem leaves the buffer as it was
  Status InstallProtocolStatus = Success;  // an error fails the call

  // With InstallProtocolStatus an error: 0 fails every call, N only the Nth (counting from 1).
  unsigned InstallProtocolFailingCall = 0;
  Status FreePoolStatus = Success;           // an error fails the call, the block stays
  Status UninstallProtocolStatus = Success;  // an error fails the call, the record stays
};

// What the firmware grants an image.
constexpr size_t DefaultPoolLimit = size_t{64} << 20;
constexpr unsigned DefaultTimeoutSeconds = 5;
struct FirmwareLimits {
  size_t PoolLimit = DefaultPoolLimit;              // bytes of pool, all blocks together
  unsigned TimeoutSeconds = DefaultTimeoutSeconds;  // per call into the image; 0: none
  size_t StackSize = size_t{256} << 10;             // the image's stack
  // The seccomp filter on the image's thread. Only a tool that runs the whole process under
  // its own system-call emulation (valgrind) turns it off: the filter would stop the tool.
  bool FilterSystemCalls = true;
};

// How many protocol installations, pool blocks and logged calls the books hold.
constexpr size_t MaxInstallations = size_t{1} << 18;
constexpr size_t MaxPoolBlocks = size_t{1} << 18;
constexpr size_t MaxLoggedCalls = size_t{1} << 14;

class Firmware {
 public:
  explicit Firmware(FirmwareBehaviour Behaviour = {}, FirmwareLimits Limits = {});
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  // Loads the image file and calls its entry point, as firmware starts a driver, through
  // Call. Returns true, with the entry's result in EntryStatus, when the entry returned.
  // Returns false, with the reason in Error, when the image cannot be loaded or its entry
  // faulted; LastFault() then tells the two apart.
  bool LoadAndStart(const std::vector<uint8_t> &File, Status &EntryStatus, std::string &Error);
  // The fault of the last LoadAndStart's entry; Kind is None when it did not fault.
  const Fault &LastFault() const { return LastFault_; }

  // Calls the image's code at Code with Args on the image's stack, guarded (RunGuarded),
  // and checks the calling convention on return. Returns false with F filled when the code
  // faulted or broke the convention; otherwise Result holds what it returned.
  bool Call(const char *Running, const void *Code, std::initializer_list<uintptr_t> Args,
            uintptr_t &Result, Fault &F);

  // The same call from code already running on the image's thread inside a guarded call
  // (RunGuarded): a fault or a broken convention abandons that guarded call, and Frame then
  // says what was broken. Allocates nothing. Frame must have been prepared (PrepareThunk)
  // once; each call sets only its code, arguments and stack.
  uintptr_t CallInside(const void *Code, std::initializer_list<uintptr_t> Args, ThunkFrame &Frame);

  // The interface installed under Protocol, or nullptr.
  void *LocateProtocol(const Guid &Protocol) const;

  // The calls the image made, the first MaxLoggedCalls of them, and how many there were.
  const std::vector<ServiceCall> &Calls() const { return Calls_; }
  size_t CallCount() const { return CallCount_; }
  // The services the image called that this host does not provide, in the order first called.
  const std::vector<size_t> &UnsupportedCalls() const { return Unsupported_; }
  // The protocols installed, in the order of installation.
  std::vector<InstalledProtocol> Protocols() const;
  const pe::PeImage &Image() const { return Image_; }
  SystemTable &Table() { return System_; }
  const FirmwareLimits &Limits() const { return Limits_; }
  // The bytes of a pool block the image was given, or nullptr when Address is not one.
  const uint8_t *PoolBlock(const void *Address, size_t &Size) const;
  // Whether Handle is a handle in the protocol database.
  bool IsHandle(const void *Handle) const;
  // Whether the image may read, or write, Length bytes at Address: its own sections (as
  // they are protected), its live pool blocks and its stack.
  bool MayRead(const void *Address, size_t Length) const;
  bool MayWrite(const void *Address, size_t Length) const;
  // Adds host memory to what the image may use, as a caller of the services would whose
  // buffers are its own (the services' tests call them so).
  void Lend(const void *Address, size_t Length);

 private:
  friend struct Services;
  struct Block {
    uintptr_t Address;
    size_t Size;
    bool Live;
  };
  struct Entry {
    void *Handle;
    Guid Protocol;
    void *Interface;
    bool Live;
  };
  bool MayUse(const void *Address, size_t Length, bool Write) const;
  void Log(const ServiceCall &Call);
  uint32_t *FindSlot(const void *Handle, const Guid &Protocol, bool ForInsert);
  const Block *FindBlock(uintptr_t Address) const;

  FirmwareBehaviour Behaviour_;
  FirmwareLimits Limits_;
  SystemTable System_{};
  BootServicesTable Boot_{};
  pe::PeImage Image_;
  std::vector<ServiceCall> Calls_;
  size_t CallCount_ = 0;
  std::vector<size_t> Unsupported_;
  bool UnsupportedSeen_[BootServiceSlots] = {};
  Region Stack_;
  struct Lent {
    uintptr_t Address;
    size_t Length;
  };
  std::vector<Lent> Lent_;
  // The pool: blocks handed out from the start of Arena_ upwards, their books in Blocks_.
  Region Arena_;
  size_t ArenaUsed_ = 0;
  Region Blocks_;
  size_t BlockCount_ = 0;
  // The protocol database: installations in order, an open-addressed index on (handle,
  // protocol) into them, and the handles, which are addresses in a region no one may touch.
  Region Entries_;
  size_t EntryCount_ = 0;
  Region Index_;
  size_t IndexSlots_ = 0;
  Region HandleSpace_;
  Region HandleUses_;  // per handle, how many protocols it carries
  size_t HandleCount_ = 0;
  unsigned InstallCalls_ = 0;
  bool Usable_ = true;
  uint8_t ImageHandle_ = 0;
  Fault LastFault_;
};

bool SameGuid(const Guid &A, const Guid &B);
std::string GuidText(const Guid &G);
// A status as hex, with its UEFI name where it has one.
std::string StatusText(Status S);
// Whether S is a warning: the error bit clear, and not EFI_SUCCESS.
inline bool IsWarning(Status S) {
  return S != Success && (S & ErrorBit) == 0;
}

}  // namespace fw

#endif

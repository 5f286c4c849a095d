// SPDX-License-Identifier: BSD-2-Clause
// A small stand-in for UEFI firmware: a system table, a boot-services table of which only
// AllocatePool, SetMem and InstallProtocolInterface work (every other service stops the
// program and names itself), a pool allocator and a protocol database. It records each
// call the image makes, so tests can check them. One Firmware is active at a time.
// FreePool and UninstallProtocolInterface work too, for the entry that undoes a failed start.
#ifndef FIRMWARE_H
#define FIRMWARE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Fault.h"
#include "FirmwareTables.h"
#include "PeImage.h"

namespace fw {

struct ServiceCall {
  size_t Slot;  // BootServiceSlot
  // AllocatePool: PoolType, Size, Buffer, the block given (0 on failure).
  // SetMem: Buffer, Size, Value.
  // InstallProtocolInterface: Handle, the handle's value at the call, InterfaceType, Interface.
  // FreePool: Buffer. UninstallProtocolInterface: Handle, 0, 0, Interface.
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

class Firmware {
 public:
  explicit Firmware(FirmwareBehaviour Behaviour = {});
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  // Loads the image file and calls its entry point, as firmware starts a driver, with the
  // entry guarded (RunGuarded). Returns true, with the entry's result in EntryStatus, when
  // the entry returned. Returns false, with the reason in Error, when the image cannot be
  // loaded or its entry faulted; LastFault() then tells the two apart.
  bool LoadAndStart(const std::vector<uint8_t> &File, Status &EntryStatus, std::string &Error);
  // The fault of the last LoadAndStart's entry; Signal is 0 when it did not fault.
  const Fault &LastFault() const { return LastFault_; }

  // The interface installed under Protocol, or nullptr.
  void *LocateProtocol(const Guid &Protocol) const;

  const std::vector<ServiceCall> &Calls() const { return Calls_; }
  const std::vector<InstalledProtocol> &Protocols() const { return Protocols_; }
  const pe::PeImage &Image() const { return Image_; }
  SystemTable &Table() { return System_; }
  // The bytes of a pool block the image was given, or nullptr when Address is not one.
  const uint8_t *PoolBlock(const void *Address, size_t &Size) const;
  // Whether Handle is a handle in the protocol database.
  bool IsHandle(const void *Handle) const;

 private:
  friend struct Services;
  FirmwareBehaviour Behaviour_;
  SystemTable System_{};
  BootServicesTable Boot_{};
  pe::PeImage Image_;
  std::vector<ServiceCall> Calls_;
  std::vector<InstalledProtocol> Protocols_;
  std::vector<std::unique_ptr<uint64_t[]>> Pool_;
  std::vector<size_t> PoolSizes_;
  std::vector<std::unique_ptr<char>> Handles_;
  unsigned InstallCalls_ = 0;
  uint8_t ImageHandle_ = 0;
  Fault LastFault_;
};

// Calls an image's entry point.
Status RunImageEntry(ImageEntryFn Entry, void *ImageHandle, SystemTable *Table);

bool SameGuid(const Guid &A, const Guid &B);
std::string GuidText(const Guid &G);
// A status as hex, with its UEFI name where it has one.
std::string StatusText(Status S);

}  // namespace fw

#endif

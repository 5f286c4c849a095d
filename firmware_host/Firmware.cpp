// SPDX-License-Identifier: BSD-2-Clause
#include "Firmware.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>

namespace fw {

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
Firmware *Active = nullptr;
constexpr uint64_t SystemTableSignature = 0x5453595320494249;   // "IBI SYST"
constexpr uint64_t BootServicesSignature = 0x56524553544F4F42;  // "BOOTSERV"
}  // namespace

bool SameGuid(const Guid &A, const Guid &B) {
  return std::memcmp(A.Bytes, B.Bytes, 16) == 0;
}

std::string GuidText(const Guid &G) {
  const uint8_t *B = G.Bytes;
  char Buf[40];
  std::snprintf(Buf, sizeof Buf,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", B[3], B[2],
                B[1], B[0], B[5], B[4], B[7], B[6], B[8], B[9], B[10], B[11], B[12], B[13], B[14],
                B[15]);
  return Buf;
}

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
  char Buf[64];
  const char *Name = S == Success ? "EFI_SUCCESS" : nullptr;
  if ((S & ErrorBit) != 0 && (S & ~ErrorBit) < sizeof Errors / sizeof *Errors) {
    Name = Errors[S & ~ErrorBit];
  }
  std::snprintf(Buf, sizeof Buf, Name ? "0x%llX (%s)" : "0x%llX",
                static_cast<unsigned long long>(S), Name);
  return Buf;
}

// The services the image can call. Each works on the active Firmware.
// The largest pool block the host hands out: far more than a driver asks for, and small
// enough that the rounding to 8 bytes cannot overflow.
constexpr Uintn MaxPoolSize = Uintn{256} << 20;

struct Services {
  static FW_API Status AllocatePool(uint32_t PoolType, Uintn Size, void **Buffer) {
    Firmware &F = *Active;
    ServiceCall Call{
        AllocatePoolSlot, {PoolType, Size, reinterpret_cast<uintptr_t>(Buffer), 0}, {}, 0};
    Status Result = F.Behaviour_.AllocatePoolStatus;
    if (Result == Success && (Buffer == nullptr || PoolType >= 14 || Size == 0)) {
      Result = InvalidParameter;
    }
    // Pool memory is 8-byte aligned. A request the host cannot meet fails as firmware's
    // would, with EFI_OUT_OF_RESOURCES, never with a C++ exception through the image's frames.
    std::unique_ptr<uint64_t[]> Block;
    if (Result == Success) {
      if (Size <= MaxPoolSize) {
        Block.reset(new (std::nothrow) uint64_t[(Size + 7) / 8]);
      }
      if (Block == nullptr) {
        Result = OutOfResources;
      }
    }
    if (Result == Success) {
      auto *Bytes = reinterpret_cast<uint8_t *>(Block.get());
      if (F.Behaviour_.FillPoolWithGarbage) {
        std::mt19937 Rng(static_cast<unsigned>(Size));
        for (size_t I = 0; I < Size; I++) {
          Bytes[I] = static_cast<uint8_t>(Rng());
        }
      }
      *Buffer = Bytes;
      Call.Arg[3] = reinterpret_cast<uintptr_t>(Bytes);
      F.Pool_.push_back(std::move(Block));
      F.PoolSizes_.push_back(Size);
    }
    Call.Result = Result;
    F.Calls_.push_back(Call);
    return Result;
  }

  static FW_API void SetMem(void *Buffer, Uintn Size, uint8_t Value) {
    Firmware &F = *Active;
    F.Calls_.push_back(
        {SetMemSlot, {reinterpret_cast<uintptr_t>(Buffer), Size, Value, 0}, {}, Success});
    if (!F.Behaviour_.SetMemDoesNothing) {
      std::memset(Buffer, Value, Size);
    }
  }

  static FW_API Status InstallProtocolInterface(void **Handle, const Guid *Protocol,
                                                uint32_t InterfaceType, void *Interface) {
    Firmware &F = *Active;
    ServiceCall Call{
        InstallProtocolInterfaceSlot,
        {reinterpret_cast<uintptr_t>(Handle), Handle ? reinterpret_cast<uintptr_t>(*Handle) : 0,
         InterfaceType, reinterpret_cast<uintptr_t>(Interface)},
        Protocol ? *Protocol : Guid{},
        0};
    F.InstallCalls_++;
    Status Result = F.Behaviour_.InstallProtocolFailingCall == 0 ||
                            F.Behaviour_.InstallProtocolFailingCall == F.InstallCalls_
                        ? F.Behaviour_.InstallProtocolStatus
                        : Success;
    if (Result == Success &&
        (Handle == nullptr || Protocol == nullptr || InterfaceType != NativeInterface)) {
      Result = InvalidParameter;
    }
    // A handle given is added to, so it must be one the firmware knows.
    if (Result == Success && *Handle != nullptr && *Handle != &F.ImageHandle_ &&
        !F.IsHandle(*Handle)) {
      Result = InvalidParameter;
    }
    if (Result == Success && *Handle == nullptr) {
      F.Handles_.push_back(std::make_unique<char>(0));
      *Handle = F.Handles_.back().get();
    }
    if (Result == Success) {
      for (const InstalledProtocol &P : F.Protocols_) {
        if (P.Handle == *Handle && SameGuid(P.Protocol, *Protocol)) {
          Result = InvalidParameter;  // already on this handle
        }
      }
    }
    if (Result == Success) {
      F.Protocols_.push_back({*Handle, *Protocol, Interface});
    }
    Call.Result = Result;
    F.Calls_.push_back(Call);
    return Result;
  }

  static FW_API Status FreePool(void *Buffer) {
    Firmware &F = *Active;
    ServiceCall Call{FreePoolSlot, {reinterpret_cast<uintptr_t>(Buffer), 0, 0, 0}, {}, 0};
    Status Result = F.Behaviour_.FreePoolStatus;
    size_t Index = 0;
    while (Index < F.Pool_.size() && F.Pool_[Index].get() != Buffer) {
      Index++;
    }
    if (Result == Success && Index == F.Pool_.size()) {
      Result = InvalidParameter;  // not a block this pool gave out, or freed already
    }
    if (Result == Success) {
      F.Pool_.erase(F.Pool_.begin() + static_cast<ptrdiff_t>(Index));
      F.PoolSizes_.erase(F.PoolSizes_.begin() + static_cast<ptrdiff_t>(Index));
    }
    Call.Result = Result;
    F.Calls_.push_back(Call);
    return Result;
  }

  static FW_API Status UninstallProtocolInterface(void *Handle, const Guid *Protocol,
                                                  void *Interface) {
    Firmware &F = *Active;
    ServiceCall Call{
        UninstallProtocolInterfaceSlot,
        {reinterpret_cast<uintptr_t>(Handle), 0, 0, reinterpret_cast<uintptr_t>(Interface)},
        Protocol ? *Protocol : Guid{},
        0};
    Status Result = F.Behaviour_.UninstallProtocolStatus;
    if (Result == Success && (Handle == nullptr || Protocol == nullptr)) {
      Result = InvalidParameter;
    }
    if (Result == Success) {
      Result = NotFound;  // unless this handle carries this protocol with this interface
      for (auto P = F.Protocols_.begin(); P != F.Protocols_.end(); ++P) {
        if (P->Handle == Handle && SameGuid(P->Protocol, *Protocol) && P->Interface == Interface) {
          F.Protocols_.erase(P);
          Result = Success;
          break;
        }
      }
    }
    Call.Result = Result;
    F.Calls_.push_back(Call);
    return Result;
  }

  template <size_t Slot>
  static FW_API void Trap() {
    std::fprintf(
        stderr,
        "firmware host: the image called BootServices->%s, which this host does not provide\n",
        BootServiceNames[Slot]);
    std::abort();
  }

  template <size_t... Slots>
  static void FillTraps(BootServicesTable &Boot, std::index_sequence<Slots...>) {
    ((Boot.Slot[Slots] = reinterpret_cast<AnyService>(&Trap<Slots>)), ...);
  }
};

Firmware::Firmware(FirmwareBehaviour Behaviour) : Behaviour_(Behaviour) {
  if (Active != nullptr) {
    std::fprintf(stderr, "firmware host: only one firmware may be active at a time\n");
    std::abort();
  }
  Active = this;
  Services::FillTraps(Boot_, std::make_index_sequence<BootServiceSlots>());
  Boot_.Hdr = {BootServicesSignature, 0x00020046, sizeof(BootServicesTable), 0, 0};
  Boot_.Slot[AllocatePoolSlot] = reinterpret_cast<AnyService>(&Services::AllocatePool);
  Boot_.Slot[FreePoolSlot] = reinterpret_cast<AnyService>(&Services::FreePool);
  Boot_.Slot[SetMemSlot] = reinterpret_cast<AnyService>(&Services::SetMem);
  Boot_.Slot[UninstallProtocolInterfaceSlot] =
      reinterpret_cast<AnyService>(&Services::UninstallProtocolInterface);
  Boot_.Slot[InstallProtocolInterfaceSlot] =
      reinterpret_cast<AnyService>(&Services::InstallProtocolInterface);
  System_.Hdr = {SystemTableSignature, 0x00020046, sizeof(SystemTable), 0, 0};
  System_.FirmwareVendor = u"Collation firmware host";
  System_.BootServices = &Boot_;
}

Firmware::~Firmware() {
  Active = nullptr;
}

bool Firmware::LoadAndStart(const std::vector<uint8_t> &File, Status &EntryStatus,
                            std::string &Error) {
  LastFault_ = Fault{};
  if (!Image_.Load(File, Error)) {
    return false;
  }
  const auto Entry = reinterpret_cast<ImageEntryFn>(Image_.Entry());
  Status Result = Success;
  if (!RunGuarded(
          *this, "the entry point", [&] { Result = RunImageEntry(Entry, &ImageHandle_, &System_); },
          LastFault_)) {
    Error = FaultText(LastFault_);
    return false;
  }
  EntryStatus = Result;
  return true;
}

// Kept out of line so that a profiler can single out the image's run
// (benchmarks/entry_instructions.sh toggles callgrind's collection on this function).
__attribute__((noinline)) Status RunImageEntry(ImageEntryFn Entry, void *ImageHandle,
                                               SystemTable *Table) {
  return Entry(ImageHandle, Table);
}

void *Firmware::LocateProtocol(const Guid &Protocol) const {
  for (const InstalledProtocol &P : Protocols_) {
    if (SameGuid(P.Protocol, Protocol)) {
      return P.Interface;
    }
  }
  return nullptr;
}

// A handle lives while it carries a protocol: UEFI removes it with its last one.
bool Firmware::IsHandle(const void *Handle) const {
  for (const InstalledProtocol &P : Protocols_) {
    if (P.Handle == Handle) {
      return true;
    }
  }
  return false;
}

const uint8_t *Firmware::PoolBlock(const void *Address, size_t &Size) const {
  for (size_t I = 0; I < Pool_.size(); I++) {
    if (Address == Pool_[I].get()) {
      Size = PoolSizes_[I];
      return reinterpret_cast<const uint8_t *>(Pool_[I].get());
    }
  }
  return nullptr;
}

}  // namespace fw

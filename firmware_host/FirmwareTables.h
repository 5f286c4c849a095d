// SPDX-License-Identifier: BSD-2-Clause
// The firmware's side of the UEFI tables, as the UEFI specification lays them out for the
// host's architecture: IA-32 when the host is built 32-bit, x64 or AArch64 (laid out alike)
// when 64-bit. Declared here apart from the driver's own headers, so that a layout fault
// there cannot hide behind a host that shares it.
#ifndef FIRMWARE_TABLES_H
#define FIRMWARE_TABLES_H

#include <cstddef>
#include <cstdint>

namespace fw {

using Uintn = uintptr_t;
using Intn = intptr_t;
using Status = uintptr_t;

constexpr Status ErrorBit = Uintn{1} << (sizeof(Uintn) * 8 - 1);
constexpr Status Success = 0;
constexpr Status Error(Uintn Code) {
  return ErrorBit | Code;
}
constexpr Status InvalidParameter = Error(2);
constexpr Status Unsupported = Error(3);
constexpr Status DeviceError = Error(7);
constexpr Status OutOfResources = Error(9);
constexpr Status NotFound = Error(14);

constexpr uint32_t BootServicesData = 4;

constexpr uint32_t NativeInterface = 0;

// Callbacks the image makes into the firmware. On IA-32 the image may call with a stack
// aligned to 4 bytes only, so the host realigns on entry. On AArch64 UEFI uses the plain
// AAPCS64, the host's own convention.
#if defined(__i386__)
#define FW_API __attribute__((cdecl, force_align_arg_pointer))
#elif defined(__x86_64__)
#define FW_API __attribute__((ms_abi))
#elif defined(__aarch64__)
#define FW_API
#else
#error "the firmware host runs on IA-32, x86-64 or AArch64"
#endif

struct Guid {
  uint8_t Bytes[16];
};

struct TableHeader {
  uint64_t Signature;
  uint32_t Revision;
  uint32_t HeaderSize;
  uint32_t Crc32;
  uint32_t Reserved;
};

using AnyService = void (*)();

// The boot-services table as an array of pointer-sized slots after the header.
constexpr size_t BootServiceSlots = 44;

struct BootServicesTable {
  TableHeader Hdr;
  AnyService Slot[BootServiceSlots];
};

// Slot numbers of the services the host provides, and the names of all.
enum BootServiceSlot : size_t {
  AllocatePoolSlot = 5,
  FreePoolSlot = 6,
  InstallProtocolInterfaceSlot = 13,
  UninstallProtocolInterfaceSlot = 15,
  SetMemSlot = 42,
};
extern const char *const BootServiceNames[BootServiceSlots];

struct SystemTable {
  TableHeader Hdr;
  const char16_t *FirmwareVendor;
  uint32_t FirmwareRevision;
  void *ConsoleInHandle;
  void *ConIn;
  void *ConsoleOutHandle;
  void *ConOut;
  void *StandardErrorHandle;
  void *StdErr;
  void *RuntimeServices;
  BootServicesTable *BootServices;
  Uintn NumberOfTableEntries;
  void *ConfigurationTable;
};

constexpr size_t SlotOffset(size_t Slot) {
  return sizeof(TableHeader) + Slot * sizeof(void *);
}

static_assert(sizeof(TableHeader) == 24);
#if defined(__i386__)
static_assert(offsetof(SystemTable, BootServices) == 60);
static_assert(SlotOffset(AllocatePoolSlot) == 44);
static_assert(SlotOffset(FreePoolSlot) == 48);
static_assert(SlotOffset(InstallProtocolInterfaceSlot) == 76);
static_assert(SlotOffset(UninstallProtocolInterfaceSlot) == 84);
static_assert(SlotOffset(SetMemSlot) == 192);
#else
static_assert(offsetof(SystemTable, BootServices) == 96);
static_assert(SlotOffset(AllocatePoolSlot) == 64);
static_assert(SlotOffset(FreePoolSlot) == 72);
static_assert(SlotOffset(InstallProtocolInterfaceSlot) == 128);
static_assert(SlotOffset(UninstallProtocolInterfaceSlot) == 144);
static_assert(SlotOffset(SetMemSlot) == 360);
#endif
static_assert(offsetof(BootServicesTable, Slot) == 24);

using AllocatePoolFn = Status(FW_API *)(uint32_t PoolType, Uintn Size, void **Buffer);
using FreePoolFn = Status(FW_API *)(void *Buffer);
using InstallProtocolInterfaceFn = Status(FW_API *)(void **Handle, const Guid *Protocol,
                                                    uint32_t InterfaceType, void *Interface);
using UninstallProtocolInterfaceFn = Status(FW_API *)(void *Handle, const Guid *Protocol,
                                                      void *Interface);
using ImageEntryFn = Status(FW_API *)(void *ImageHandle, SystemTable *Table);

// The Unicode Collation Protocol record as a consumer sees it: seven pointer-sized fields.
struct CollationProtocol {
  Intn(FW_API *StriColl)(CollationProtocol *This, char16_t *Str1, char16_t *Str2);
  uint8_t(FW_API *MetaiMatch)(CollationProtocol *This, char16_t *String, char16_t *Pattern);
  void(FW_API *StrLwr)(CollationProtocol *This, char16_t *Str);
  void(FW_API *StrUpr)(CollationProtocol *This, char16_t *Str);
  void(FW_API *FatToStr)(CollationProtocol *This, Uintn FatSize, char *Fat, char16_t *String);
  uint8_t(FW_API *StrToFat)(CollationProtocol *This, char16_t *String, Uintn FatSize, char *Fat);
  const char *SupportedLanguages;
};
static_assert(sizeof(CollationProtocol) == 7 * sizeof(void *));
static_assert(offsetof(CollationProtocol, SupportedLanguages) == 6 * sizeof(void *));

// 1D85CD7F-F43D-11D2-9A0C-0090273FC14D in the EFI_GUID byte order.
constexpr Guid UnicodeCollationGuid = {{0x7F, 0xCD, 0x85, 0x1D, 0x3D, 0xF4, 0xD2, 0x11, 0x9A, 0x0C,
                                        0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// A4C751FC-23AE-4C3E-92E9-4964CF63F349, the Unicode Collation 2 Protocol of UEFI 2.x: the same
// record, with RFC 4646 language codes.
constexpr Guid UnicodeCollation2Guid = {{0xFC, 0x51, 0xC7, 0xA4, 0xAE, 0x23, 0x3E, 0x4C, 0x92, 0xE9,
                                         0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49}};

}  // namespace fw

#endif

// SPDX-License-Identifier: BSD-2-Clause
// EFI_SYSTEM_TABLE and EFI_BOOT_SERVICES, written from the UEFI specification. Only the
// services the driver calls carry their prototypes; the other slots are kept as opaque
// pointers so that every field sits at the offset the specification gives it.
#ifndef EFI_SYSTEM_TABLE_H
#define EFI_SYSTEM_TABLE_H

#include "Efi.h"

// Describes in C types the tables through which UEFI firmware hands its services to a driver.
// Control starts at EFI_SYSTEM_TABLE, whose BootServices pointer leads to EFI_BOOT_SERVICES, and a
// service is called through the function pointer in its slot. The firmware fills these records, so
// field order and width are a binary contract and a moved field would send a call to the wrong
// service. The static assertions at the end check the slots with prototypes against fixed offsets
// for both pointer widths.
typedef enum {
  // Values count up from 0 by position, so EfiBootServicesData is 4 and EfiRuntimeServicesData is
  // 6. Inserting or reordering a name changes the numbers passed to AllocatePool.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

typedef enum { EFI_NATIVE_INTERFACE } EFI_INTERFACE_TYPE;

// 8 + 4 * 4 = 24 bytes with no padding on either pointer width, so the first field after Hdr sits
// at offset 24 in both tables.
typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size,
                                              OUT VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(IN VOID *Buffer);
// Handle is passed by address because the firmware writes a new handle there when it points to a
// null one. Uninstalling takes the handle by value, with the same Interface pointer that was
// installed.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(IN OUT EFI_HANDLE *Handle,
                                                           IN EFI_GUID *Protocol,
                                                           IN EFI_INTERFACE_TYPE InterfaceType,
                                                           IN VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle,
                                                             IN EFI_GUID *Protocol,
                                                             IN VOID *Interface);
// Size comes before Value, the reverse of memset's last two arguments.
typedef VOID(EFIAPI *EFI_SET_MEM)(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value);

// An opaque slot has the size of a function pointer but cannot be called as it stands. Giving a
// service its prototype means changing the field's type in place, which moves nothing.
typedef VOID *EFI_UNUSED_SERVICE;

typedef struct {
  EFI_TABLE_HEADER Hdr;
  // Task priority services
  EFI_UNUSED_SERVICE RaiseTPL;
  EFI_UNUSED_SERVICE RestoreTPL;
  // Memory services
  EFI_UNUSED_SERVICE AllocatePages;
  EFI_UNUSED_SERVICE FreePages;
  EFI_UNUSED_SERVICE GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  // Event and timer services
  EFI_UNUSED_SERVICE CreateEvent;
  EFI_UNUSED_SERVICE SetTimer;
  EFI_UNUSED_SERVICE WaitForEvent;
  EFI_UNUSED_SERVICE SignalEvent;
  EFI_UNUSED_SERVICE CloseEvent;
  EFI_UNUSED_SERVICE CheckEvent;
  // Protocol handler services
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_UNUSED_SERVICE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_UNUSED_SERVICE HandleProtocol;
  // Not a service, but it takes up a slot: without it, RegisterProtocolNotify and everything after
  // it would move up by one pointer.
  VOID *Reserved;
  EFI_UNUSED_SERVICE RegisterProtocolNotify;
  EFI_UNUSED_SERVICE LocateHandle;
  EFI_UNUSED_SERVICE LocateDevicePath;
  EFI_UNUSED_SERVICE InstallConfigurationTable;
  // Image services
  EFI_UNUSED_SERVICE LoadImage;
  EFI_UNUSED_SERVICE StartImage;
  EFI_UNUSED_SERVICE Exit;
  EFI_UNUSED_SERVICE UnloadImage;
  EFI_UNUSED_SERVICE ExitBootServices;
  // Miscellaneous services
  EFI_UNUSED_SERVICE GetNextMonotonicCount;
  EFI_UNUSED_SERVICE Stall;
  EFI_UNUSED_SERVICE SetWatchdogTimer;
  // Driver support services
  EFI_UNUSED_SERVICE ConnectController;
  EFI_UNUSED_SERVICE DisconnectController;
  // Open and close protocol services
  EFI_UNUSED_SERVICE OpenProtocol;
  EFI_UNUSED_SERVICE CloseProtocol;
  EFI_UNUSED_SERVICE OpenProtocolInformation;
  // Library services
  EFI_UNUSED_SERVICE ProtocolsPerHandle;
  EFI_UNUSED_SERVICE LocateHandleBuffer;
  EFI_UNUSED_SERVICE LocateProtocol;
  EFI_UNUSED_SERVICE InstallMultipleProtocolInterfaces;
  EFI_UNUSED_SERVICE UninstallMultipleProtocolInterfaces;
  // 32-bit CRC services
  EFI_UNUSED_SERVICE CalculateCrc32;
  // Miscellaneous services
  EFI_UNUSED_SERVICE CopyMem;
  EFI_SET_MEM SetMem;
  EFI_UNUSED_SERVICE CreateEventEx;
} EFI_BOOT_SERVICES;

typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  // Four bytes wide, so on 64-bit targets padding follows it and ConsoleInHandle lands at 40
  // rather than 36.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID *ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID *StdErr;
  VOID *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  VOID *ConfigurationTable;
} EFI_SYSTEM_TABLE;

#define EFI_BS_OFFSET(Field) __builtin_offsetof(EFI_BOOT_SERVICES, Field)
#if defined(__i386__)
// Nine 4-byte fields lie between the header and BootServices: 24 + 9 * 4 = 60.
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 60, "IA-32 system table");
// An offset is 24 plus the slot's index times 4. SetMem has index 42, which gives 24 + 168 = 192.
static_assert(EFI_BS_OFFSET(AllocatePool) == 44 && EFI_BS_OFFSET(FreePool) == 48 &&
                  EFI_BS_OFFSET(InstallProtocolInterface) == 76 &&
                  EFI_BS_OFFSET(UninstallProtocolInterface) == 84 && EFI_BS_OFFSET(SetMem) == 192,
              "IA-32 boot services table");
#else
static_assert(__builtin_offsetof(EFI_SYSTEM_TABLE, BootServices) == 96, "64-bit system table");
// The same indexes with 8-byte slots: AllocatePool has index 5, giving 24 + 40 = 64, and SetMem
// gives 24 + 336 = 360.
static_assert(EFI_BS_OFFSET(AllocatePool) == 64 && EFI_BS_OFFSET(FreePool) == 72 &&
                  EFI_BS_OFFSET(InstallProtocolInterface) == 128 &&
                  EFI_BS_OFFSET(UninstallProtocolInterface) == 144 && EFI_BS_OFFSET(SetMem) == 360,
              "64-bit boot services table");
#endif
#undef EFI_BS_OFFSET

#endif

// SPDX-License-Identifier: BSD-2-Clause
// UEFI base types, status codes and EFI_GUID, written from the UEFI specification.
// This header serves both the driver image (IA-32, x64 or AArch64, freestanding) and the
// development host, so it depends on nothing but the compiler.
#ifndef EFI_H
#define EFI_H

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef signed char INT8;
typedef short INT16;
typedef int INT32;
typedef long long INT64;

// UINTN and INTN follow the pointer width: 32 bits on IA-32, 64 bits on x64 and AArch64.
typedef __UINTPTR_TYPE__ UINTN;
typedef __INTPTR_TYPE__ INTN;

typedef unsigned char BOOLEAN;
typedef char CHAR8;
typedef unsigned short CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;

#define FALSE ((BOOLEAN)0)
#define TRUE ((BOOLEAN)1)

#define IN
#define OUT
#define OPTIONAL
#define CONST const

// The calling convention of every UEFI interface: cdecl on IA-32, the Microsoft x64
// convention on x86-64 and the plain AAPCS64 on AArch64, also when the code runs on a Linux
// host, so that a record of function pointers is called the same way wherever it was built.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#elif defined(__i386__)
#define EFIAPI __attribute__((cdecl))
#elif defined(__aarch64__)
#define EFIAPI
#else
#error "only IA-32, x64 and AArch64 are supported"
#endif

#define EFI_ERROR_BIT ((UINTN)1 << (sizeof(UINTN) * 8 - 1))
#define EFI_ERROR(Status) (((EFI_STATUS)(Status)&EFI_ERROR_BIT) != 0)
#define EFI_ENCODE_ERROR(Code) ((EFI_STATUS)(EFI_ERROR_BIT | (Code)))

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR EFI_ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER EFI_ENCODE_ERROR(2)
#define EFI_UNSUPPORTED EFI_ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE EFI_ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL EFI_ENCODE_ERROR(5)
#define EFI_NOT_READY EFI_ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR EFI_ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED EFI_ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES EFI_ENCODE_ERROR(9)
#define EFI_NOT_FOUND EFI_ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED EFI_ENCODE_ERROR(15)

typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

static_assert(sizeof(UINTN) == sizeof(VOID *), "UINTN is pointer-sized");
static_assert(sizeof(INTN) == sizeof(VOID *), "INTN is pointer-sized");
static_assert(sizeof(BOOLEAN) == 1 && sizeof(CHAR8) == 1 && sizeof(CHAR16) == 2,
              "character widths");
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");
static_assert(__builtin_offsetof(EFI_GUID, Data2) == 4 &&
                  __builtin_offsetof(EFI_GUID, Data3) == 6 &&
                  __builtin_offsetof(EFI_GUID, Data4) == 8,
              "EFI_GUID layout");

#endif

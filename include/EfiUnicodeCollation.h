// SPDX-License-Identifier: BSD-2-Clause
// The EFI 1.10 Unicode Collation Protocol, written from the UEFI specification.
#ifndef EFI_UNICODE_COLLATION_H
#define EFI_UNICODE_COLLATION_H

#include "Efi.h"

// 1D85CD7F-F43D-11D2-9A0C-0090273FC14D, the EFI 1.10 protocol with ISO 639-2 language codes.
#define EFI_UNICODE_COLLATION_PROTOCOL_GUID          \
  {                                                  \
    0x1D85CD7F, 0xF43D, 0x11D2, {                    \
      0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D \
    }                                                \
  }

// A4C751FC-23AE-4C3E-92E9-4964CF63F349, the Unicode Collation 2 Protocol of UEFI 2.x: the same
// record, with RFC 4646 language codes.
#define EFI_UNICODE_COLLATION_PROTOCOL2_GUID         \
  {                                                  \
    0xA4C751FC, 0x23AE, 0x4C3E, {                    \
      0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49 \
    }                                                \
  }

// Defines the binary interface of a protocol that compares, matches and changes the case of CHAR16
// strings and converts them to and from 8-bit FAT names. The forward declaration lets the function
// types name the record as their This argument before the record that holds them is complete. A
// caller finds the record under one of the GUIDs above and calls through its members by position.
// The assertions at the end therefore fix member order and size.
typedef struct EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION_PROTOCOL;

// The result is signed because its sign carries the ordering, with zero for strings that compare
// equal.
typedef INTN(EFIAPI *EFI_UNICODE_COLLATION_STRICOLL)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                     IN CHAR16 *Str1, IN CHAR16 *Str2);
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                          IN CHAR16 *String, IN CHAR16 *Pattern);
// Works in place with no size argument, so Str must be writable and null-terminated.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRLWR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                   IN OUT CHAR16 *Str);
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_STRUPR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                   IN OUT CHAR16 *Str);
// FatSize counts the CHAR8s in Fat. String has no size argument, so the caller must provide the
// room: for FatSize 8, up to 8 characters and a terminator, 18 bytes.
typedef VOID(EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                     IN UINTN FatSize, IN CHAR8 *Fat,
                                                     OUT CHAR16 *String);
// TRUE reports that some character could not be converted, not that the call succeeded.
typedef BOOLEAN(EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT)(IN EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                        IN CHAR16 *String, IN UINTN FatSize,
                                                        OUT CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR StrLwr;
  EFI_UNICODE_COLLATION_STRUPR StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT StrToFat;
  // Data rather than a function. The string's format depends on the GUID it is published under,
  // for example "engfra" for the first and "en;fr" for the second, so two otherwise equal records
  // need different strings.
  CHAR8 *SupportedLanguages;
};

static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 7 * sizeof(VOID *), "seven pointer fields");
// The size check above would still pass if two members were swapped; this one would not.
static_assert(
    __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StriColl) == 0 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, MetaiMatch) == 1 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrLwr) == 2 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrUpr) == 3 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, FatToStr) == 4 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, StrToFat) == 5 * sizeof(VOID *) &&
        __builtin_offsetof(EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) ==
            6 * sizeof(VOID *),
    "member order of the Unicode Collation Protocol");
#if defined(__i386__)
// The checks above scale with the pointer size; this one fixes that size too, as 7 * 4.
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 28, "IA-32 record is 28 bytes");
#else
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56, "64-bit record is 56 bytes");
#endif

#endif

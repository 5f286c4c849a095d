// SPDX-License-Identifier: BSD-2-Clause
// The six operations of the English Unicode Collation interface. Each has the signature of
// its protocol member; This is accepted and never consulted, since all state lives in the
// module-wide tables (CollationTables.h), which must have been built before any call.
#ifndef COLLATION_H
#define COLLATION_H

#include "CollationTables.h"
#include "EfiUnicodeCollation.h"

// Compares two strings without regard to case. Returns the difference of the first pair of
// differing folded code units (FoldUpper of Str1 minus FoldUpper of Str2), 0 when the
// strings are equal under folding. The result is not clamped: it lies in -65535..65535.
INTN EFIAPI StriColl(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2);

// Matches the whole of String against the whole of Pattern without regard to case: TRUE
// exactly when the recursive search of the pattern language would say so.
//
//   *        any run of code units, the empty run included
//   ?        exactly one code unit
//   [...]    exactly one code unit that is a member of the set; "]" closes the set, so it can
//            never be a member and "[]" never matches
//   a-b      inside a set: a range from the member before the "-" to the code unit after it;
//            a "-" in first place ranges from code 0; both ends are folded before comparing
//   other    itself, folded through FoldUpper; there is no escape and no negation, so a
//            backslash is a literal and "!" or "^" opening a set is an ordinary member
// A range whose high end is NUL or "]" is malformed, and a set containing it fails to match
// a code unit that no member before it matched. A pattern with an opening "[" and no "]"
// after it never matches. Neither string is read past its terminator, nor written.
//
// Time is linear in the lengths of String and Pattern for every pattern whose segments
// between stars hold at most 64 constructs each, except that a segment's pattern units are
// read once more for each distinct Latin-1 unit it meets and for each unit above 0xFF that
// differs from the one before it: units above 0xFF that keep changing cost up to
// O(|String| * |Pattern|). A longer segment of s constructs that holds "?" or a set costs
// O(|String| * s). A pattern ending in "*" reads String only as far as the answer lies.
// Nothing is allocated, nothing recurses, and the stack frame is constant, about 2.3 KiB on
// IA-32 and 2.6 KiB on x64. docs/matching.md describes the searches and their bounds.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern);

// Convert Str in place; code units above 0xFF have no case and stay as they are.
VOID EFIAPI StrLwr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
VOID EFIAPI StrUpr(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);

// Widens the Latin-1 FAT name Fat, which ends at its first NUL or after FatSize bytes, into
// String, and terminates it. String must have room for FatSize + 1 code units.
VOID EFIAPI FatToStr(EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat,
                     CHAR16 *String);

// Narrows String into at most FatSize bytes of Fat, upper-cased; full stops and spaces are
// dropped and any other character a FAT name may not hold becomes "_". No terminator is
// written. Returns TRUE when a character had to be replaced.
BOOLEAN EFIAPI StrToFat(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize,
                        CHAR8 *Fat);

#endif

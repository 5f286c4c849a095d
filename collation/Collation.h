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

// Matches the whole of String against the whole of Pattern without regard to case.
//
// The pattern language:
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
// after it never matches, and is never read past its terminator.
//
// The answer is that of a recursive search trying, at each "*", every split of the rest of
// String, found without trying them. Every construct but "*" takes exactly one code unit, so
// what comes before the first star must match at String's start and what comes after the
// last star at its end, placed by String's length; each segment between two stars only has
// to be found at its left-most place after the one before it, since a later place leaves the
// rest less room, never more. A segment is looked for by its longest run of literals, with
// the Two-Way search (constant space, time linear in the units it passes), and checked
// construct by construct wherever that run occurs. One scan of the pattern refuses a set
// left open at once: every path of the recursive search would have to get through it.
//
// Bounds, for n units of String and m of Pattern: O(n + m) when every segment between stars
// is literal, whatever comes before the first star and after the last (each construct there
// is tried once, a set at the cost of its length). A segment holding "?" or a set adds at
// most its length in code units for each place where its longest literal run occurs, or
// every place if it has none: O(n * s + m) in all, s the longest such segment. The longest
// set of a segment is tried at most once per Latin-1 unit, its answers kept in 64 bytes of
// stack; any other set, and that one against units above 0xFF, at most once per string unit
// and segment position, each time reading up to its "]".
// Measured on an x64 development host (-O2), 'a' x 100,000 against about 1,000 units:
// '*' + 'a' x 998 + 'b', or with '?' or '[a-z]' for the 'a's: 0.03 to 0.04 ms (one StrUpr
// pass over the string: 0.04 to 0.07 ms); the same shapes ending in '*': 0.23 to 0.27 ms;
// the worst shape, '*' + 'a?' x 498 + 'b*', whose run 'a' occurs everywhere: 0.09 s. A middle
// segment of one set of 131,068 members: 0.8 ms over 'a' x 100,000, 11 s over 100,000 units
// above 0xFF; two sets of 65,534 where the first, kept, always matches: 5.6 s.
// Stack use is constant and nothing is allocated.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern);

// MetaiMatch with the quick search's retries given Budget pattern units instead of
// METAI_MATCH_RETRY_BUDGET; the answer is the same for every Budget, only the path differs.
constexpr INTN METAI_MATCH_RETRY_BUDGET = 1024;
BOOLEAN MetaiMatchWithBudget(CHAR16 *String, CHAR16 *Pattern, INTN Budget);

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

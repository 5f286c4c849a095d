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
// rest less room, never more. A set left open refuses the pattern when the search reaches
// the part holding it: every path of the recursive search would have to get through it.
//
// Two searches find the segments, both exact. The quick one matches construct by construct
// and, when a segment fails, tries it again one place further on; it sets nothing up, so a
// head that fails at its first unit costs one comparison, and only the part after the last
// star needs String's length. Its retries are charged the segment's length in pattern units
// plus one each; once they exceed METAI_MATCH_RETRY_BUDGET (1,024) in all, the linear search
// takes over at the place reached, which looks for a segment by its longest run of literals
// with the Two-Way search (constant space, time linear in the units it passes) and checks it
// construct by construct wherever that run occurs.
//
// Bounds, for n units of String and m of Pattern: the quick search reads at most the budget
// plus O(n + m) units, and the linear search then adds O(n + m) when every segment between
// stars is literal, whatever comes before the first star and after the last (each construct
// there is tried once, a set at the cost of its length). A segment holding "?" or a set adds
// at most its length in code units for each place where its longest literal run occurs, or
// every place if it has none: O(n * s + m) in all, s the longest such segment. The longest
// set of a segment is tried at most once per Latin-1 unit, its answers kept in 64 bytes of
// stack; any other set, and that one against units above 0xFF, at most once per string unit
// and segment position, each time reading up to its "]".
// Measured on an x64 development host (-O2, best of five), 'a' x 100,000 against about 1,000
// units: '*' + 'a' x 998 + 'b': 0.035 ms, '*' + 'a' x 998 + 'b*': 0.22 ms (one StrUpr pass
// over the string: 0.07 to 0.09 ms); the worst shape, '*' + 'a?' x 498 + 'b*', whose run 'a'
// occurs everywhere: 86 to 111 ms, as the same code falls in memory (94 ms before the quick
// search was added). A middle segment of one set of 131,068 'b's: 0.89 ms over 'a' x 100,000,
// 1.25 s over 10,000 units above 0xFF.
// Stack use is constant and nothing is allocated.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern);

// MetaiMatch with the quick search's retries given Budget pattern units instead of
// METAI_MATCH_RETRY_BUDGET: 0 hands every segment to the linear search at its first retry.
// The answer is the same for every Budget; only the path to it differs.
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

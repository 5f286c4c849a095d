// SPDX-License-Identifier: BSD-2-Clause
// Cases with known answers for the six operations. The host library's tests and the tests
// of the loaded driver image both run them, so the two are held to the same answers.
#ifndef COLLATION_CASES_H
#define COLLATION_CASES_H

#include <string>
#include <vector>

#include "Efi.h"

struct StriCollCase {
  std::u16string Str1;
  std::u16string Str2;
  INTN Expected;
};

struct CaseConversionCase {
  std::u16string Input;
  std::u16string Lower;
  std::u16string Upper;
};

struct MatchCase {
  std::u16string String;
  std::u16string Pattern;
  bool Expected;
};

struct FatToStrCase {
  std::string Fat;  // Latin-1 bytes, NULs allowed
  UINTN FatSize;
  std::u16string Expected;
};

struct StrToFatCase {
  std::u16string String;
  UINTN FatSize;
  std::string Written;  // the bytes StrToFat must write; the rest of Fat stays untouched
  bool Lossy;
};

extern const std::vector<StriCollCase> StriCollCases;
extern const std::vector<CaseConversionCase> CaseConversionCases;
extern const std::vector<MatchCase> MatchCases;
extern const std::vector<FatToStrCase> FatToStrCases;
extern const std::vector<StrToFatCase> StrToFatCases;

// A mutable, NUL-terminated copy of S, as the operations take CHAR16 pointers.
std::vector<CHAR16> Str16(const std::u16string &S);
// The code units of a NUL-terminated CHAR16 string, for comparison and printing.
std::u16string FromStr16(const CHAR16 *S);
// Prints S with every unit outside printable ASCII as \uXXXX.
std::string Printable(const std::u16string &S);

#endif

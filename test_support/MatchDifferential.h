// SPDX-License-Identifier: BSD-2-Clause
// Every search the host build can answer MetaiMatch with, held against the reference search:
// MetaiMatch itself, the quick search alone, the linear search alone with the Two-Way search
// for every segment and with the bit-parallel search for every segment it takes, and the
// linear search taking over at the first retry.
#ifndef MATCH_DIFFERENTIAL_H
#define MATCH_DIFFERENTIAL_H

#include <cstddef>
#include <string>

#include "Efi.h"

struct MatchSearch {
  const char *Name;
  BOOLEAN (*Match)(CHAR16 *String, CHAR16 *Pattern);
};
extern const MatchSearch MatchSearches[];
extern const size_t MatchSearchCount;

// What the searches say when any of them differs from Expected; empty when all agree.
std::string MatchDisagreement(CHAR16 *String, CHAR16 *Pattern, BOOLEAN Expected);

// Pairs run through every search and the reference: counts them and the ones where some
// search disagrees, and keeps the first few of those for the report.
class MatchDifferential {
 public:
  // Checks String against Pattern; Context, if given, is printed with a disagreement.
  void Check(CHAR16 *String, CHAR16 *Pattern, const std::string &Context = "");
  void Check(const std::u16string &String, const std::u16string &Pattern,
             const std::string &Context = "");
  // Counts a pair that some other check has judged: Why says what disagreed, empty if none.
  void Count(const CHAR16 *String, const CHAR16 *Pattern, const std::string &Why,
             const std::string &Context = "");
  size_t Mismatches() const { return Mismatches_; }
  // The pairs checked, the disagreements and the first of them, for a failure message.
  std::string Report() const;

 private:
  size_t Pairs_ = 0;
  size_t Mismatches_ = 0;
  std::string First_;
};

#endif

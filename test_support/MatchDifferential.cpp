// SPDX-License-Identifier: BSD-2-Clause
#include "MatchDifferential.h"

#include <iterator>

#include "Collation.h"
#include "CollationCases.h"
#include "MetaiMatchSearch.h"
#include "ReferenceMatch.h"

// The lambdas capture nothing, so they convert to the plain function pointer in MatchSearch while
// supplying the extra argument. Table order is also the order of names in a disagreement.
const MatchSearch MatchSearches[] = {
    {"MetaiMatch", [](CHAR16 *S, CHAR16 *P) { return MetaiMatch(nullptr, S, P); }},
    {"quick search alone", MetaiMatchQuick},
    {"Two-Way alone", MetaiMatchTwoWay},
    {"bit-parallel alone", MetaiMatchBitParallel},
    {"linear from the first retry", [](CHAR16 *S, CHAR16 *P) { return MetaiMatchSearch(S, P, 0); }},
};
const size_t MatchSearchCount = std::size(MatchSearches);

std::string MatchDisagreement(CHAR16 *String, CHAR16 *Pattern, BOOLEAN Expected) {
  std::string Why;
  for (const MatchSearch &Search : MatchSearches) {
    BOOLEAN Got = Search.Match(String, Pattern);
    // Values are compared exactly, not as truth values: a nonzero answer other than Expected
    // counts as a disagreement.
    if (Got != Expected) {
      Why += std::string(Why.empty() ? "" : ", ") + Search.Name + " says " + std::to_string(Got);
    }
  }
  // Two dissenters give, say, "reference says 1, quick search alone says 0, Two-Way alone says 0".
  // Agreement must stay empty, since Count takes any text as a mismatch.
  return Why.empty() ? Why : "reference says " + std::to_string(Expected) + ", " + Why;
}

void MatchDifferential::Check(CHAR16 *String, CHAR16 *Pattern, const std::string &Context) {
  Count(String, Pattern, MatchDisagreement(String, Pattern, ReferenceMetaiMatch(String, Pattern)),
        Context);
}

void MatchDifferential::Count(const CHAR16 *String, const CHAR16 *Pattern, const std::string &Why,
                              const std::string &Context) {
  Pairs_++;
  if (Why.empty()) {
    return;
  }
  // The increment comes first, so an eleventh mismatch is still counted but adds no text.
  if (++Mismatches_ <= 10) {
    First_ += "\n  '" + Printable(FromStr16(String)) + "' against '" +
              Printable(FromStr16(Pattern)) + "'" + (Context.empty() ? "" : ", " + Context) + ": " +
              Why;
  }
}

void MatchDifferential::Check(const std::u16string &String, const std::u16string &Pattern,
                              const std::string &Context) {
  // Named locals keep both buffers alive and writable through the call.
  auto S = Str16(String), P = Str16(Pattern);
  Check(S.data(), P.data(), Context);
}

std::string MatchDifferential::Report() const {
  // Exactly ten mismatches are all listed; from eleven on the heading says the list is cut.
  return std::to_string(Mismatches_) + " of " + std::to_string(Pairs_) +
         " pairs disagree with the reference" + (Mismatches_ > 10 ? ", the first ten:" : ":") +
         First_;
}

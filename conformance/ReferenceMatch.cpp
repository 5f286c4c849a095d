// SPDX-License-Identifier: BSD-2-Clause
#include "ReferenceMatch.h"

#include <cstddef>
#include <vector>

#include "CollationTables.h"

namespace {

// What a set is made of, read from its "[" up to its first "]", in the order the rules meet
// the parts: a range of folded bounds, a single folded member, or the malformed range
// ("-" right before "]" or the terminator) at which the search gives up.
struct SetPart {
  enum Kind { Range, Member, Malformed } Is;
  CHAR16 Low;
  CHAR16 High;  // for a member, equal to Low
};

struct ParsedSet {
  std::vector<SetPart> Parts;
  bool Closed = false;            // a "]" ends the set
  const CHAR16 *After = nullptr;  // the pattern after that "]"
};

// Reads the set whose members start at P, just after its "[".
ParsedSet ParseSet(const CHAR16 *P) {
  ParsedSet Set;
  CHAR16 Previous = 0;  // a "-" in first place ranges from code 0
  std::size_t I = 0;
  for (;;) {
    CHAR16 M = P[I];
    if (M == 0 || M == ']') {
      break;
    }
    if (M == '-') {
      CHAR16 High = P[I + 1];
      if (High == 0 || High == ']') {
        Set.Parts.push_back({SetPart::Malformed, 0, 0});
        I++;
        break;
      }
      Set.Parts.push_back({SetPart::Range, FoldUpper(Previous), FoldUpper(High)});
      // The high end counts as a member, is the next range's low end, and is read once more
      // as a member of its own: a "-" there opens a range from "-".
      Set.Parts.push_back({SetPart::Member, FoldUpper(High), FoldUpper(High)});
      Previous = High;
      I++;
      continue;
    }
    Set.Parts.push_back({SetPart::Member, FoldUpper(M), FoldUpper(M)});
    Previous = M;
    I++;
  }
  // The set ends at its first "]", whatever stood before it.
  while (P[I] != 0 && P[I] != ']') {
    I++;
  }
  Set.Closed = P[I] == ']';
  Set.After = Set.Closed ? P + I + 1 : nullptr;
  return Set;
}

// Whether the set at P matches Ch, which is not NUL; on a match, P moves past the "]". The
// parts are tried in order: the first that holds Ch matches, a malformed range reached
// before that fails. A set with no "]" never matches: the search would have to read past
// the terminator to find its end.
BOOLEAN ReferenceSet(const CHAR16 *&P, CHAR16 Ch) {
  ParsedSet Set = ParseSet(P);
  CHAR16 Folded = FoldUpper(Ch);
  for (const SetPart &Part : Set.Parts) {
    if (Part.Is == SetPart::Malformed) {
      return FALSE;
    }
    if (Part.Low <= Folded && Folded <= Part.High) {
      if (!Set.Closed) {
        return FALSE;
      }
      P = Set.After;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN ReferenceMetaiMatch(const CHAR16 *String, const CHAR16 *Pattern) {
  const CHAR16 *S = String;
  const CHAR16 *P = Pattern;
  for (;;) {
    CHAR16 C = *P++;
    if (C == 0) {
      return *S == 0;
    }
    if (C == '*') {
      if (*S == 0) {
        continue;
      }
      for (const CHAR16 *T = S; *T != 0; T++) {
        if (ReferenceMetaiMatch(T, P)) {
          return TRUE;
        }
      }
      while (*S != 0) {
        S++;
      }
      continue;
    }
    if (C == '?') {
      if (*S == 0) {
        return FALSE;
      }
      S++;
      continue;
    }
    if (C == '[') {
      if (*S == 0) {
        return FALSE;
      }
      if (!ReferenceSet(P, *S)) {
        return FALSE;
      }
      S++;
      continue;
    }
    if (FoldUpper(*S) != FoldUpper(C)) {
      return FALSE;
    }
    S++;
  }
}

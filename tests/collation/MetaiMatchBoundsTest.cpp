// SPDX-License-Identifier: BSD-2-Clause
// How much of String and Pattern each search reads on the shapes that are worst for it,
// counted unit by unit (this file is compiled with COLLATION_COUNT_READS). The bounds are
// those docs/matching.md states, with the constants written out here: a search that falls
// back to trying every place, a Two-Way shift that is too short, or a mask built more than
// once per unit reads many times more than they allow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"
#include "MetaiMatchSearch.h"
#include "ReferenceMatch.h"

namespace {

class MetaiMatchBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

// The linear searches read each unit of String at most four times (Two-Way: once to see
// that it is not the terminator, at most twice in comparisons, once more to check the
// segment where its needle occurs). Each pattern unit is read at most three times to take
// the pattern apart, up to ten times to factor a needle (two maximal-suffix passes of at most
// two steps per unit, two reads a step, and the periodicity check), and three more times for
// each distinct unit of String a segment's masks are built for (a set's members read up to
// twice to match, once more to skip them).
UINTN LinearBound(const std::u16string &String, const std::u16string &Pattern) {
  std::u16string Distinct;
  for (char16_t C : String) {
    if (Distinct.find(C) == std::u16string::npos) {
      Distinct += C;
    }
  }
  return 4 * String.size() + (13 + 3 * Distinct.size()) * Pattern.size();
}
// The quick search adds what it reads before it hands over: a first try of the segment, which
// reads a set's members up to twice each, and retries charged at most the budget in pattern
// units, which read them up to twice each too, and as many string units.
UINTN QuickBound(const std::u16string &Pattern) {
  return 3 * METAI_MATCH_RETRY_BUDGET + 2 * Pattern.size();
}

using Search = BOOLEAN (*)(CHAR16 *, CHAR16 *);

BOOLEAN ByMetaiMatch(CHAR16 *S, CHAR16 *P) {
  return MetaiMatchSearch(S, P, METAI_MATCH_RETRY_BUDGET);
}

// Runs Match on String and Pattern, checks its answer, and returns the units it read.
UINTN Reads(Search Match, const std::u16string &String, const std::u16string &Pattern) {
  auto S = Str16(String), P = Str16(Pattern);
  MetaiMatchReads = {};
  BOOLEAN Got = Match(S.data(), P.data());
  UINTN Read = MetaiMatchReads.String + MetaiMatchReads.Pattern;
  // The reference tries every place at the cost of the segment: on the longest pairs,
  // MetaiMatch, which the differential tests hold to it, answers in its place.
  BOOLEAN Expected = String.size() * Pattern.size() <= 1000000
                         ? ReferenceMetaiMatch(S.data(), P.data())
                         : MetaiMatch(nullptr, S.data(), P.data());
  EXPECT_EQ(Got, Expected) << "'" << Printable(String.substr(0, 20)) << "...' against '"
                           << Printable(Pattern.substr(0, 40)) << "...'";
  return Read;
}

std::u16string Repeat(const std::u16string &Part, size_t Times) {
  std::u16string Out;
  for (size_t I = 0; I < Times; I++) {
    Out += Part;
  }
  return Out;
}

// A pattern built around a middle segment of K constructs: Before, then the constructs of
// Cycle in turn K - 1 times, then Last and After.
struct Shape {
  const char *Name;
  std::u16string Before;
  std::vector<std::u16string> Cycle;
  std::u16string Last;
  std::u16string After;

  std::u16string Make(size_t K) const {
    std::u16string Out = Before;
    for (size_t I = 0; I + 1 < K; I++) {
      Out += Cycle[I % Cycle.size()];
    }
    return Out + Last + After;
  }
};

const std::u16string LongSet = u"[" + std::u16string(500, u'c') + u"a]";

// Middle segments with "?" or sets, whose literals, if any, occur everywhere in 'a' x n: a
// search by literal would check the segment at every place.
const Shape ClassShapes[] = {
    {"*a?a?...b*", u"*", {u"a", u"?"}, u"b", u"*"},
    {"*[a][a]...[b]*", u"*", {u"[a]"}, u"[b]", u"*"},
    {"*a?[a-c]...b*", u"*", {u"a", u"?", u"[a-c]"}, u"b", u"*"},
    {"*?...?[b]*", u"*", {u"?"}, u"[b]", u"*"},
    {"*[cc...ca][cc...ca]...[b]*", u"*", {LongSet}, u"[b]", u"*"},
    {"*[a-]?...b*a", u"*", {u"[a-]", u"?"}, u"b", u"*a"},
};

// The same shapes over a unit above 0xFF, which has no case and no place in the table.
const Shape HighClassShapes[] = {
    {"*\u03B1?...\u03B2*", u"*", {u"\u03B1", u"?"}, u"\u03B2", u"*"},
    {"*[\u03B1-\u03C9]...[b]*", u"*", {u"[\u03B1-\u03C9]"}, u"[b]", u"*"},
    {"*[a---...b]...*", u"*", {u"[a" + std::u16string(1000, u'-') + u"b]"}, u"?", u"*"},
};

// Literal middles, for the Two-Way search: needles whose every shift looks promising in
// 'a' x n or in 'ab' x n, with the shifts of both kinds and periodic needles.
const Shape LiteralShapes[] = {
    {"*a...ab*", u"*", {u"a"}, u"b", u"*"},
    {"*ba...a*", u"*b", {u"a"}, u"", u"*"},
    {"*abab...abb*", u"*", {u"a", u"b"}, u"b", u"*"},
    {"*aab...aabb*", u"*", {u"a", u"a", u"b"}, u"b", u"*"},
    {"*bab...ab*b", u"*b", {u"a", u"b"}, u"", u"*b"},
    {"*aa...aba...a*", u"*", {u"a", u"a", u"a", u"a", u"a", u"a", u"a", u"b"}, u"a", u"*"},
};

const size_t StringLengths[] = {1000, 20000};
const size_t Constructs[] = {8, 32, 64};

void ExpectLinear(Search Match, const char *Name, const Shape &S, const std::u16string &Unit) {
  for (size_t K : Constructs) {
    for (size_t N : StringLengths) {
      std::u16string String = Repeat(Unit, N / Unit.size());
      std::u16string Pattern = S.Make(K);
      UINTN Bound =
          LinearBound(String, Pattern) + (Match == ByMetaiMatch ? QuickBound(Pattern) : 0);
      EXPECT_LE(Reads(Match, String, Pattern), Bound)
          << Name << " on '" << Printable(Unit) << "' x " << N / Unit.size() << " against "
          << S.Name << " of " << K << " constructs, " << Pattern.size() << " units";
    }
  }
}

TEST_F(MetaiMatchBoundsTest, BitParallelSegmentsReadLinearly) {
  for (const Shape &S : ClassShapes) {
    ExpectLinear(MetaiMatchBitParallel, "bit-parallel", S, u"a");
    ExpectLinear(ByMetaiMatch, "MetaiMatch", S, u"a");
  }
  for (const Shape &S : HighClassShapes) {
    ExpectLinear(MetaiMatchBitParallel, "bit-parallel", S, u"\u03B1");
    ExpectLinear(ByMetaiMatch, "MetaiMatch", S, u"\u03B1");
  }
}

TEST_F(MetaiMatchBoundsTest, TwoWaySegmentsReadLinearly) {
  for (const Shape &S : LiteralShapes) {
    for (const std::u16string Unit : {u"a", u"ab", u"aab"}) {
      ExpectLinear(MetaiMatchTwoWay, "Two-Way", S, Unit);
      ExpectLinear(ByMetaiMatch, "MetaiMatch", S, Unit);
    }
  }
}

// A segment found after k units costs the same whatever follows it: neither the hand-over
// to the linear search nor a pattern ending in a star measures the rest of String.
TEST_F(MetaiMatchBoundsTest, AMatchFoundEarlyReadsNothingAfterIt) {
  const std::u16string Patterns[] = {u"*aaaab*", u"*a?aab*", u"*[a]aaab*", u"a*aaaab*?c*",
                                     u"*aaaab*c*"};
  const Search Searches[] = {ByMetaiMatch, MetaiMatchQuick, MetaiMatchTwoWay,
                             MetaiMatchBitParallel};
  for (const auto &Pattern : Patterns) {
    for (Search Match : Searches) {
      std::u16string String = std::u16string(200, u'a') + u"bc";
      UINTN Short = Reads(Match, String + std::u16string(100, u'c'), Pattern);
      UINTN Long = Reads(Match, String + std::u16string(100000, u'c'), Pattern);
      EXPECT_EQ(Short, Long) << "'a' x 200 + 'bc' + 'c' x N against '" << Printable(Pattern) << "'";
      EXPECT_LE(Short, LinearBound(String, Pattern) + QuickBound(Pattern)) << Printable(Pattern);
    }
  }
}

// The tail goes at String's end, read once: a tail that fails there costs no second try.
TEST_F(MetaiMatchBoundsTest, TheTailIsPlacedOnce) {
  const std::u16string Tails[] = {u"b", u"ab", u"?b", u"[b]a?"};
  for (const auto &Tail : Tails) {
    for (const std::u16string Middle : {u"*", u"*a?b*", u"*aab*"}) {
      std::u16string Pattern = Middle + Tail;
      std::u16string String = std::u16string(20000, u'a') + u"aab" + std::u16string(20000, u'a');
      EXPECT_LE(Reads(ByMetaiMatch, String, Pattern),
                LinearBound(String, Pattern) + QuickBound(Pattern))
          << Printable(Pattern);
    }
  }
}

}  // namespace

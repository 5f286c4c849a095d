// SPDX-License-Identifier: BSD-2-Clause
// The searches behind MetaiMatch, each of which a host test can also run on its own: the
// quick search, the linear search with the Two-Way search for every segment between stars,
// and the linear search with the bit-parallel search for every segment short enough for it.
// docs/matching.md describes them and their bounds. Only MetaiMatch.cpp and the host tests
// include this header; the driver's callers see Collation.h.
#ifndef METAI_MATCH_SEARCH_H
#define METAI_MATCH_SEARCH_H

#include "MetaiMatchBitParallel.h"
#include "MetaiMatchTwoWay.h"

// How many pattern units the quick search's retries may read before the linear search takes
// over. Each retry of a segment of c pattern units is charged c + 1, so a name of 255 units,
// the longest a FAT long name holds, tried at every place against a segment of up to three
// units stays within it: everyday names never pay for the linear search's setting up, and no
// string pays the quick search's retries beyond this constant.
constexpr INTN METAI_MATCH_RETRY_BUDGET = 1024;

// Which search finds the segments between stars. MetaiMatch goes by the segment's shape.
enum METAI_MATCH_ROUTE {
  ROUTE_BY_SHAPE,      // bit-parallel for a segment of at most 64 constructs with "?" or a
                       // set, Two-Way for the others
  ROUTE_TWO_WAY,       // Two-Way for every segment
  ROUTE_BIT_PARALLEL,  // bit-parallel for every segment of at most 64 constructs
};

// Steps from Q, in a pattern, over its constructs up to the next star or the terminator, and
// returns where it stopped, adding one to *Units for each construct passed. Returns null for
// a set left open: every path of the recursive search meets the constructs in pattern order,
// so a path that reaches such a set can only go on through it, and it never matches.
static inline CHAR16 *ScanToStar(CHAR16 *Q, UINTN *Units) {
  for (CHAR16 C; (C = PatternUnit(Q)) != 0 && C != '*'; Q++, ++*Units) {
    if (C == '[') {
      for (CHAR16 M; (M = PatternUnit(++Q)) != ']';) {
        if (M == 0) {
          return nullptr;
        }
      }
    }
  }
  return Q;
}

// Finds the left-most place from *String on where the segment at *Pattern, which ends at a
// star, matches. Left-most is enough: a segment between stars has a fixed length, so a later
// place leaves the rest of the pattern less room, never more. On success *String moves past
// the place found; either way *Pattern moves to the star.
template <int Route>
static inline BOOLEAN FindSegment(CHAR16 **Pattern, CHAR16 **String, SEEN_STRING *Seen) {
  SEGMENT Segment;
  DescribeSegment(*Pattern, &Segment);
  *Pattern = Segment.End;
  if (Segment.Length <= METAI_MATCH_WORD_BITS &&
      (Route == ROUTE_BIT_PARALLEL || (Route == ROUTE_BY_SHAPE && !Segment.Literal))) {
    return FindByBitParallel(&Segment, String, Seen);
  }
  return FindByTwoWay(&Segment, String, Seen);
}

// Whether the tail, the TailUnits constructs after a pattern's last star, matches the end of
// String, whose units before Known are not NUL.
static inline BOOLEAN MatchTail(CHAR16 *Tail, UINTN TailUnits, CHAR16 *String, CHAR16 *Known) {
  CHAR16 *End = Known;
  while (StringUnit(End) != 0) {
    End++;
  }
  return (UINTN)(End - String) >= TailUnits && MatchSegmentAt(Tail, End - TailUnits, nullptr);
}

// Whether String matches a star followed by Pattern. Every construct but "*" takes exactly
// one unit: the segments between the stars go, left-most first, from String's start on, and
// the tail, the part after the last star, at String's end. A pattern ending in a star never
// needs that end, so String is read only as far as its last segment.
template <int Route>
static BOOLEAN MatchAfterStar(CHAR16 *Pattern, CHAR16 *String) {
  CHAR16 *LastStar = Pattern;  // as if before Pattern when there is no star
  CHAR16 *Tail = Pattern;
  UINTN TailUnits;
  for (;;) {
    TailUnits = 0;
    CHAR16 *End = ScanToStar(Tail, &TailUnits);
    if (End == nullptr) {
      return FALSE;
    }
    if (PatternUnit(End) == 0) {
      break;
    }
    LastStar = End;
    Tail = End + 1;
  }
  SEEN_STRING Seen = {String};
  for (CHAR16 *P = Pattern; P != LastStar;) {
    if (PatternUnit(P) == '*') {
      P++;
    } else if (!FindSegment<Route>(&P, &String, &Seen)) {
      return FALSE;
    }
  }
  return TailUnits == 0 || MatchTail(Tail, TailUnits, String, Seen.Known);
}

// The first place from S on where the pattern after a star can start to match: a literal
// there must match the unit it faces, so places where it cannot are skipped. Returns the
// terminator when none is left.
static inline CHAR16 *NextStart(CHAR16 *S, CHAR16 Next) {
  if (Next != '?' && Next != '[') {
    CHAR16 Folded = FoldUpper(Next);
    for (CHAR16 C; (C = StringUnit(S)) != 0 && FoldUpper(C) != Folded;) {
      S++;
    }
  }
  return S;
}

// The quick search: constructs are matched in turn, and a failure in a segment between two
// stars moves the latest star's run on by one unit and tries the segment again, which is
// exact, since a segment needs only its left-most place (see FindSegment). Before the first
// star nothing is retried; at the last star the linear search places the tail; only the
// retries can cost more than a pass. Each is charged what a try of the segment can read, and
// once the charges would pass Budget the linear search takes the segment over from the place
// reached: every place before it has been tried or skipped as impossible. A negative Budget
// hands over at the first star, so that the linear search finds every segment.
template <int Route>
static inline BOOLEAN QuickSearch(CHAR16 *String, CHAR16 *Pattern, INTN Budget) {
  CHAR16 *S = String;
  CHAR16 *P = Pattern;
  CHAR16 *Segment = nullptr;  // just after the latest star
  CHAR16 *Start = nullptr;    // where the segment is being tried
  INTN Cost = 0;              // the most pattern units a try of the segment reads, plus one
  for (;;) {
    CHAR16 C = PatternUnit(P);
    if (C == '*') {
      while (PatternUnit(++P) == '*') {
      }
      UINTN Units = 0;
      CHAR16 *End = ScanToStar(P, &Units);
      if (End == nullptr) {
        return FALSE;
      }
      if (PatternUnit(End) == 0) {
        // Only a tail is left: the most common pattern ("*.txt") is placed at once.
        return Units == 0 || MatchTail(P, Units, S, S);
      }
      if (Budget < 0) {
        return MatchAfterStar<Route>(P, S);
      }
      Segment = P;
      Cost = End - P + 1;
      Start = S;
    } else {
      if (C == 0) {
        return StringUnit(S) == 0;  // no star met: nothing to retry
      }
      CHAR16 Ch = StringUnit(S);
      if (Ch == 0) {
        // Every construct but "*" takes one unit, and none is left: a longer run for the
        // latest star leaves even fewer.
        return FALSE;
      }
      // Literals, the common case, are compared here rather than through MatchConstruct.
      CHAR16 *Next = C == '['                                    ? MatchSet(P + 1, Ch)
                     : C == '?' || FoldUpper(C) == FoldUpper(Ch) ? P + 1
                                                                 : nullptr;
      if (Next != nullptr) {
        P = Next;
        S++;
        continue;
      }
      if (Segment == nullptr) {
        return FALSE;
      }
      if (Budget < Cost) {
        return MatchAfterStar<Route>(Segment, Start);
      }
      Budget -= Cost;
      Start++;
      P = Segment;
    }
    S = Start = NextStart(Start, PatternUnit(Segment));
  }
}

// MetaiMatch's own search, and with Budget in place of METAI_MATCH_RETRY_BUDGET: 0 hands a
// segment to the linear search at its first retry. A retry is charged only while the budget
// covers it, so every INTN is a valid Budget, and every Budget gives the same answer.
static inline BOOLEAN MetaiMatchSearch(CHAR16 *String, CHAR16 *Pattern, INTN Budget) {
  return QuickSearch<ROUTE_BY_SHAPE>(String, Pattern, Budget);
}

// Each search alone, for the tests.
static inline BOOLEAN MetaiMatchQuick(CHAR16 *String, CHAR16 *Pattern) {
  return QuickSearch<ROUTE_BY_SHAPE>(String, Pattern, (INTN)((~(UINTN)0) >> 1));
}
static inline BOOLEAN MetaiMatchTwoWay(CHAR16 *String, CHAR16 *Pattern) {
  return QuickSearch<ROUTE_TWO_WAY>(String, Pattern, -1);
}
static inline BOOLEAN MetaiMatchBitParallel(CHAR16 *String, CHAR16 *Pattern) {
  return QuickSearch<ROUTE_BIT_PARALLEL>(String, Pattern, -1);
}

#endif

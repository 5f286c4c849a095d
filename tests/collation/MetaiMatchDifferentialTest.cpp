// SPDX-License-Identifier: BSD-2-Clause
// Every search of the matcher against the defining recursive search (ReferenceMatch.h),
// exhaustively over short strings and patterns, then on large random samples.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"
#include "MatchDifferential.h"
#include "MetaiMatchSearch.h"
#include "ReferenceMatch.h"

namespace {

class MetaiMatchDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

// Every sequence over Alphabet of length 0..MaxLength, each NUL-terminated.
std::vector<std::vector<CHAR16>> AllSequences(const std::vector<CHAR16> &Alphabet,
                                              size_t MaxLength) {
  std::vector<std::vector<CHAR16>> All = {{}};
  size_t Begin = 0;
  for (size_t Length = 1; Length <= MaxLength; Length++) {
    size_t End = All.size();
    for (size_t I = Begin; I < End; I++) {
      for (CHAR16 C : Alphabet) {
        auto Next = All[I];
        Next.push_back(C);
        All.push_back(Next);
      }
    }
    Begin = End;
  }
  for (auto &S : All) {
    S.push_back(0);
  }
  return All;
}

// A fixed seed, so that a failure replays by itself; MATCH_SEED=N replays seed N, and
// MATCH_SEED=random draws a fresh one (the failure message names it).
bool SeedFromEnvironment(unsigned &Seed) {
  Seed = 20261222;
  const char *Env = std::getenv("MATCH_SEED");
  if (Env == nullptr) {
    return true;
  }
  if (std::string(Env) == "random") {
    Seed = std::random_device{}();
    return true;
  }
  char *End;
  errno = 0;
  unsigned long Value = std::strtoul(Env, &End, 0);
  if (*Env == 0 || *End != 0 || errno != 0 || Value > UINT_MAX) {
    ADD_FAILURE() << "MATCH_SEED must be a number or 'random', not '" << Env << "'";
    return false;
  }
  Seed = static_cast<unsigned>(Value);
  return true;
}

std::u16string Units(const std::vector<CHAR16> &S) {
  return FromStr16(S.data());
}

// Shape with every 'N' replaced by Part.
std::u16string Fill(const std::u16string &Shape, const std::u16string &Part) {
  std::u16string Out;
  for (char16_t C : Shape) {
    if (C == u'N') {
      Out += Part;
    } else {
      Out += C;
    }
  }
  return Out;
}

TEST_F(MetaiMatchDifferentialTest, ExhaustiveOverTheSpecialCharacters) {
  const std::vector<CHAR16> Alphabet = {'*', '?', '[', ']', '-', 'a', 'A', 0x3B1};
  auto Patterns = AllSequences(Alphabet, 5);
  auto Strings = AllSequences(Alphabet, 4);
  MatchDifferential D;
  for (auto &P : Patterns) {
    for (auto &S : Strings) {
      D.Check(S.data(), P.data());
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

TEST_F(MetaiMatchDifferentialTest, RandomSample) {
  unsigned Seed;
  ASSERT_TRUE(SeedFromEnvironment(Seed));
  SCOPED_TRACE("MATCH_SEED=" + std::to_string(Seed));
  std::mt19937 Rng(Seed);
  const std::vector<CHAR16> PatternUnits = {'*',  '?',  '[',  ']',  '-',   '!',   '^',   '\\',
                                            'a',  'B',  'z',  'A',  'b',   'Z',   0xE9,  0xC9,
                                            0xD7, 0xDF, 0xF7, 0xFF, 0x178, 0x3B1, 0xFFFF};
  // Strings lean on the letters, so that patterns get far enough to exercise the search.
  const std::vector<CHAR16> StringUnits = {'a',  'A',  'b',  'B',  'z',  'Z',  '-',  ']',   '!',
                                           '\\', 0xE9, 0xC9, 0xD7, 0xDF, 0xF7, 0xFF, 0x178, 0xFFFF};
  const size_t Pairs = 1000000;
  MatchDifferential D;
  std::vector<CHAR16> P, S;
  for (size_t Round = 0; Round < Pairs; Round++) {
    P.clear();
    S.clear();
    size_t PatternLength = Rng() % 13;
    size_t Stars = 0;
    while (P.size() < PatternLength) {
      CHAR16 C = PatternUnits[Rng() % PatternUnits.size()];
      // At most four stars keep the reference's search short.
      if (C == '*' && ++Stars > 4) {
        continue;
      }
      P.push_back(C);
    }
    if (Round % 2 == 0) {
      size_t StringLength = Rng() % 13;
      while (S.size() < StringLength) {
        S.push_back(StringUnits[Rng() % StringUnits.size()]);
      }
    } else {
      // A string shaped after the pattern, so that many pairs match or nearly match.
      for (CHAR16 C : P) {
        if (C == '*') {
          for (size_t Run = Rng() % 4; Run > 0; Run--) {
            S.push_back(StringUnits[Rng() % StringUnits.size()]);
          }
        } else if (Rng() % 4 == 0) {
          S.push_back(StringUnits[Rng() % StringUnits.size()]);
        } else {
          S.push_back(C == '?' || C == '[' ? StringUnits[Rng() % StringUnits.size()] : C);
        }
      }
    }
    P.push_back(0);
    S.push_back(0);
    D.Check(S.data(), P.data());
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// Every short literal over two letters and a case variant, between stars and on both sides
// of a "?", against every short string: the search for a segment's longest literal run over
// periodic and aperiodic runs, its folding, and segments that follow each other.
TEST_F(MetaiMatchDifferentialTest, EveryShortLiteralBetweenStars) {
  auto Needles = AllSequences({'a', 'A', 'b'}, 5);
  auto Strings = AllSequences({'a', 'b', 'B'}, 7);
  const std::u16string Shapes[] = {u"*N*", u"*N*N*", u"*N?N*", u"?*N*[b]"};
  MatchDifferential D;
  for (const auto &Needle : Needles) {
    std::u16string N = Units(Needle);
    for (const auto &Shape : Shapes) {
      auto P = Str16(Fill(Shape, N));
      for (auto &S : Strings) {
        D.Check(S.data(), P.data());
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// Every literal needle of up to 9 units over {a, b} between two stars, against every string
// of up to 13 units over the same two: each shift and each remembered prefix of the Two-Way
// search, and the bit-parallel search on literal segments, meet every overlap these allow.
// The answer is whether the needle occurs in the string.
TEST_F(MetaiMatchDifferentialTest, EveryLiteralNeedleOverTwoLetters) {
  auto Needles = AllSequences({'a', 'b'}, 9);
  auto Strings = AllSequences({'a', 'b'}, 13);
  std::vector<std::u16string> Texts;
  for (const auto &S : Strings) {
    Texts.push_back(Units(S));
  }
  MatchDifferential D;
  for (const auto &Needle : Needles) {
    std::u16string N = Units(Needle);
    auto P = Str16(u"*" + N + u"*");
    for (size_t I = 0; I < Strings.size(); I++) {
      BOOLEAN Expected = Texts[I].find(N) != std::u16string::npos;
      D.Count(Strings[I].data(), P.data(),
              MatchDisagreement(Strings[I].data(), P.data(), Expected));
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// Middle segments of 62 to 66 constructs: one machine word holds up to 64, and the longer
// ones go to the Two-Way search. Strings hold the segment at the start, in the middle or at
// the end, whole or with its last or first construct's unit changed.
TEST_F(MetaiMatchDifferentialTest, SegmentsAroundTheWordLength) {
  // Constructs taken in turn, each with a unit it matches.
  struct Construct {
    std::u16string Pattern;
    char16_t Unit;
  };
  const std::vector<Construct> Cycles[] = {
      {{u"a", u'a'}, {u"?", u'b'}},
      {{u"?", u'a'}, {u"b", u'b'}},
      {{u"[ab]", u'b'}, {u"a", u'a'}},
      {{u"a", u'a'}, {u"[b-c]", u'c'}, {u"?", u'a'}},
  };
  MatchDifferential D;
  for (const auto &Cycle : Cycles) {
    for (size_t K = 62; K <= 66; K++) {
      std::u16string Segment, Match;
      for (size_t I = 0; I < K; I++) {
        Segment += Cycle[I % Cycle.size()].Pattern;
        Match += Cycle[I % Cycle.size()].Unit;
      }
      for (const std::u16string Shape : {u"*N*", u"*N*a", u"b*N*N*"}) {
        std::u16string Pattern = Fill(Shape, Segment);
        for (size_t Change : {size_t{0}, size_t{1}, K}) {
          std::u16string Found = Match;
          if (Change != 0) {
            Found[Change - 1] = u'd';
          }
          for (const std::u16string Around : {u"", u"ba", u"bbbbbbbbbbbbbbbbbbbbbbbbb"}) {
            std::u16string Once = Around, Twice = Around;
            Once.append(Found).append(Around).append(u"a");
            Twice.append(Found).append(Found).append(Around);
            D.Check(Once, Pattern);
            D.Check(Twice, Pattern);
          }
        }
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// Random patterns built the way the matcher takes them apart: a head, segments between
// stars, a tail, where runs of literals are long and often periodic, segments hold "?" and
// sets, and now and then an unclosed set is dropped in anywhere, even inside a set.
TEST_F(MetaiMatchDifferentialTest, RandomSegmentedPatterns) {
  unsigned Seed;
  ASSERT_TRUE(SeedFromEnvironment(Seed));
  SCOPED_TRACE("MATCH_SEED=" + std::to_string(Seed));
  std::mt19937 Rng(Seed);
  auto Pick = [&](size_t N) { return static_cast<size_t>(Rng() % N); };
  const std::u16string Letters = u"aAbB";
  const std::u16string Sets[] = {u"[a-b]", u"[b]",    u"[z-a]", u"[-a]",
                                 u"[a-]",  u"[]",     u"[ab-]", u"[A]",
                                 u"[*]",   u"[a--z]", u"[?b]",  u"[\u00E0-\u00FF]"};
  const std::u16string Unclosed[] = {u"[", u"[a", u"[a-", u"[-", u"[b*"};
  // A run of literals: a short random block, repeated, so that runs are often periodic.
  auto Literals = [&](size_t Length) {
    std::u16string Block, Run;
    for (size_t I = 1 + Pick(4); I > 0; I--) {
      Block += Letters[Pick(Letters.size())];
    }
    while (Run.size() < Length) {
      Run += Rng() % 8 == 0 ? Letters[Pick(Letters.size())] : Block[Run.size() % Block.size()];
    }
    return Run;
  };
  auto Part = [&](size_t MaxLength) {
    std::u16string Out;
    size_t Length = Pick(MaxLength + 1);
    while (Out.size() < Length) {
      switch (Pick(6)) {
        case 0:
          Out += u'?';
          break;
        case 1:
          Out += Sets[Pick(std::size(Sets))];
          break;
        default:
          Out += Literals(1 + Pick(MaxLength));
      }
    }
    return Out;
  };
  const size_t Pairs = 120000;
  MatchDifferential D;
  for (size_t Round = 0; Round < Pairs; Round++) {
    // Long parts with few stars, short parts with more: the reference tries every split.
    bool Long = Round % 4 == 0;
    size_t Stars = Long ? Pick(3) : Pick(5);
    std::u16string Pattern = Part(Long ? 24 : 4);
    for (size_t I = 0; I < Stars; I++) {
      Pattern += Rng() % 4 == 0 ? u"**" : u"*";
      Pattern += Part(Long ? 24 : 6);
    }
    if (Rng() % 8 == 0) {
      Pattern.insert(Pick(Pattern.size() + 1), Unclosed[Pick(std::size(Unclosed))]);
    }
    std::u16string String;
    if (Round % 3 == 0) {
      for (size_t I = Pick(Long ? 120 : 24); I > 0; I--) {
        String += Letters[Pick(Letters.size())];
      }
    } else {
      // Shaped after the pattern, so that many pairs match or nearly match.
      for (size_t I = 0; I < Pattern.size(); I++) {
        char16_t C = Pattern[I];
        if (C == u'*') {
          String += Literals(Pick(Long ? 40 : 4));
        } else if (C == u'[') {
          size_t Close = Pattern.find(u']', I + 1);
          String += Close == std::u16string::npos ? u'a' : Pattern[I + 1 + Pick(Close - I)];
          I = Close == std::u16string::npos ? Pattern.size() : Close;
        } else if (C == u'?' || Rng() % 16 == 0) {
          String += Letters[Pick(Letters.size())];
        } else {
          String += C;
        }
      }
    }
    D.Check(String, Pattern);
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// Long literals made of a repeated block, in texts of the same block: the Two-Way search
// keeps what it knows of a periodic run across shifts, which only long runs exercise.
TEST_F(MetaiMatchDifferentialTest, LongPeriodicLiterals) {
  const std::u16string Blocks[] = {u"a", u"ab", u"aab", u"abaab", u"aAb", u"ba"};
  const std::u16string Ends[] = {u"", u"b", u"a", u"B"};
  MatchDifferential D;
  for (const auto &Block : Blocks) {
    for (size_t Repeats : {1, 7, 40}) {
      for (const auto &End : Ends) {
        std::u16string Needle;
        for (size_t I = 0; I < Repeats; I++) {
          Needle += Block;
        }
        Needle += End;
        std::u16string Text;
        for (size_t I = 0; I < 3 * Repeats + 5; I++) {
          Text += Block;
        }
        const std::u16string Patterns[] = {Fill(u"*N*", Needle), Fill(u"*N", Needle),
                                           Fill(u"N*", Needle), Fill(u"*N*N*", Needle)};
        for (size_t At : {size_t{0}, size_t{1}, Text.size() / 2, Text.size()}) {
          // A copy of the needle, whole or with one unit changed: in its middle, one period
          // before its end, or at its end, where the known part of a periodic run stops.
          for (size_t Flip : {size_t{0}, Needle.size() / 2 + 1, Needle.size() - Block.size() + 1,
                              Needle.size()}) {
            std::u16string String = Text;
            String.insert(At, Needle);
            if (Flip != 0) {
              String[At + Flip - 1] ^= 3;  // 'a' <-> 'b'
            }
            for (const auto &Pattern : Patterns) {
              D.Check(String, Pattern);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// A set between stars against every pair of units, the first Latin-1 unit or not: the
// search remembers the set's answer for each Latin-1 unit it has faced, and must keep the
// answers of different units apart.
TEST_F(MetaiMatchDifferentialTest, SetBetweenStarsAgainstEveryPairOfUnits) {
  const std::u16string Sets[] = {u"[a-p]", u"[A-Z]", u"[z-a]", u"[\u00E0-\u00FE]",
                                 u"[-0]",  u"[a-]",  u"[!#%]", u"[\u0100-\u03C9]"};
  const std::u16string Shapes[] = {u"*N*", u"*N?N*", u"*bN*", u"*N*N*"};
  std::vector<CHAR16> Units;
  for (CHAR16 U = 1; U <= 0xFF; U++) {
    Units.push_back(U);
  }
  Units.insert(Units.end(), {0x100, 0x178, 0x3B1, 0x3C9, 0xFFFF});
  MatchDifferential D;
  for (const auto &Set : Sets) {
    for (const auto &Shape : Shapes) {
      auto P = Str16(Fill(Shape, Set));
      for (CHAR16 First : Units) {
        for (CHAR16 Second : Units) {
          CHAR16 S[] = {First, Second, 'b', First, 0};
          D.Check(S, P.data());
        }
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// The quick search hands a segment to the linear search once its retries have read the
// budget, and the linear search must go on from the very place reached: a place skipped
// there loses a match, and a head or tail handled twice or not at all gives a wrong answer.
// Every budget from none to one the quick search never exhausts, on strings where the
// segment's left-most place comes early, late or never, and with parts after it.
TEST_F(MetaiMatchDifferentialTest, EveryRetryBudgetAcrossTheHandOver) {
  const std::u16string Segments[] = {u"ab", u"a?b", u"[b]a", u"aab", u"?[a-b]b"};
  const std::u16string Shapes[] = {u"*N*", u"?*N*b", u"*N*N", u"a*N?*", u"*N*[ab]*a", u"*N*N*"};
  MatchDifferential D;
  for (const auto &Segment : Segments) {
    for (const auto &Shape : Shapes) {
      std::u16string Pattern = Fill(Shape, Segment);
      auto P = Str16(Pattern);
      for (size_t Before = 0; Before <= 10; Before++) {
        for (const std::u16string End : {u"", u"b", u"ab", u"aabab", u"abba"}) {
          std::u16string String(Before, u'a');
          String += End;
          auto S = Str16(String);
          BOOLEAN Expected = ReferenceMetaiMatch(S.data(), P.data());
          INTN Most = static_cast<INTN>((String.size() + 2) * (Pattern.size() + 2));
          // Every budget across the hand-over, and the two ends of the range, where charging a
          // retry must not overflow.
          std::vector<INTN> Budgets = {std::numeric_limits<INTN>::min(),
                                       std::numeric_limits<INTN>::max()};
          for (INTN Budget = -1; Budget <= Most; Budget++) {
            Budgets.push_back(Budget);
          }
          for (INTN Budget : Budgets) {
            BOOLEAN Got = MetaiMatchSearch(S.data(), P.data(), Budget);
            D.Count(S.data(), P.data(),
                    Got == Expected ? "" : "matcher says " + std::to_string(Got),
                    "budget " + std::to_string(Budget));
          }
        }
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

// MetaiMatch's own budget, just under and just over: a segment of c pattern units that first
// matches after k places has cost k * (c + 1) in retries, so the place where it is found walks
// across the hand-over, with the match itself, a near miss, or nothing there.
TEST_F(MetaiMatchDifferentialTest, MetaiMatchAcrossItsOwnBudget) {
  const std::u16string Segments[] = {u"ab", u"?b", u"[b]", u"a[!b]?b"};
  MatchDifferential D;
  for (const auto &Segment : Segments) {
    // What the segment matches: a set by its first member, "?" by a "b".
    std::u16string Found;
    for (size_t I = 0; I < Segment.size(); I++) {
      if (Segment[I] == u'[') {
        Found += Segment[I + 1];
        I = Segment.find(u']', I);
      } else {
        Found += Segment[I] == u'?' ? u'b' : Segment[I];
      }
    }
    INTN Retries = METAI_MATCH_RETRY_BUDGET / static_cast<INTN>(Segment.size() + 1);
    for (const std::u16string Shape : {u"*N*", u"*N*a", u"?*N*[a]"}) {
      std::u16string Pattern = Fill(Shape, Segment);
      auto P = Str16(Pattern);
      for (INTN Places = Retries - 3; Places <= Retries + 3; Places++) {
        for (const std::u16string &Then :
             {Found, Found.substr(0, Found.size() - 1), std::u16string()}) {
          std::u16string String(static_cast<size_t>(Places), u'a');
          String += Then;
          String += u"aa";
          auto S = Str16(String);
          D.Check(S.data(), P.data(), std::to_string(Places) + " places before");
        }
      }
    }
  }
  EXPECT_EQ(D.Mismatches(), 0u) << D.Report();
}

}  // namespace

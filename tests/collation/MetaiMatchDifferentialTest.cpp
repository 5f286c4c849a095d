// SPDX-License-Identifier: BSD-2-Clause
// The matcher against the defining recursive search (tests/reference), exhaustively over
// short strings and patterns, then on a large random sample.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>

#include "Collation.h"
#include "CollationCases.h"
#include "HostTables.h"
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

TEST_F(MetaiMatchDifferentialTest, ExhaustiveOverTheSpecialCharacters) {
  const std::vector<CHAR16> Alphabet = {'*', '?', '[', ']', '-', 'a', 'A', 0x3B1};
  auto Patterns = AllSequences(Alphabet, 5);
  auto Strings = AllSequences(Alphabet, 4);
  size_t Mismatches = 0;
  for (auto &P : Patterns) {
    for (auto &S : Strings) {
      BOOLEAN Got = MetaiMatch(nullptr, S.data(), P.data());
      if (Got != ReferenceMetaiMatch(S.data(), P.data()) && ++Mismatches <= 10) {
        ADD_FAILURE() << "'" << Printable(Units(S)) << "' against '" << Printable(Units(P))
                      << "': matcher says " << int(Got);
      }
    }
  }
  EXPECT_EQ(Mismatches, 0u) << "of " << Patterns.size() * Strings.size() << " pairs";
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
  size_t Mismatches = 0;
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
    BOOLEAN Got = MetaiMatch(nullptr, S.data(), P.data());
    if (Got != ReferenceMetaiMatch(S.data(), P.data()) && ++Mismatches <= 10) {
      ADD_FAILURE() << "'" << Printable(Units(S)) << "' against '" << Printable(Units(P))
                    << "': matcher says " << int(Got);
    }
  }
  EXPECT_EQ(Mismatches, 0u) << "of " << Pairs << " pairs";
}

}  // namespace

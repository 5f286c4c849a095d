// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <pthread.h>

#include "Collation.h"
#include "CollationCases.h"
#include "GuardedBuffer.h"
#include "HostTables.h"
#include "MatchDifferential.h"
#include "ReferenceMatch.h"

namespace {

class MetaiMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHostCollationTables(); }
};

TEST_F(MetaiMatchTest, KnownAnswers) {
  for (const MatchCase &C : MatchCases) {
    auto S = Str16(C.String), P = Str16(C.Pattern);
    EXPECT_EQ(MetaiMatch(nullptr, S.data(), P.data()), C.Expected ? TRUE : FALSE)
        << "'" << Printable(C.String) << "' against '" << Printable(C.Pattern) << "'";
    EXPECT_EQ(ReferenceMetaiMatch(S.data(), P.data()), C.Expected ? TRUE : FALSE)
        << "reference: '" << Printable(C.String) << "' against '" << Printable(C.Pattern) << "'";
    for (size_t I = 0; I < MatchSearchCount; I++) {
      EXPECT_EQ(MatchSearches[I].Match(S.data(), P.data()), C.Expected ? TRUE : FALSE)
          << MatchSearches[I].Name << ": '" << Printable(C.String) << "' against '"
          << Printable(C.Pattern) << "'";
    }
  }
}

// Every search (MatchSearches) on String and Pattern, each copied next to a guard page on
// the side Where, against the reference's answer.
void ExpectEverySearchInside(const std::u16string &String, const std::u16string &Pattern,
                             Guard Where) {
  auto P = Str16(Pattern), S = Str16(String);
  BOOLEAN Expected = ReferenceMetaiMatch(S.data(), P.data());
  GuardedBuffer<CHAR16> GP(P.data(), P.size(), Where), GS(S.data(), S.size(), Where);
  for (size_t I = 0; I < MatchSearchCount; I++) {
    EXPECT_EQ(MatchSearches[I].Match(GS.data(), GP.data()), Expected)
        << "'" << Printable(String) << "' against '" << Printable(Pattern) << "', "
        << MatchSearches[I].Name << ", guard " << (Where == Guard::After ? "after" : "before");
  }
}

// String and pattern end right before an inaccessible page, so reading one unit past either
// terminator faults. Patterns that end inside a set or a range are the ones at risk.
TEST_F(MetaiMatchTest, NeverReadsPastEitherTerminator) {
  const std::u16string Patterns[] = {u"[", u"[a", u"[a-", u"*[a",  u"[-",   u"[a-b",
                                     u"*", u"?",  u"a*",  u"[ab-", u"[a--", u"*[a-z"};
  const std::u16string Strings[] = {u"", u"a", u"-", u"ab", u"zzzz"};
  for (const auto &Pattern : Patterns) {
    for (const auto &String : Strings) {
      ExpectEverySearchInside(String, Pattern, Guard::After);
    }
  }
}

// Patterns whose parts before the first star, after the last star and in between need more
// units than the strings hold, or just as many: the matcher places those parts at the
// string's two ends, so a miscount reads outside it at either end.
TEST_F(MetaiMatchTest, NeverReadsOutsideTheStringAtEitherEnd) {
  const std::u16string Patterns[] = {
      u"*a",       u"*ab",     u"*abc",  u"*?",       u"*??",          u"*???",
      u"*[ab]",    u"*[ab]b",  u"a*b",   u"ab*",      u"ab*ab",        u"abc*c",
      u"*a*",      u"*ab*",    u"*abc*", u"a*b*c",    u"*a*b*",        u"*?*?*?*",
      u"*[a-b]*b", u"?*?",     u"a*[a-", u"*a*[",     u"*aaaaaaaaa*a", u"*b*ab*bab*",
      u"**a**b**", u"*A?A*b?", u"*[-]*", u"[a]*[b]*", u"*ab*ab*ab",    u"ab",
  };
  const std::u16string Strings[] = {u"", u"a", u"b", u"ab", u"ba", u"aab", u"abab", u"bbbb"};
  for (const auto &Pattern : Patterns) {
    for (const auto &String : Strings) {
      ExpectEverySearchInside(String, Pattern, Guard::After);
      ExpectEverySearchInside(String, Pattern, Guard::Before);
    }
  }
}

struct StackRun {
  std::vector<CHAR16> String;
  std::vector<CHAR16> Pattern;
  BOOLEAN Result = 2;
};

// Runs the matcher on a thread whose whole stack is StackBytes.
BOOLEAN MatchOnSmallStack(StackRun &Run, size_t StackBytes) {
  pthread_attr_t Attr;
  pthread_attr_init(&Attr);
  pthread_attr_setstacksize(&Attr, StackBytes);
  pthread_t Thread;
  auto Body = [](void *Arg) -> void * {
    auto *R = static_cast<StackRun *>(Arg);
    R->Result = MetaiMatch(nullptr, R->String.data(), R->Pattern.data());
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&Thread, &Attr, Body, &Run), 0);
  pthread_join(Thread, nullptr);
  pthread_attr_destroy(&Attr);
  return Run.Result;
}

// A pattern of many stars would make the defining recursive search take exponential time
// and one stack frame per star; the matcher must answer at once within a small stack.
TEST_F(MetaiMatchTest, ManyStarsOnASmallStack) {
  StackRun Run;
  Run.String.assign(5000, 'a');
  Run.String.push_back(0);
  for (int I = 0; I < 2000; I++) {
    Run.Pattern.push_back('*');
    Run.Pattern.push_back('a');
  }
  Run.Pattern.push_back('b');
  Run.Pattern.push_back(0);
  EXPECT_EQ(MatchOnSmallStack(Run, 256 * 1024), FALSE);

  Run.Pattern.end()[-2] = 'a';
  Run.Result = 2;
  EXPECT_EQ(MatchOnSmallStack(Run, 256 * 1024), TRUE);
}

// The constant frame docs/matching.md states: a million stars, or a hundred thousand "*a",
// on 64 KiB.
TEST_F(MetaiMatchTest, HugePatternsOnA64KiBStack) {
  struct Case {
    size_t StringLength;
    std::u16string Unit;
    size_t Repeats;
    std::u16string Tail;
    BOOLEAN Expected;
  };
  const Case Cases[] = {
      {0, u"*", 1000000, u"", TRUE},      {3, u"*", 1000000, u"", TRUE},
      {3, u"*", 1000000, u"b", FALSE},    {100000, u"*a", 100000, u"", TRUE},
      {99999, u"*a", 100000, u"", FALSE}, {100000, u"*a", 100000, u"b", FALSE},
  };
  for (const Case &C : Cases) {
    StackRun Run;
    Run.String.assign(C.StringLength, 'a');
    Run.String.push_back(0);
    for (size_t I = 0; I < C.Repeats; I++) {
      Run.Pattern.insert(Run.Pattern.end(), C.Unit.begin(), C.Unit.end());
    }
    Run.Pattern.insert(Run.Pattern.end(), C.Tail.begin(), C.Tail.end());
    Run.Pattern.push_back(0);
    EXPECT_EQ(MatchOnSmallStack(Run, 64 * 1024), C.Expected)
        << C.StringLength << " 'a' against " << C.Repeats << " x '" << Printable(C.Unit) << "' + '"
        << Printable(C.Tail) << "'";
  }
}

}  // namespace

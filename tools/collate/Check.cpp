// SPDX-License-Identifier: BSD-2-Clause
// check: a conformance run of a Unicode Collation driver image. Each check is one row of the
// table below and runs once for every usable record the image installed. Its calls go through
// the firmware host's guarded calls: a member that faults, writes outside its buffers, breaks
// the calling convention or never returns fails that check, and the others still run.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Collation.h"
#include "CollationCases.h"
#include "CollationTables.h"
#include "Commands.h"
#include "LongStrings.h"
#include "MemberCalls.h"
#include "Records.h"
#include "ReferenceMatch.h"
#include "Report.h"

namespace {

// What a check is given, and where it says what failed.
struct Probe {
  MemberCalls &Calls;
  uint64_t Seed;
  size_t Failures = 0;
  std::string First;  // the first failure, as one line

  void Fail(const std::string &Detail) {
    if (Failures++ == 0) {
      First = Detail;
    }
  }
  // A call that failed (a fault, a write outside its buffers) ends the check: the member
  // would most likely do it again.
  bool Ok(bool Called) {
    if (!Called) {
      Fail(Calls.Failure());
    }
    return Called;
  }
};

using U16 = std::u16string;

std::string Quoted(const U16 &S) {
  std::string Text = Printable(S);
  if (Text.size() > 40) {
    Text = Text.substr(0, 40) + "... (" + std::to_string(S.size()) + " units)";
  }
  return "\"" + Text + "\"";
}

int Sign(fw::Intn V) {
  return V < 0 ? -1 : V > 0 ? 1 : 0;
}

// The host library's answers, for what has no table of known answers.
struct Host {
  Host() { BuildCollationTables(Tables); }
  static U16 Upper(const U16 &S) {
    auto T = Str16(S);
    ::StrUpr(nullptr, T.data());
    return FromStr16(T.data());
  }
  static U16 Lower(const U16 &S) {
    auto T = Str16(S);
    ::StrLwr(nullptr, T.data());
    return FromStr16(T.data());
  }
  static bool Match(const U16 &S, const U16 &P) {
    auto A = Str16(S), B = Str16(P);
    return ReferenceMetaiMatch(A.data(), B.data()) != 0;
  }
  UINT8 Tables[COLLATION_TABLES_SIZE];
};

// The longest strings a caller can hand over, from the conformance room.
std::vector<U16> LongOnes() {
  std::vector<U16> Strings;
  for (const LongString &L : LongStrings()) {
    Strings.push_back(L.Units);
  }
  return Strings;
}

// Short strings drawn from units that matter to folding and matching.
U16 RandomString(std::mt19937_64 &Random, const std::u16string_view Alphabet, size_t MaxLength) {
  U16 S;
  for (size_t N = Random() % (MaxLength + 1); N > 0; N--) {
    S.push_back(Alphabet[Random() % Alphabet.size()]);
  }
  return S;
}

const std::u16string_view Letters = u"aAbBcCzZ.._-09\u00E9\u00C9\u00FF\u00D7\u03B1";
const std::u16string_view PatternUnits = u"aAbBcC.*?[]-\u00E9\u00C9";

void StriCollKnownAnswers(Probe &P) {
  for (const StriCollCase &K : StriCollCases) {
    fw::Intn Got;
    if (!P.Ok(P.Calls.StriColl(K.Str1, K.Str2, Got))) {
      return;
    }
    if (Sign(Got) != Sign(K.Expected)) {
      P.Fail("StriColl(" + Quoted(K.Str1) + ", " + Quoted(K.Str2) + ") = " + std::to_string(Got) +
             ", wanted a result of the sign of " + std::to_string(K.Expected));
    }
  }
}

// Antisymmetric, the same answer twice, zero against the string in upper case, and
// transitive: what a sort needs of a comparison.
void StriCollConsistent(Probe &P) {
  std::mt19937_64 Random(P.Seed);
  std::vector<U16> Samples;
  for (const StriCollCase &K : StriCollCases) {
    Samples.push_back(K.Str1);
    Samples.push_back(K.Str2);
  }
  for (int I = 0; I < 200; I++) {
    Samples.push_back(RandomString(Random, Letters, 6));
  }
  auto Compare = [&](const U16 &A, const U16 &B, int &Out) {
    fw::Intn R;
    if (!P.Ok(P.Calls.StriColl(A, B, R))) {
      return false;
    }
    Out = Sign(R);
    return true;
  };
  for (int I = 0; I < 1000; I++) {
    const U16 &A = Samples[Random() % Samples.size()], &B = Samples[Random() % Samples.size()],
              &C = Samples[Random() % Samples.size()];
    int AB, BA, AB2, BC, AC, AA, AU;
    if (!Compare(A, B, AB) || !Compare(B, A, BA) || !Compare(A, B, AB2) || !Compare(B, C, BC) ||
        !Compare(A, C, AC) || !Compare(A, A, AA) || !Compare(A, Host::Upper(A), AU)) {
      return;
    }
    const std::string Pair = Quoted(A) + ", " + Quoted(B);
    if (AB != -BA) {
      P.Fail("StriColl(" + Pair + ") and the reverse are not of opposite signs");
    } else if (AB != AB2) {
      P.Fail("StriColl(" + Pair + ") answered differently the second time");
    } else if (AA != 0) {
      P.Fail("StriColl(" + Quoted(A) + ", itself) is not 0");
    } else if (AU != 0) {
      P.Fail("StriColl(" + Quoted(A) + ", its upper case) is not 0");
    } else if (AB == BC && AB != 0 && AC != AB) {
      P.Fail("StriColl is not transitive over " + Pair + ", " + Quoted(C));
    }
  }
}

// A unit near C that differs from it without regard to case and is no pattern character.
char16_t OtherUnit(char16_t C) {
  for (const int D : {C - 1, C + 1, C + 2, C - 2}) {
    const auto U = static_cast<char16_t>(D);
    if (D > 0 && D <= 0xFFFF && U != u'*' && U != u'?' && U != u'[' && U != u']' &&
        Host::Upper(U16(1, U)) != Host::Upper(U16(1, C))) {
      return U;
    }
  }
  return u'x';
}

void StriCollLongStrings(Probe &P) {
  for (const U16 &S : LongOnes()) {
    U16 Other = S;
    Other.back() = OtherUnit(S.back());
    fw::Intn Same, Forth, Back;
    if (!P.Ok(P.Calls.StriColl(S, S, Same)) || !P.Ok(P.Calls.StriColl(S, Other, Forth)) ||
        !P.Ok(P.Calls.StriColl(Other, S, Back))) {
      return;
    }
    if (Same != 0) {
      P.Fail("StriColl of a " + std::to_string(S.size()) + "-unit string with itself is " +
             std::to_string(Same));
    }
    if (Forth == 0 || Sign(Forth) != -Sign(Back)) {
      P.Fail("StriColl misses a difference in the last unit of " + std::to_string(S.size()) +
             "-unit strings");
    }
  }
}

void MetaiMatchKnownAnswers(Probe &P) {
  for (const MatchCase &K : MatchCases) {
    bool Got;
    if (!P.Ok(P.Calls.MetaiMatch(K.String, K.Pattern, Got))) {
      return;
    }
    if (Got != K.Expected) {
      P.Fail("MetaiMatch(" + Quoted(K.String) + ", " + Quoted(K.Pattern) + ") is " +
             (Got ? "TRUE" : "FALSE"));
    }
  }
}

void MetaiMatchReference(Probe &P) {
  std::mt19937_64 Random(P.Seed);
  for (int I = 0; I < 3000; I++) {
    const U16 S = RandomString(Random, Letters, 10);
    U16 Pattern = RandomString(Random, PatternUnits, 8);
    bool Got;
    if (!P.Ok(P.Calls.MetaiMatch(S, Pattern, Got))) {
      return;
    }
    if (Got != Host::Match(S, Pattern)) {
      P.Fail("MetaiMatch(" + Quoted(S) + ", " + Quoted(Pattern) + ") is " +
             (Got ? "TRUE" : "FALSE") + ", unlike the reference search");
    }
  }
}

void MetaiMatchLongStrings(Probe &P) {
  for (const U16 &S : LongOnes()) {
    const U16 Ends = U16(1, S.front()) + u"*" + U16(1, S.back());
    const U16 WrongEnd = U16(1, S.front()) + u"*" + U16(1, OtherUnit(S.back()));
    const struct {
      U16 Pattern;
      bool Expected;
    } Rows[] = {{u"*", true},
                {u"?", false},
                {Ends, true},
                {WrongEnd, false},
                {U16(S.size(), u'?'), true},
                {U16(S.size() + 1, u'?'), false}};
    for (const auto &R : Rows) {
      bool Got;
      if (!P.Ok(P.Calls.MetaiMatch(S, R.Pattern, Got))) {
        return;
      }
      if (Got != R.Expected) {
        P.Fail("MetaiMatch of a " + std::to_string(S.size()) + "-unit string with " +
               Quoted(R.Pattern) + " is " + (Got ? "TRUE" : "FALSE"));
      }
    }
  }
}

void CaseKnownAnswers(Probe &P) {
  for (const CaseConversionCase &K : CaseConversionCases) {
    U16 Upper = K.Input, Lower = K.Input;
    if (!P.Ok(P.Calls.StrUpr(Upper)) || !P.Ok(P.Calls.StrLwr(Lower))) {
      return;
    }
    if (Upper != K.Upper) {
      P.Fail("StrUpr(" + Quoted(K.Input) + ") is " + Quoted(Upper));
    }
    if (Lower != K.Lower) {
      P.Fail("StrLwr(" + Quoted(K.Input) + ") is " + Quoted(Lower));
    }
  }
}

// On every code unit and the longest string: the host library's answers, the same answer
// again when applied twice, and each the inverse of the other on letters.
void CaseEveryUnit(Probe &P) {
  U16 Lowers, Uppers;
  for (char16_t U : EveryCodeUnit()) {
    const U16 One(1, U);
    if (Host::Upper(One) != One) {
      Lowers += U;
      Uppers += Host::Upper(One);
    }
  }
  for (const U16 &S : LongOnes()) {
    U16 Upper = S, Lower = S;
    if (!P.Ok(P.Calls.StrUpr(Upper)) || !P.Ok(P.Calls.StrLwr(Lower))) {
      return;
    }
    if (Upper != Host::Upper(S)) {
      P.Fail("StrUpr of a " + std::to_string(S.size()) + "-unit string differs from the tables");
    }
    if (Lower != Host::Lower(S)) {
      P.Fail("StrLwr of a " + std::to_string(S.size()) + "-unit string differs from the tables");
    }
    U16 Twice = Upper, LowerTwice = Lower;
    if (!P.Ok(P.Calls.StrUpr(Twice)) || !P.Ok(P.Calls.StrLwr(LowerTwice))) {
      return;
    }
    if (Twice != Upper || LowerTwice != Lower) {
      P.Fail("StrUpr or StrLwr changes a string it already converted");
    }
  }
  U16 Back = Lowers, Forth = Uppers;
  if (!P.Ok(P.Calls.StrUpr(Back)) || !P.Ok(P.Calls.StrLwr(Back)) || !P.Ok(P.Calls.StrLwr(Forth)) ||
      !P.Ok(P.Calls.StrUpr(Forth))) {
    return;
  }
  if (Back != Lowers || Forth != Uppers) {
    P.Fail("StrLwr is not the inverse of StrUpr on the letters");
  }
}

void FatToStrKnownAnswers(Probe &P) {
  for (const FatToStrCase &K : FatToStrCases) {
    U16 Got;
    if (!P.Ok(P.Calls.FatToStr(std::string_view(K.Fat).substr(0, K.FatSize), Got))) {
      return;
    }
    if (Got != K.Expected) {
      P.Fail("FatToStr of " + std::to_string(K.FatSize) + " bytes gave " + Quoted(Got) +
             ", wanted " + Quoted(K.Expected));
    }
  }
}

void StrToFatKnownAnswers(Probe &P) {
  const char Untouched = static_cast<char>(0xEE);
  for (const StrToFatCase &K : StrToFatCases) {
    std::string Fat(K.FatSize, Untouched);
    bool Lossy;
    if (!P.Ok(P.Calls.StrToFat(K.String, Fat, Lossy))) {
      return;
    }
    const std::string Want = K.Written + std::string(K.FatSize - K.Written.size(), Untouched);
    if (Fat != Want || Lossy != K.Lossy) {
      P.Fail("StrToFat(" + Quoted(K.String) + ", " + std::to_string(K.FatSize) +
             ") wrote other bytes or another lossy flag than wanted");
    }
  }
}

// Every size from 0 up, on names longer than the buffer: neither member may go past it.
void FatSizes(Probe &P) {
  std::mt19937_64 Random(P.Seed);
  for (size_t Size = 0; Size <= 40; Size++) {
    std::string Fat(Size, '\0');
    bool Lossy;
    if (!P.Ok(P.Calls.StrToFat(u"A Rather Long File Name.With+Lossy[Parts].txt", Fat, Lossy))) {
      return;
    }
    for (char &B : Fat) {
      B = static_cast<char>('A' + Random() % 26);
    }
    U16 Str;
    if (!P.Ok(P.Calls.FatToStr(Fat, Str))) {
      return;
    }
    if (Str.size() != Size) {
      P.Fail("FatToStr of " + std::to_string(Size) + " letters gave " + std::to_string(Str.size()) +
             " units");
    }
  }
}

struct CheckRow {
  const char *Name;
  void (*Run)(Probe &P);
};

const CheckRow CheckTable[] = {
    {"StriColl known answers", StriCollKnownAnswers},
    {"StriColl consistency", StriCollConsistent},
    {"StriColl long strings", StriCollLongStrings},
    {"MetaiMatch known answers", MetaiMatchKnownAnswers},
    {"MetaiMatch against the reference search", MetaiMatchReference},
    {"MetaiMatch long strings", MetaiMatchLongStrings},
    {"StrUpr and StrLwr known answers", CaseKnownAnswers},
    {"StrUpr and StrLwr on every code unit", CaseEveryUnit},
    {"FatToStr known answers", FatToStrKnownAnswers},
    {"StrToFat known answers", StrToFatKnownAnswers},
    {"FatToStr and StrToFat within their sizes", FatSizes},
};

struct Tally {
  size_t Passed = 0, Failed = 0;
  void Pass() { Passed++; }
  // Why is printable already: strings through Printable, bytes from the image through Shown.
  void Fail(const std::string &Check, const std::string &Why) {
    Failed++;
    std::printf("FAILED %s: %s\n", Check.c_str(), Why.c_str());
  }
};

// Runs one check; the firmware host keeps every call from harming the host.
void RunOne(Context &C, fw::CollationProtocol *Record, const CheckRow &Row,
            const std::string &Label, Tally &T) {
  const std::string Name = std::string(Row.Name) + " (" + Label + ")";
  MemberCalls Calls(C.Firmware, Record);
  Probe P{Calls, C.O.Seed, 0, {}};
  Row.Run(P);
  if (P.Failures == 0) {
    T.Pass();
  } else {
    T.Fail(Name, P.First + (P.Failures > 1 ? " (and " + std::to_string(P.Failures - 1) + " more)"
                                           : std::string()));
  }
}

}  // namespace

int RunCheck(Context &C, Prepared &) {
  static Host Tables;  // the host library's answers
  Tally T;
  if (C.EntryStatus != fw::Success) {
    T.Fail("the entry point", "returned " + fw::StatusText(C.EntryStatus));
  } else {
    T.Pass();
  }
  struct Found {
    fw::CollationProtocol *Record;
    const char *Label;
  };
  std::vector<Found> Records;
  for (const fw::InstalledProtocol &I : C.Firmware.Protocols()) {
    const RecordKind Kind = KindOf(I.Protocol);
    if (Kind == RecordKind::None) {
      continue;
    }
    const char *Language = Kind == RecordKind::Collation ? "eng" : "en";
    const std::string Name = std::string("the ") + KindName(Kind) + " record";
    Record R = Examine(C.Firmware, I.Interface);
    if (!R.Usable) {
      T.Fail(Name, R.Why);
    } else if (!Supports(Kind, R.Languages, Language)) {
      T.Fail(Name, "SupportedLanguages \"" + Shown(R.Languages) + "\" does not name " + Language);
    } else {
      T.Pass();
      Records.push_back({const_cast<fw::CollationProtocol *>(R.Protocol), Language});
    }
  }
  if (Records.empty()) {
    T.Fail("the records", "the image installed no usable Unicode Collation record");
  }
  for (const Found &F : Records) {
    for (const CheckRow &Row : CheckTable) {
      RunOne(C, F.Record, Row, F.Label, T);
    }
  }
  std::printf("check: %zu passed, %zu failed\n", T.Passed, T.Failed);
  return T.Failed == 0 ? ExitTrue : ExitFalse;
}

// SPDX-License-Identifier: BSD-2-Clause
// Every member of every record of both images, called on the longest strings a caller can
// hand them: 65,535 units cycling through Latin-1, and every code unit 0x0001-0xFFFF once, in
// ascending and in descending order. Each string's terminator is the last unit before a guard
// page and each call runs under the firmware's exception handler, so a member that reads or
// writes past the end is reported as that member's fault. The answers come from the rules,
// and the host library must give the same ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "Collation.h"
#include "CollationCases.h"
#include "Firmware.h"
#include "GuardedBuffer.h"
#include "HostTables.h"
#include "ImageHarness.h"
#include "LongStrings.h"

namespace {

// Two long strings are the same, or where they first differ (rather than both in full).
template <typename String>
::testing::AssertionResult SameUnits(const String &Got, const String &Want) {
  if (Got == Want) {
    return ::testing::AssertionSuccess();
  }
  const size_t At =
      std::mismatch(Got.begin(), Got.end(), Want.begin(), Want.end()).first - Got.begin();
  auto Unit = [At](const String &S) {
    if (At >= S.size()) {
      return std::string("the end");
    }
    using Unsigned = std::make_unsigned_t<typename String::value_type>;
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%X", static_cast<unsigned>(static_cast<Unsigned>(S[At])));
    return std::string(Text);
  };
  return ::testing::AssertionFailure()
         << Got.size() << " units (" << Want.size() << " expected), the first difference at unit "
         << At << ": " << Unit(Got) << " where " << Unit(Want) << " was expected";
}

// A NUL-terminated copy of S whose terminator is the last unit before a guard page.
struct Guarded16 : GuardedBuffer<char16_t> {
  explicit Guarded16(const std::u16string &S) : GuardedBuffer(S.c_str(), S.size() + 1) {}
  std::u16string Str() { return std::u16string(data(), size() - 1); }
};

class ImageLongStrings : public ::testing::TestWithParam<DriverImage> {
 protected:
  void SetUp() override {
    UseHostCollationTables();
    S = Start(GetParam().Path());
    ASSERT_EQ(S.Status, fw::Success);
    ASSERT_EQ(Records(S).size(), GetParam().PublishesCollation2 ? 2u : 1u);
  }

  // Runs Body, a call of Member, under the firmware's exception handler.
  template <typename Fn>
  void Call(const char *Member, Fn Body) {
    fw::Fault F;
    EXPECT_TRUE(fw::RunGuarded(*S.Firmware, Member, Body, F)) << fw::FaultText(F);
  }

  fw::Intn StriColl(fw::CollationProtocol *C, const std::u16string &A, const std::u16string &B) {
    Guarded16 GA(A), GB(B);
    fw::Intn Order = 0x7FFF'FFFF;
    Call("StriColl", [&] { Order = C->StriColl(C, GA.data(), GB.data()); });
    auto HA = Str16(A), HB = Str16(B);
    EXPECT_EQ(Order, ::StriColl(nullptr, HA.data(), HB.data())) << "the host library disagrees";
    return Order;
  }

  bool Match(fw::CollationProtocol *C, const std::u16string &Str, const std::u16string &Pat) {
    Guarded16 GS(Str), GP(Pat);
    unsigned Matched = 2;
    Call("MetaiMatch", [&] { Matched = C->MetaiMatch(C, GS.data(), GP.data()); });
    auto HS = Str16(Str), HP = Str16(Pat);
    EXPECT_EQ(Matched, ::MetaiMatch(nullptr, HS.data(), HP.data()))
        << "the host library disagrees on a pattern of " << Pat.size() << " units";
    return Matched == 1;
  }

  Started S;
};

TEST_P(ImageLongStrings, StriCollComparesToTheLastUnit) {
  for (const PublishedRecord &R : Records(S)) {
    for (const LongString &L : LongStrings()) {
      SCOPED_TRACE(std::string(R.Protocol) + ", " + L.Name);
      const std::u16string &X = L.Units;
      EXPECT_EQ(StriColl(R.Record, X, X), 0);
      EXPECT_EQ(StriColl(R.Record, X, UpperByRule(X)), 0);
      EXPECT_EQ(StriColl(R.Record, LowerByRule(X), X), 0);

      std::u16string Other = X;
      const char16_t Last = X.back();
      Other.back() = Last == 0xFFFF ? 0xFFFE : Last + 1;
      const fw::Intn Difference = static_cast<fw::Intn>(UpperByRule(Last)) -
                                  static_cast<fw::Intn>(UpperByRule(Other.back()));
      EXPECT_EQ(StriColl(R.Record, X, Other), Difference);
      EXPECT_EQ(StriColl(R.Record, Other, X), -Difference);

      // A proper prefix: the longer string's last unit, folded, against the terminator.
      const std::u16string Prefix = X.substr(0, LongStringLength - 1);
      EXPECT_EQ(StriColl(R.Record, X, Prefix), static_cast<fw::Intn>(UpperByRule(Last)));
      EXPECT_EQ(StriColl(R.Record, Prefix, X), -static_cast<fw::Intn>(UpperByRule(Last)));
    }
  }
}

TEST_P(ImageLongStrings, StrUprThenStrLwrConvertsEveryUnit) {
  for (const PublishedRecord &R : Records(S)) {
    fw::CollationProtocol *C = R.Record;
    for (const LongString &L : LongStrings()) {
      SCOPED_TRACE(std::string(R.Protocol) + ", " + L.Name);
      Guarded16 G(L.Units);
      Call("StrUpr", [&] { C->StrUpr(C, G.data()); });
      auto Host = Str16(L.Units);
      ::StrUpr(nullptr, Host.data());
      const std::u16string Upper = G.Str();
      EXPECT_TRUE(SameUnits(Upper, UpperByRule(L.Units)));
      EXPECT_TRUE(SameUnits(Upper, FromStr16(Host.data()))) << "the host library disagrees";

      Call("StrLwr", [&] { C->StrLwr(C, G.data()); });
      ::StrLwr(nullptr, Host.data());
      const std::u16string Lower = G.Str();
      EXPECT_TRUE(SameUnits(Lower, FromStr16(Host.data()))) << "the host library disagrees";
      // StrLwr after StrUpr lower-cases as StrLwr alone does: no letter is lost on the way.
      Guarded16 Alone(L.Units);
      Call("StrLwr", [&] { C->StrLwr(C, Alone.data()); });
      EXPECT_TRUE(SameUnits(Alone.Str(), LowerByRule(L.Units)));
      EXPECT_TRUE(SameUnits(Lower, Alone.Str()));
    }
  }
}

TEST_P(ImageLongStrings, MetaiMatchPatternsOverTheWholeString) {
  for (const PublishedRecord &R : Records(S)) {
    for (const LongString &L : LongStrings()) {
      SCOPED_TRACE(std::string(R.Protocol) + ", " + L.Name);
      const std::u16string &X = L.Units;
      const char16_t First = X.front(), Last = X.back(), Middle = X[LongStringLength / 2];
      const char16_t NotLast = Last == 0xFFFF ? 0xFFFE : Last + 1;
      for (char16_t U : {First, Last, Middle, NotLast}) {
        ASSERT_TRUE(U != '*' && U != '?' && U != '[')
            << "a unit the pattern would not read as itself";
      }
      using P = std::u16string;
      EXPECT_TRUE(Match(R.Record, X, u"*"));
      EXPECT_TRUE(Match(R.Record, X, u"**"));
      // "c*b": the first and last units, whatever lies between.
      EXPECT_TRUE(Match(R.Record, X, P{First, '*', Last}));
      EXPECT_TRUE(Match(R.Record, X, P{UpperByRule(First), '*', LowerByRule(Last)}));
      EXPECT_FALSE(Match(R.Record, X, P{First, '*', NotLast}));
      EXPECT_FALSE(Match(R.Record, X, P{NotLast, '*', Last}));
      EXPECT_TRUE(Match(R.Record, X, P{'*', Middle, '*'}));
      EXPECT_TRUE(Match(R.Record, X, P{First, '*', Middle, '*', Last}));
      EXPECT_FALSE(Match(R.Record, X, P{First, '*', Last, '*', Middle}));
      // "?" takes exactly one unit, however many there are.
      const std::u16string Any(LongStringLength, u'?');
      EXPECT_TRUE(Match(R.Record, X, Any));
      EXPECT_FALSE(Match(R.Record, X, Any.substr(1)));
      EXPECT_FALSE(Match(R.Record, X, Any + u'?'));
      EXPECT_TRUE(Match(R.Record, X, Any.substr(1) + u'*'));
      EXPECT_FALSE(Match(R.Record, X, Any + u"*?"));
      EXPECT_TRUE(Match(R.Record, X, First + Any.substr(2) + Last));
      EXPECT_TRUE(Match(R.Record, X, u"?*" + std::u16string(1, Last)));
      // The string itself, every unit a literal but for the few the pattern reads otherwise.
      std::u16string Literal = X;
      for (char16_t &U : Literal) {
        if (U == '*' || U == '?' || U == '[') {
          U = '?';
        }
      }
      EXPECT_TRUE(Match(R.Record, X, Literal));
      Literal.back() = NotLast;
      EXPECT_FALSE(Match(R.Record, X, Literal));
    }
  }
}

// FAT names are at most FatSize bytes, so the long cases are those a caller may still pass:
// a 65,535-byte name widened, and the long strings narrowed into as many bytes.
TEST_P(ImageLongStrings, FatNamesOfTheLongestSizes) {
  for (const PublishedRecord &R : Records(S)) {
    fw::CollationProtocol *C = R.Record;
    SCOPED_TRACE(R.Protocol);
    const std::u16string Wide = Latin1Cycle();
    const std::string Fat(Wide.begin(), Wide.end());  // the same units as bytes
    GuardedBuffer<char> In(Fat.data(), Fat.size());
    const std::u16string Filler(LongStringLength + 1, u'\uA5A5');
    GuardedBuffer<char16_t> Out(Filler.data(), Filler.size());
    Call("FatToStr", [&] { C->FatToStr(C, LongStringLength, In.data(), Out.data()); });
    EXPECT_TRUE(SameUnits(std::u16string(Out.data(), LongStringLength), Wide));
    EXPECT_EQ(Out.data()[LongStringLength], u'\0');

    for (const LongString &L : LongStrings()) {
      SCOPED_TRACE(L.Name);
      Guarded16 Str(L.Units);
      const std::string Untouched(LongStringLength, '\xA5');
      GuardedBuffer<char> Narrow(Untouched.data(), Untouched.size());
      unsigned Lossy = 2;
      Call("StrToFat",
           [&] { Lossy = C->StrToFat(C, Str.data(), LongStringLength, Narrow.data()); });
      auto Host = Str16(L.Units);
      std::string HostFat = Untouched;
      EXPECT_EQ(Lossy, ::StrToFat(nullptr, Host.data(), LongStringLength, HostFat.data()));
      EXPECT_TRUE(SameUnits(std::string(Narrow.data(), LongStringLength), HostFat))
          << "the host library disagrees";
      // Every string here holds units no FAT name may.
      EXPECT_EQ(Lossy, 1u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothImages, ImageLongStrings, ::testing::ValuesIn(DriverImages),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace

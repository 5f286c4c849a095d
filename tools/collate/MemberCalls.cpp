// SPDX-License-Identifier: BSD-2-Clause
#include "MemberCalls.h"

#include <algorithm>
#include <cstring>

void MemberCalls::Place(Fenced &B, std::u16string_view S, size_t Room) {
  B.Units.assign(Fence + Room + Fence, Pattern);
  std::copy(S.begin(), S.end(), B.Data());
  if (S.size() < Room) {
    B.Data()[S.size()] = 0;
  }
}

bool MemberCalls::Intact(const char *Member, Fenced &B, size_t Size, const char *What) {
  const char16_t *Before = B.Units.data(), *After = B.Data() + Size;
  const bool Front = std::all_of(Before, Before + Fence, [](char16_t U) { return U == Pattern; });
  const bool Back = std::all_of(After, After + Fence, [](char16_t U) { return U == Pattern; });
  if (Front && Back) {
    return true;
  }
  Failure_ = std::string(Member) + " wrote " + (Back ? "before the start" : "past the end") +
             " of " + What;
  return false;
}

bool MemberCalls::Unchanged(const char *Member, Fenced &B, std::u16string_view S,
                            const char *What) {
  if (std::equal(S.begin(), S.end(), B.Data()) && B.Data()[S.size()] == 0) {
    return true;
  }
  Failure_ = std::string(Member) + " changed " + What + ", which it only reads";
  return false;
}

template <typename F>
bool MemberCalls::Guarded(const char *Member, F &&Body) {
  fw::Fault Fault;
  if (!fw::RunGuarded(Fw_, Member, Body, Fault)) {
    Failure_ = fw::FaultText(Fault);
    return false;
  }
  return true;
}

bool MemberCalls::StriColl(std::u16string_view Str1, std::u16string_view Str2, fw::Intn &Result) {
  Place(A_, Str1, Str1.size() + 1);
  Place(B_, Str2, Str2.size() + 1);
  fw::CollationProtocol *R = Record_;
  return Guarded("StriColl", [&] { Result = R->StriColl(R, A_.Data(), B_.Data()); }) &&
         Intact("StriColl", A_, Str1.size() + 1, "Str1") &&
         Intact("StriColl", B_, Str2.size() + 1, "Str2") &&
         Unchanged("StriColl", A_, Str1, "Str1") && Unchanged("StriColl", B_, Str2, "Str2");
}

bool MemberCalls::MetaiMatch(std::u16string_view String, std::u16string_view Pattern, bool &Match) {
  Place(A_, String, String.size() + 1);
  Place(B_, Pattern, Pattern.size() + 1);
  fw::CollationProtocol *R = Record_;
  return Guarded("MetaiMatch", [&] { Match = R->MetaiMatch(R, A_.Data(), B_.Data()) != 0; }) &&
         Intact("MetaiMatch", A_, String.size() + 1, "String") &&
         Intact("MetaiMatch", B_, Pattern.size() + 1, "Pattern") &&
         Unchanged("MetaiMatch", A_, String, "String") &&
         Unchanged("MetaiMatch", B_, Pattern, "Pattern");
}

bool MemberCalls::StrLwr(std::u16string &String) {
  Place(A_, String, String.size() + 1);
  fw::CollationProtocol *R = Record_;
  if (!Guarded("StrLwr", [&] { R->StrLwr(R, A_.Data()); }) ||
      !Intact("StrLwr", A_, String.size() + 1, "the string")) {
    return false;
  }
  String.assign(A_.Data(), String.size());
  return true;
}

bool MemberCalls::StrUpr(std::u16string &String) {
  Place(A_, String, String.size() + 1);
  fw::CollationProtocol *R = Record_;
  if (!Guarded("StrUpr", [&] { R->StrUpr(R, A_.Data()); }) ||
      !Intact("StrUpr", A_, String.size() + 1, "the string")) {
    return false;
  }
  String.assign(A_.Data(), String.size());
  return true;
}

bool MemberCalls::FatToStr(std::string_view Fat, std::u16string &String) {
  // The bytes go in a unit buffer of their own, fenced the same way.
  const size_t Units = (Fat.size() + 1) / 2;
  B_.Units.assign(Fence + Units + Fence, Pattern);
  std::memcpy(B_.Data(), Fat.data(), Fat.size());
  Place(A_, u"", Fat.size() + 1);
  A_.Data()[0] = Pattern;
  fw::CollationProtocol *R = Record_;
  auto *Bytes = reinterpret_cast<char *>(B_.Data());
  if (!Guarded("FatToStr", [&] { R->FatToStr(R, Fat.size(), Bytes, A_.Data()); }) ||
      !Intact("FatToStr", A_, Fat.size() + 1, "String (FatSize + 1 units)") ||
      !Intact("FatToStr", B_, Units, "Fat")) {
    return false;
  }
  const char16_t *S = A_.Data();
  const char16_t *End = std::find(S, S + Fat.size() + 1, u'\0');
  if (End == S + Fat.size() + 1) {
    Failure_ = "FatToStr left String without a NUL within FatSize + 1 units";
    return false;
  }
  String.assign(S, End);
  return true;
}

bool MemberCalls::StrToFat(std::u16string_view String, std::string &Fat, bool &Lossy) {
  Place(A_, String, String.size() + 1);
  // Fat is a run of bytes inside the unit buffer, its end at the fence.
  const size_t Size = Fat.size(), Units = (Size + 1) / 2;
  B_.Units.assign(Fence + Units + Fence, Pattern);
  auto *Bytes = reinterpret_cast<char *>(B_.Data() + Units) - Size;
  std::memcpy(Bytes, Fat.data(), Size);
  fw::CollationProtocol *R = Record_;
  if (!Guarded("StrToFat", [&] { Lossy = R->StrToFat(R, A_.Data(), Size, Bytes) != 0; }) ||
      !Intact("StrToFat", A_, String.size() + 1, "String") ||
      !Intact("StrToFat", B_, Units, "Fat (FatSize bytes)")) {
    return false;
  }
  Fat.assign(Bytes, Size);
  return true;
}

// SPDX-License-Identifier: BSD-2-Clause
#include "LongStrings.h"

std::u16string Latin1Cycle() {
  std::u16string S(LongStringLength, u'\0');
  for (std::size_t I = 0; I < LongStringLength; I++) {
    // The remainder runs 0 to 254, so adding 1 never yields NUL; 65535 is 257 * 255, so the last
    // round ends whole, at 0xFF.
    S[I] = static_cast<char16_t>(1 + I % 0xFF);
  }
  return S;
}

std::u16string EveryCodeUnit() {
  std::u16string S(LongStringLength, u'\0');
  for (std::size_t I = 0; I < LongStringLength; I++) {
    S[I] = static_cast<char16_t>(I + 1);
  }
  return S;
}

std::u16string EveryCodeUnitDescending() {
  std::u16string S(LongStringLength, u'\0');
  for (std::size_t I = 0; I < LongStringLength; I++) {
    // The last index, 65534, gives 1, so the terminator value is never reached.
    S[I] = static_cast<char16_t>(0xFFFF - I);
  }
  return S;
}

std::vector<LongString> LongStrings() {
  return {{"Latin-1 cycle", Latin1Cycle()},
          {"every unit, ascending", EveryCodeUnit()},
          {"every unit, descending", EveryCodeUnitDescending()}};
}

char16_t UpperByRule(char16_t C) {
  // 0xF7, the division sign, sits among the letters without case. 0xFF stays as it is: its
  // capital, U+0178, is outside Latin-1.
  const bool Lower = (C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7);
  return Lower ? static_cast<char16_t>(C - 0x20) : C;
}

char16_t LowerByRule(char16_t C) {
  // Stops before 0xDF, which would otherwise become 0xFF, an unrelated letter.
  const bool Upper = (C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7);
  return Upper ? static_cast<char16_t>(C + 0x20) : C;
}

std::u16string UpperByRule(std::u16string S) {
  for (char16_t &C : S) {
    C = UpperByRule(C);
  }
  return S;
}

std::u16string LowerByRule(std::u16string S) {
  // S is the caller's copy, changed in place, one unit for one, so the length holds.
  for (char16_t &C : S) {
    C = LowerByRule(C);
  }
  return S;
}

// SPDX-License-Identifier: BSD-2-Clause
// The longest strings a caller can hand a driver, and what case conversion must make of
// them by the rules alone (no tables): tests and conformance checks call every member on
// them. Each holds LongStringLength units and no NUL.
#ifndef LONG_STRINGS_H
#define LONG_STRINGS_H

#include <cstddef>
#include <string>
#include <vector>

// One unit short of 64 Ki, the most a 16-bit count of units can hold.
constexpr std::size_t LongStringLength = 65535;

struct LongString {
  const char *Name;
  std::u16string Units;
};

// 257 rounds of 0x01-0xFF, so every Latin-1 unit, every letter among them, also stands past
// the middle of the string; every unit 0x0001-0xFFFF once, ascending; and once, descending,
// so the letters come last.
std::u16string Latin1Cycle();
std::u16string EveryCodeUnit();
std::u16string EveryCodeUnitDescending();
std::vector<LongString> LongStrings();

// Case by the rules: a-z and the Latin-1 letters 0xE0-0xFE but 0xF7 lie 0x20 above their
// capitals; nothing else has case here.
char16_t UpperByRule(char16_t C);
char16_t LowerByRule(char16_t C);
std::u16string UpperByRule(std::u16string S);
std::u16string LowerByRule(std::u16string S);

#endif

// SPDX-License-Identifier: BSD-2-Clause
#include "CollationCases.h"

#include <cstdio>

using namespace std::string_literals;

const std::vector<StriCollCase> StriCollCases = {
    {u"", u"", 0},
    {u"abc", u"ABC", 0},
    {u"Z", u"z", 0},
    {u"README.TXT", u"readme.txt", 0},
    {u"a", u"b", -1},
    // A proper prefix: the longer string's folded unit where the shorter one ends.
    {u"abc", u"ab", 0x43},
    {u"ab", u"abc", -0x43},
    {u"", u"a", -0x41},
    {u"a", u"", 0x41},
    // Folding is towards upper case, so the characters between Z and a sort after letters.
    {u"_", u"a", 0x5F - 0x41},
    {u"\u00E9", u"\u00C9", 0},
    {u"\u00E9", u"e", 0xC9 - 0x45},
    // No case above 0xFF; 0xFF has no capital in the tables and compares by value.
    {u"\u03B1", u"\u0391", 0x20},
    {u"\u00FF", u"\u0178", 0xFF - 0x178},
    {u"a", u"\u0100", 0x41 - 0x100},
    {u"A", u"\u00E0", 0x41 - 0xC0},
    {u"\u00D7", u"\u00F7", 0xD7 - 0xF7},
    {u"\u00DF", u"\u00FF", 0xDF - 0xFF},
    // Control characters are code units like any other and have no case.
    {u"\u0001", u"\u0007", 0x01 - 0x07},
    {u"\u0010", u"\u0001", 0x10 - 0x01},
    {u"a\u007F", u"A\u007F", 0},
    {u"\u007F", u"a", 0x7F - 0x41},
    {u"\u0007", u"", 0x07},
    {u"x\u0001y", u"X\u0001Y", 0},
    // The extremes of the unclamped difference.
    {u"\uFFFF", u"", 0xFFFF},
    {u"", u"\uFFFF", -0xFFFF},
    {u"x\uFFFF", u"X", 0xFFFF},
};

const std::vector<CaseConversionCase> CaseConversionCases = {
    {u"", u"", u""},
    {u"abc\u00E9\u00FF\u03B1", u"abc\u00E9\u00FF\u03B1", u"ABC\u00C9\u00FF\u03B1"},
    {u"\u00D7\u00DE", u"\u00D7\u00FE", u"\u00D7\u00DE"},
    {u"Hello, World! 09_[]", u"hello, world! 09_[]", u"HELLO, WORLD! 09_[]"},
    // The ends of every letter range, and the neighbours just outside them.
    {u"@AZ[`az{", u"@az[`az{", u"@AZ[`AZ{"},
    {u"\u00BF\u00C0\u00D6\u00D7\u00D8\u00DE\u00DF", u"\u00BF\u00E0\u00F6\u00D7\u00F8\u00FE\u00DF",
     u"\u00BF\u00C0\u00D6\u00D7\u00D8\u00DE\u00DF"},
    {u"\u00E0\u00F6\u00F7\u00F8\u00FE\u00FF", u"\u00E0\u00F6\u00F7\u00F8\u00FE\u00FF",
     u"\u00C0\u00D6\u00F7\u00D8\u00DE\u00FF"},
    {u"\u0100\u0130\u0131\u0178\uFFFF", u"\u0100\u0130\u0131\u0178\uFFFF",
     u"\u0100\u0130\u0131\u0178\uFFFF"},
    {u"\u0001a\u0007B\u0010c\u007FD", u"\u0001a\u0007b\u0010c\u007Fd",
     u"\u0001A\u0007B\u0010C\u007FD"},
};

const std::vector<MatchCase> MatchCases = {
    {u"Readme.TXT", u"*.txt", true},
    {u"", u"", true},
    {u"", u"*", true},
    {u"", u"**", true},
    {u"", u"?", false},
    {u"", u"[a]", false},
    {u"a", u"", false},
    {u"ABC", u"a?c", true},
    {u"ac", u"a?c", false},
    {u"abc", u"a*", true},
    {u"abc", u"*c", true},
    {u"aaa", u"a*a*a", true},
    {u"aa", u"a*a*a", false},
    {u"abcabc", u"*b*c", true},
    {u"abcab", u"*b*c", false},
    {u"README", u"*.*", false},
    {u"a.b", u"*.*", true},
    // No escape character: a backslash is a literal.
    {u"\\x", u"\\*", true},
    {u"*", u"\\*", false},
    {u"A", u"[a]", true},
    {u"B", u"[a-c]", true},
    {u"d", u"[a-c]", false},
    {u"b", u"[A-C]", true},
    // Range ends are folded: [A-z] is A..Z, not the characters between Z and a.
    {u"_", u"[A-z]", false},
    {u"q", u"[A-z]", true},
    // A leading "-" ranges from code 0.
    {u"!", u"[-a]", true},
    {u"b", u"[-a]", false},
    // A reversed range matches only its two ends.
    {u"a", u"[z-a]", true},
    {u"Z", u"[z-a]", true},
    {u"m", u"[z-a]", false},
    // The high end of one range is the low end of the next.
    {u"d", u"[a-c-e]", true},
    {u"x", u"[a-c-e]", false},
    {u".", u"[a--z]", true},
    {u"b", u"[a--z]", true},
    {u"-", u"[a--z]", true},
    {u"a", u"[]", false},
    {u"]", u"[]]", false},
    {u"[", u"[[]", true},
    // A "-" before the "]" is malformed once the matcher reaches it.
    {u"a", u"[a-]", true},
    {u"b", u"[a-]", false},
    {u"-", u"[a-]", false},
    {u"c", u"[ab-]", false},
    {u"b", u"[-]", false},
    // No negation: "!" and "^" are ordinary members.
    {u"abc", u"[!a]bc", true},
    {u"!bc", u"[!a]bc", true},
    {u"^", u"[^a]", true},
    {u"b", u"[^a]", false},
    // Members after the matching one go unexamined, even a malformed range.
    {u"a", u"[ab-]", true},
    {u"a", u"[a-]x", false},
    {u"ax", u"[a-]x", true},
    // Inside a set, "*" and "?" are members like any other.
    {u"*", u"[*]", true},
    {u"a", u"[*]", false},
    {u"", u"[*]", false},
    {u"?", u"[?]", true},
    {u"a", u"[?]", false},
    {u"*", u"[a*]", true},
    {u"A", u"[a*]", true},
    {u"b", u"[a*]", false},
    {u"?", u"[*?]", true},
    {u"x*", u"x[*]", true},
    {u"xy", u"x[*]", false},
    {u"x", u"x[*]", false},
    {u"what?", u"*[?]", true},
    {u"what", u"*[?]", false},
    {u"a*b", u"?[*?]?", true},
    {u"a?b", u"?[*?]?", true},
    {u"aab", u"?[*?]?", false},
    // "*" to "?" is 0x2A..0x3F, the digits included.
    {u"0", u"[*-?]", true},
    {u"?", u"[*-?]", true},
    {u")", u"[*-?]", false},
    {u"@", u"[*-?]", false},
    // Control characters match themselves, "?" and sets, and have no case.
    {u"\u0001", u"?", true},
    {u"\u0001", u"\u0001", true},
    {u"\u0001", u"\u0007", false},
    {u"\u0007\u0010", u"\u0007*", true},
    {u"a\u007F", u"A\u007F", true},
    {u"\u007F", u"\u007F?", false},
    {u"\u0001\u0007\u0010\u007F", u"*\u0010?", true},
    {u"\u0001\u0007\u0010\u007F", u"*\u0010", false},
    {u"\u0007", u"[\u0001-\u0010]", true},
    {u"\u007F", u"[\u0001-\u0010]", false},
    {u"\u0010", u"[\u0010]", true},
    {u"\u0001", u"[\u007F]", false},
    {u"\u007F", u"[a\u007F]", true},
    // A leading "-" ranges from code 0, so it takes every control character below its end.
    {u"\u0001", u"[-\u0007]", true},
    {u"\u0007", u"[-\u0007]", true},
    {u"\u0010", u"[-\u0007]", false},
    {u"\u0010", u"[\u0007-\u007F]", true},
    {u"a", u"[\u0007-\u007F]", true},
    {u"\u0001", u"[\u0007-\u007F]", false},
    // No case above 0xFF; Latin-1 range ends fold to 0xC0..0xFF.
    {u"\u03B3", u"[\u03B1-\u03C9]", true},
    {u"\u0393", u"[\u03B1-\u03C9]", false},
    {u"\u00C9", u"[\u00E0-\u00FF]", true},
    {u"\u00DF", u"[\u00E0-\u00FF]", true},
    {u"\u00F7", u"[\u00E0-\u00FF]", true},
    {u"\u00BF", u"[\u00E0-\u00FF]", false},
    {u"\u00FF", u"\u0178", false},
    // A set never ends before its "]", and a pattern that ends inside one never matches.
    {u"a", u"[a", false},
    {u"a", u"[a-", false},
    {u"a", u"*[a", false},
    {u"ab", u"a[b-c", false},
    {u"a", u"[", false},
    {u"", u"[", false},
    // Sets and stars together.
    {u"file7.c", u"*[0-9]*", true},
    {u"file.c", u"*[0-9]*", false},
    {u"x.y", u"?*.?*", true},
    {u".y", u"?*.?*", false},
    {u"libfoo.so.1", u"lib*.so*", true},
    {u"mississippi", u"*s*ss*pi", true},
    {u"mississippi", u"*s*ss*pix", false},
};

const std::vector<FatToStrCase> FatToStrCases = {
    {"README  ", 8, u"README  "},
    {"AB\0CD"s, 5, u"AB"},
    {"\xE9\xC9", 2, u"\u00E9\u00C9"},
    {"", 0, u""},
    {"ABCDEF", 0, u""},
    {"ABCDEF", 3, u"ABC"},
    {"\0ABC"s, 4, u""},
    {"\x80\xFF\x01", 3, u"\u0080\u00FF\u0001"},
    {"\x01\x07\x10\x7F", 4, u"\u0001\u0007\u0010\u007F"},
    {"a.b", 3, u"a.b"},
};

const std::vector<StrToFatCase> StrToFatCases = {
    {u"readme.txt", 8, "READMETX", false},
    {u"My File.Txt", 11, "MYFILETXT", false},
    {u"a+b", 3, "A_B", true},
    {u"[x]", 3, "_X_", true},
    {u"\u00E9t\u00E9", 3, "\xC9T\xC9", false},
    {u"\u00E0\u00FE\u00F8", 3, "\xC0\xDE\xD8", false},
    {u"\u03B1bc", 3, "_BC", true},
    {u"\u0100", 1, "_", true},
    {u"\uFFFF", 1, "_", true},
    {u"\u00DF", 1, "_", true},
    {u"\u00FF", 1, "_", true},
    {u"\u00D7", 1, "_", true},
    {u"\t", 1, "_", true},
    {u"\u0001\u0007\u0010\u007F", 4, "____", true},
    {u"a\u0007b", 3, "A_B", true},
    {u"_", 1, "_", false},
    {u"a\\b", 3, "A\\B", false},
    {u"0123456789\\_^$~!#%&-{}()@`'", 27, "0123456789\\_^$~!#%&-{}()@`'", false},
    {u"\"*+,/:;<=>?|\u007F", 13, "_____________", true},
    {u"abc", 0, "", false},
    {u"", 4, "", false},
    {u". .", 4, "", false},
    {u"a+", 1, "A", false},
    {u"abcdefghij", 8, "ABCDEFGH", false},
    // Dropped characters take no room, so the limit counts written bytes only.
    {u"..a..b", 2, "AB", false},
};

std::vector<CHAR16> Str16(const std::u16string &S) {
  std::vector<CHAR16> V(S.begin(), S.end());
  V.push_back(0);
  return V;
}

std::u16string FromStr16(const CHAR16 *S) {
  std::u16string R;
  for (; *S != 0; S++) {
    R.push_back(static_cast<char16_t>(*S));
  }
  return R;
}

std::string Printable(const std::u16string &S) {
  std::string R;
  for (char16_t C : S) {
    if (C >= 0x20 && C < 0x7F && C != '\\') {
      R.push_back(static_cast<char>(C));
    } else {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04X", static_cast<unsigned>(C));
      R += Buf;
    }
  }
  return R;
}

// SPDX-License-Identifier: BSD-2-Clause
// Text as collate takes and prints it: UTF-8, with \uXXXX and \\ escapes only when asked for.
#ifndef TEXT_CODEC_H
#define TEXT_CODEC_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Decodes strict UTF-8 into UCS-2 code units, appended to Units (no terminator is appended;
// on failure Units is left as it was). With Escapes,
// \uXXXX (exactly four hex digits) is the code unit XXXX, \\ a backslash, and any other
// backslash is refused, so that a mistyped escape cannot pass for text; without, a backslash
// is an ordinary character. Refuses invalid UTF-8 (overlong forms, surrogates, truncated or
// stray bytes), code points above U+FFFF (no CHAR16 form) and NUL (it would end the string).
bool DecodeText(std::string_view Text, bool Escapes, std::vector<char16_t> &Units,
                std::string &Error);
// The same into Units, which has room for Text.size() units; Count is the number written.
bool DecodeText(std::string_view Text, bool Escapes, char16_t *Units, size_t &Count,
                std::string &Error);
// The same without escapes, allocating nothing (for code that may not): false, without a
// reason, for text DecodeText refuses. Either writes only the Count units it decodes, so
// room for those is enough where the caller knows Count.
bool DecodeStrict(std::string_view Text, char16_t *Units, size_t &Count);

// The 8 bytes at P, each taken as a code unit, at Out: in one vector operation where the
// target has one.
inline void WidenChunk(const unsigned char *P, char16_t *Out) {
  typedef unsigned char Bytes __attribute__((vector_size(8)));
  typedef char16_t Units __attribute__((vector_size(16)));
  Bytes In;
  std::memcpy(&In, P, sizeof In);
  const Units Wide = __builtin_convertvector(In, Units);
  std::memcpy(Out, &Wide, sizeof Wide);
}

// Encodes a NUL-terminated string as UTF-8. Plain: every code unit as it is, a surrogate pair
// as the code point it forms and a lone surrogate, which has no UTF-8 form, as U+FFFD.
// Escaped: additionally control characters, surrogates and non-characters as \uXXXX and a
// backslash as \\, so that what a terminal cannot show survives a copy and paste under -e.
std::string EncodeText(const char16_t *S, bool Escaped);

// Decodes FAT bytes given in hex: each byte is exactly two hex digits; an argument holds one
// byte or several separated by single spaces ("52", "52 45"). "5 2", "5245", " 52" and ""
// are refused, naming the argument.
bool DecodeHexBytes(const std::vector<const char *> &Args, std::vector<char> &Bytes,
                    std::string &Error);

// A size: decimal digits only (no sign, no space), at most Max.
bool DecodeSize(const char *Text, uint64_t Max, uint64_t &Size, std::string &Error);

#endif

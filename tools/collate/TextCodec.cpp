// SPDX-License-Identifier: BSD-2-Clause
#include "TextCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Converts between UTF-8 and 16-bit code units, and parses hex bytes and decimal numbers from
// arguments. The decoding functions share Decode, which writes into room its caller provides; the
// vector form makes that room and trims it afterwards. Each unit written uses up at least one
// input byte, so as many units as there are bytes always suffice. EncodeText goes the other way.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::string CodePoint(unsigned long C) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "U+%04lX", C);
  return Buf;
}

// Expects at most 0x10FFFF and no surrogate; EncodeText sees to both. For example, 0xE9 becomes C3
// A9.
void PutUtf8(std::string &Out, unsigned long C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | C >> 6));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | C >> 12));
    Out.push_back(static_cast<char>(0x80 | (C >> 6 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | C >> 18));
    Out.push_back(static_cast<char>(0x80 | (C >> 12 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C >> 6 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

bool IsSurrogate(unsigned C) {
  return C >= 0xD800 && C <= 0xDFFF;
}

// What a terminal cannot be trusted to show: C0 and C1 controls, DEL, surrogates and the
// non-characters of the Basic Multilingual Plane.
bool NeedsEscape(unsigned C) {
  return C < 0x20 || (C >= 0x7F && C < 0xA0) || IsSurrogate(C) || (C >= 0xFDD0 && C <= 0xFDEF) ||
         C >= 0xFFFE;
}

}  // namespace

namespace {

// Whether the 8 bytes at P are ASCII other than NUL: the common case, which needs no
// decoding but widening.
bool PlainChunk(const unsigned char *P) {
  uint64_t V;
  std::memcpy(&V, P, sizeof V);
  const uint64_t High = 0x8080808080808080u, Low = 0x0101010101010101u;
  // The first test rejects bytes from 0x80 up, the second finds a zero byte: 0x00 less 1 borrows
  // and sets the high bit, whereas 0x41 gives 0x40.
  return (V & High) == 0 && ((V - Low) & ~V & High) == 0;
}

}  // namespace

namespace {

// DecodeText, saying why in *Error when it refuses, or allocating nothing when Error is null.
bool Decode(std::string_view Text, bool Escapes, char16_t *Units, size_t &Count,
            std::string *Error) {
  char16_t *Out = Units;
  auto Refuse = [&](const char *Why) {
    // DecodeStrict passes no Error, and building the string could allocate.
    if (Error != nullptr) {
      *Error = Why;
    }
    return false;
  };
  const auto *P = reinterpret_cast<const unsigned char *>(Text.data());
  const auto *End = P + Text.size();
  while (P < End) {
    // Escapes come only in arguments, which are short.
    if (!Escapes && End - P >= 8 && PlainChunk(P)) {
      WidenChunk(P, Out);
      P += 8;
      Out += 8;
      continue;
    }
    unsigned long C;
    if (P[0] < 0x80 && P[0] != 0 && !(Escapes && P[0] == '\\')) {
      *Out++ = *P++;
      continue;
    }
    if (Escapes && P[0] == '\\') {
      if (End - P >= 2 && P[1] == '\\') {
        C = '\\';
        P += 2;
      } else if (End - P >= 2 && P[1] == 'u') {
        int D[4];
        for (int I = 0; I < 4; I++) {
          // The bounds test comes before the read, so an escape cut off by the end of the text is
          // refused, not read past.
          D[I] = End - P > 2 + I ? HexDigit(static_cast<char>(P[2 + I])) : -1;
          if (D[I] < 0) {
            return Refuse("\\u must be followed by four hex digits");
          }
        }
        C = static_cast<unsigned long>(D[0] << 12 | D[1] << 8 | D[2] << 4 | D[3]);
        P += 6;
      } else {
        return Refuse("a backslash must start \\uXXXX or \\\\ under --escapes");
      }
    } else if (P[0] < 0x80) {
      C = *P++;
    } else {
      int Extra = (P[0] & 0xE0) == 0xC0   ? 1
                  : (P[0] & 0xF0) == 0xE0 ? 2
                  : (P[0] & 0xF8) == 0xF0 ? 3
                                          : -1;
      // Needs the lead byte and all its continuation bytes: a three-byte form has Extra 2 and
      // wants at least 3 bytes left.
      if (Extra < 0 || End - P <= Extra) {
        return Refuse("invalid UTF-8");
      }
      // Keeps the lead byte's payload: 5, 4 or 3 bits for Extra 1, 2 or 3. E2 82 AC starts as 2,
      // becomes 0x82, then 0x20AC.
      C = P[0] & (0x3F >> Extra);
      for (int I = 1; I <= Extra; I++) {
        if ((P[I] & 0xC0) != 0x80) {
          return Refuse("invalid UTF-8");
        }
        C = C << 6 | (P[I] & 0x3F);
      }
      static const unsigned long Least[] = {0, 0x80, 0x800, 0x10000};
      // Least holds the smallest value that needs each length, so C0 AF, which decodes to 0x2F, is
      // refused as overlong.
      if (C < Least[Extra] || IsSurrogate(static_cast<unsigned>(C)) || C > 0x10FFFF) {
        return Refuse("invalid UTF-8");
      }
      P += Extra + 1;
    }
    if (C > 0xFFFF) {
      if (Error != nullptr) {
        *Error = CodePoint(C) + " lies above U+FFFF and has no CHAR16 form";
      }
      return false;
    }
    if (C == 0) {
      return Refuse("U+0000 would end the string");
    }
    *Out++ = static_cast<char16_t>(C);
  }
  Count = static_cast<size_t>(Out - Units);
  return true;
}

}  // namespace

bool DecodeText(std::string_view Text, bool Escapes, char16_t *Units, size_t &Count,
                std::string &Error) {
  return Decode(Text, Escapes, Units, Count, &Error);
}

bool DecodeStrict(std::string_view Text, char16_t *Units, size_t &Count) {
  return Decode(Text, false, Units, Count, nullptr);
}

bool DecodeText(std::string_view Text, bool Escapes, std::vector<char16_t> &Units,
                std::string &Error) {
  const size_t First = Units.size();
  // Makes room for the most units the text can give; the resizes below cut it to the number
  // written, or on failure back to the earlier contents.
  Units.resize(First + Text.size());
  size_t Count = 0;
  if (!DecodeText(Text, Escapes, Units.data() + First, Count, Error)) {
    Units.resize(First);
    return false;
  }
  Units.resize(First + Count);
  return true;
}

std::string EncodeText(const char16_t *S, bool Escaped) {
  std::string Out;
  for (; *S != 0; S++) {
    unsigned C = *S;
    if (Escaped && C == '\\') {
      Out += "\\\\";
    } else if (Escaped && NeedsEscape(C)) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04X", C);
      Out += Buf;
    } else if (C >= 0xD800 && C <= 0xDBFF && S[1] >= 0xDC00 && S[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF600, which is 0x1F600. Reading S[1] stays in the string, as
      // *S is not the terminator. When Escaped is set, surrogates were handled above, each as its
      // own escape.
      PutUtf8(Out, 0x10000 + ((C - 0xD800) << 10 | (S[1] - 0xDC00)));
      S++;
    } else {
      PutUtf8(Out, IsSurrogate(C) ? 0xFFFD : C);
    }
  }
  return Out;
}

bool DecodeHexBytes(const std::vector<const char *> &Args, std::vector<char> &Bytes,
                    std::string &Error) {
  for (const char *A : Args) {
    const std::string Bad = std::string("byte argument '") + A + "': ";
    const char *P = A;
    do {
      // The second digit is read only after a valid first one, so the check never looks beyond the
      // terminating NUL.
      int Hi = HexDigit(P[0]), Lo = Hi < 0 ? -1 : HexDigit(P[1]);
      if (Hi < 0 || Lo < 0 || (P[2] != '\0' && P[2] != ' ')) {
        Error = Bad + "each byte is two hex digits, bytes separated by single spaces";
        return false;
      }
      Bytes.push_back(static_cast<char>(Hi << 4 | Lo));
      // The loop condition steps over one space and goes round again, so "52 " is refused for
      // lacking a byte after it. Bytes decoded before a refusal stay in Bytes.
      P += 2;
    } while (*P++ == ' ');
  }
  return true;
}

bool DecodeSize(const char *Text, uint64_t Max, uint64_t &Size, std::string &Error) {
  Size = 0;
  const char *P = Text;
  for (; *P >= '0' && *P <= '9' && Size <= Max; P++) {
    Size = Size * 10 + static_cast<uint64_t>(*P - '0');
  }
  // Refuses text with no leading digit, text with anything after the digits, and a value past Max.
  // Size may hold a partial value then, so callers must heed the result.
  if (P == Text || *P != '\0' || Size > Max) {
    Error = std::string("size '") + Text + "' must be a whole number from 0 to " +
            std::to_string(Max) + ", digits only";
    return false;
  }
  return true;
}

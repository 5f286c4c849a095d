// SPDX-License-Identifier: BSD-2-Clause
#include "TextCodec.h"

#include <cstdio>

namespace {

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

}  // namespace

bool DecodeArgument(const char *Text, std::vector<char16_t> &Units, std::string &Error) {
  const auto *P = reinterpret_cast<const unsigned char *>(Text);
  while (*P != 0) {
    unsigned long C;
    if (P[0] == '\\' && P[1] == 'u') {
      int D[4];
      for (int I = 0; I < 4; I++) {
        D[I] = P[2 + I] == 0 ? -1 : HexDigit(static_cast<char>(P[2 + I]));
        if (D[I] < 0) {
          Error = "\\u must be followed by four hex digits";
          return false;
        }
      }
      C = static_cast<unsigned long>(D[0] << 12 | D[1] << 8 | D[2] << 4 | D[3]);
      P += 6;
    } else if (P[0] == '\\' && P[1] == '\\') {
      C = '\\';
      P += 2;
    } else if (P[0] < 0x80) {
      C = *P++;
    } else {
      int Extra = (P[0] & 0xE0) == 0xC0   ? 1
                  : (P[0] & 0xF0) == 0xE0 ? 2
                  : (P[0] & 0xF8) == 0xF0 ? 3
                                          : -1;
      if (Extra < 0) {
        Error = "invalid UTF-8";
        return false;
      }
      C = P[0] & (0x3F >> Extra);
      for (int I = 1; I <= Extra; I++) {
        if ((P[I] & 0xC0) != 0x80) {
          Error = "invalid UTF-8";
          return false;
        }
        C = C << 6 | (P[I] & 0x3F);
      }
      static const unsigned long Least[] = {0, 0x80, 0x800, 0x10000};
      if (C < Least[Extra] || (C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF) {
        Error = "invalid UTF-8";
        return false;
      }
      P += Extra + 1;
    }
    if (C > 0xFFFF) {
      Error = CodePoint(C) + " lies above U+FFFF and has no CHAR16 form";
      return false;
    }
    if (C == 0) {
      Error = "U+0000 would end the string";
      return false;
    }
    Units.push_back(static_cast<char16_t>(C));
  }
  return true;
}

std::string EncodeString(const char16_t *S) {
  std::string Out;
  for (; *S != 0; S++) {
    unsigned C = *S;
    if (C == '\\') {
      Out += "\\\\";
    } else if (C >= 0x20 && C < 0x7F) {
      Out.push_back(static_cast<char>(C));
    } else if (C < 0xA0 || (C >= 0xD800 && C <= 0xDFFF) || C >= 0xFFFE) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04X", C);
      Out += Buf;
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | C >> 6));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xE0 | C >> 12));
      Out.push_back(static_cast<char>(0x80 | (C >> 6 & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

bool DecodeHexBytes(const std::vector<const char *> &Args, std::vector<char> &Bytes,
                    std::string &Error) {
  for (const char *A : Args) {
    std::string Digits;
    for (const char *P = A; *P != 0; P++) {
      if (*P == ' ') continue;
      if (HexDigit(*P) < 0) {
        Error = std::string("'") + A + "' is not hex";
        return false;
      }
      Digits.push_back(*P);
    }
    if (Digits.size() % 2 != 0) {
      Error = std::string("'") + A + "' has an odd number of hex digits";
      return false;
    }
    for (size_t I = 0; I < Digits.size(); I += 2) {
      Bytes.push_back(static_cast<char>(HexDigit(Digits[I]) << 4 | HexDigit(Digits[I + 1])));
    }
  }
  return true;
}

// SPDX-License-Identifier: BSD-2-Clause
// Text as collate takes and prints it: UTF-8 with \uXXXX escapes for any code unit.
#ifndef TEXT_CODEC_H
#define TEXT_CODEC_H

#include <string>
#include <vector>

// Decodes Text into UCS-2 code units. \uXXXX (four hex digits) is the code unit XXXX and
// \\ a backslash; any other backslash stands for itself. Refuses invalid UTF-8, code points
// above U+FFFF (no CHAR16 form) and NUL (it would end the string early).
bool DecodeArgument(const char *Text, std::vector<char16_t> &Units, std::string &Error);

// Encodes a NUL-terminated string for printing: printable characters as UTF-8, a backslash
// as \\, and control characters, surrogates and non-characters as \uXXXX.
std::string EncodeString(const char16_t *S);

// Decodes bytes given in hex, two digits a byte, across one or more arguments.
bool DecodeHexBytes(const std::vector<const char *> &Args, std::vector<char> &Bytes,
                    std::string &Error);

#endif

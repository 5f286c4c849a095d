// SPDX-License-Identifier: BSD-2-Clause
// Lines of input for filter and sort, decoded once for the calls into the image, and printed
// byte for byte.
#ifndef COLLATE_LINE_IO_H
#define COLLATE_LINE_IO_H

#include <cstddef>
#include <string>
#include <vector>

#include "Options.h"

struct Lines {
  std::string Bytes;               // every file, back to back
  std::vector<char16_t> Units;     // every usable line, each terminated
  std::vector<size_t> Begin, End;  // a usable line's bytes
  std::vector<size_t> Text;        // its first unit in Units
};

// The name of an input as messages show it.
std::string InputName(const char *Name);

// Reads one input, standard input for "-". Returns false, having said why, when unreadable.
bool ReadInput(const char *Name, std::string &Bytes);

// Splits the input just read (from Start on) into lines and decodes them. A bad line is
// reported and skipped, or under --strict ends the run.
void SplitLines(const Options &O, const char *Name, size_t Start, Lines &L);

void PrintLine(const Lines &L, size_t I, char Separator);

#endif

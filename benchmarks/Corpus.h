// SPDX-License-Identifier: BSD-2-Clause
// The benchmark workload: real file names, one a line, as UTF-8 and UCS-2 strings.
#ifndef CORPUS_H
#define CORPUS_H

#include <string>
#include <vector>

#include "Efi.h"

struct Corpus {
  std::vector<std::string> Utf8;
  std::vector<std::vector<CHAR16>> Ucs2;  // NUL-terminated
  size_t Units = 0;                       // code units in all names, terminators left out
};

// Reads the names of the corpus at Path into Out; says what is wrong and returns false when it
// cannot.
bool ReadCorpus(const char *Path, Corpus &Out);

// Loads the corpus named by $COLLATION_CORPUS, or the standard one; exits with a message
// when it cannot be read.
const Corpus &LoadCorpus();

// UTF-8 to UCS-2 code units; a code point above U+FFFF becomes two surrogate units.
std::vector<CHAR16> ToUcs2(const std::string &Utf8);

#endif

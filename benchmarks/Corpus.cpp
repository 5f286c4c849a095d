// SPDX-License-Identifier: BSD-2-Clause
#include "Corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#ifndef COLLATION_DEFAULT_CORPUS
// Applies only when the build defines no path of its own. Being relative, it is resolved against
// the directory the benchmark is started from.
#define COLLATION_DEFAULT_CORPUS "../shared/corpus/filenames.txt"
#endif

namespace {

std::vector<char32_t> CodePoints(const std::string &S) {
  std::vector<char32_t> Out;
  for (size_t I = 0; I < S.size();) {
    auto B = static_cast<unsigned char>(S[I]);
    // The lead byte gives the number of continuation bytes and, masked, its own payload: CE B1 has
    // Extra 1, so 0xCE & 0x1F = 0x0E, then 0x0E << 6 | 0x31 = 0x3B1.
    int Extra = B < 0x80 ? 0 : (B & 0xE0) == 0xC0 ? 1 : (B & 0xF0) == 0xE0 ? 2 : 3;
    char32_t C = Extra == 0 ? B : B & (0x3F >> Extra);
    for (int K = 1; K <= Extra && I + K < S.size(); K++) {
      C = C << 6 | (static_cast<unsigned char>(S[I + K]) & 0x3F);
    }
    Out.push_back(C);
    I += Extra + 1;
  }
  return Out;
}

}  // namespace

std::vector<CHAR16> ToUcs2(const std::string &Utf8) {
  std::vector<CHAR16> Out;
  for (char32_t C : CodePoints(Utf8)) {
    if (C > 0xFFFF) {
      // U+1F600 leaves 0xF600 here, whose high and low ten bits make the units D83D and DE00.
      C -= 0x10000;
      Out.push_back(static_cast<CHAR16>(0xD800 + (C >> 10)));
      Out.push_back(static_cast<CHAR16>(0xDC00 + (C & 0x3FF)));
    } else {
      Out.push_back(static_cast<CHAR16>(C));
    }
  }
  Out.push_back(0);
  return Out;
}

bool ReadCorpus(const char *Path, Corpus &Out) {
  std::ifstream In(Path);
  if (!In) {
    std::fprintf(stderr, "cannot read the corpus %s (set COLLATION_CORPUS)\n", Path);
    return false;
  }
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty()) {
      continue;
    }
    Out.Utf8.push_back(Line);
    Out.Ucs2.push_back(ToUcs2(Line));
    // ToUcs2 ends each name with a NUL, which Units must not count.
    Out.Units += Out.Ucs2.back().size() - 1;
  }
  if (Out.Utf8.empty()) {
    std::fprintf(stderr, "the corpus %s holds no names\n", Path);
    return false;
  }
  return true;
}

const Corpus &LoadCorpus() {
  // Initialised on the first call only, so later calls reuse the same names without reading the
  // file again.
  static const Corpus C = [] {
    const char *Path = std::getenv("COLLATION_CORPUS");
    if (Path == nullptr) {
      Path = COLLATION_DEFAULT_CORPUS;
    }
    Corpus R;
    if (!ReadCorpus(Path, R)) {
      std::exit(1);
    }
    return R;
  }();
  return C;
}

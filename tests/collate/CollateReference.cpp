// SPDX-License-Identifier: BSD-2-Clause
// What collate filter and collate sort must print, worked out on the host: the C library
// decodes the UTF-8 (not collate's own decoder) and the host build of the collation library
// answers each comparison and match, with no image and no firmware in between.
//
// usage: collate_reference sort FILE
//        collate_reference filter PATTERN FILE
// Lines that the C library will not decode, or that hold a code point above U+FFFF, are left
// out, as collate skips them.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Collation.h"
#include "HostTables.h"

namespace {

bool Decode(const std::string &Line, std::vector<CHAR16> &Units) {
  Units.clear();
  std::mbstate_t State{};
  const char *P = Line.data();
  const char *End = P + Line.size();
  while (P < End) {
    wchar_t W;
    size_t N = std::mbrtowc(&W, P, static_cast<size_t>(End - P), &State);
    if (N == 0 || N == static_cast<size_t>(-1) || N == static_cast<size_t>(-2) || W > 0xFFFF ||
        (W >= 0xD800 && W <= 0xDFFF)) {
      return false;
    }
    Units.push_back(static_cast<CHAR16>(W));
    P += N;
  }
  Units.push_back(0);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "collate_reference: the C.UTF-8 locale is missing\n");
    return 2;
  }
  const bool Sort = argc == 3 && std::strcmp(argv[1], "sort") == 0;
  const bool Filter = argc == 4 && std::strcmp(argv[1], "filter") == 0;
  if (!Sort && !Filter) {
    std::fprintf(stderr, "usage: collate_reference sort FILE | filter PATTERN FILE\n");
    return 2;
  }
  std::ifstream In(argv[argc - 1], std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "collate_reference: cannot open %s\n", argv[argc - 1]);
    return 2;
  }
  UseHostCollationTables();
  std::vector<CHAR16> Pattern;
  if (Filter && !Decode(argv[2], Pattern)) {
    std::fprintf(stderr, "collate_reference: the pattern is not UCS-2 text\n");
    return 2;
  }
  std::vector<std::string> Lines;
  std::vector<std::vector<CHAR16>> Texts;
  std::string Line;
  std::vector<CHAR16> Units;
  while (std::getline(In, Line)) {
    if (Decode(Line, Units)) {
      Lines.push_back(Line);
      Texts.push_back(Units);
    }
  }
  std::vector<size_t> Order(Lines.size());
  for (size_t I = 0; I < Order.size(); I++) {
    Order[I] = I;
  }
  if (Sort) {
    std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
      return StriColl(nullptr, Texts[A].data(), Texts[B].data()) < 0;
    });
  }
  for (size_t I : Order) {
    if (Sort || MetaiMatch(nullptr, Texts[I].data(), Pattern.data())) {
      std::fwrite(Lines[I].data(), 1, Lines[I].size(), stdout);
      std::fputc('\n', stdout);
    }
  }
  return 0;
}

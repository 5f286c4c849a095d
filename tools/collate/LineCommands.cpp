// SPDX-License-Identifier: BSD-2-Clause
// The commands that read lines: filter and sort.
#include <algorithm>
#include <cstdio>

#include "Commands.h"
#include "ImageCall.h"
#include "LineIo.h"
#include "Report.h"

int RunFilter(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  fw::CollationProtocol *R = C.Record;
  bool Any = false, Failed = false;
  for (const char *Name : P.Files) {
    Lines L;
    if (!ReadInput(Name, L.Bytes)) {
      Failed = true;
      continue;
    }
    SplitLines(C.O, Name, 0, L);
    // Each call is guarded on its own, inside one guard for the whole file: the outermost
    // guard sets up the fault handling, which costs far more than a call, and the innermost
    // catches.
    CallImage(C.Firmware, "MetaiMatch", [&] {
      for (size_t I = 0; I < L.Begin.size(); I++) {
        bool Match = false;
        CallImage(C.Firmware, "MetaiMatch",
                  [&] { Match = R->MetaiMatch(R, L.Units.data() + L.Text[I], P.A.data()) != 0; });
        if (Match) {
          PrintLine(L, I, C.O.Null ? '\0' : '\n');
          Any = true;
        }
      }
    });
  }
  return Failed ? ExitUsage : Any ? ExitTrue : ExitFalse;
}

int RunSort(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  Lines L;
  bool Failed = false;
  for (const char *Name : P.Files) {
    size_t Start = L.Bytes.size();
    if (!ReadInput(Name, L.Bytes)) {
      Failed = true;
      continue;
    }
    SplitLines(C.O, Name, Start, L);
  }
  if (Failed) {
    return ExitUsage;
  }
  std::vector<size_t> Order(L.Begin.size());
  for (size_t I = 0; I < Order.size(); I++) {
    Order[I] = I;
  }
  // One guard around the whole sort rather than one per comparison: a guard saves and
  // restores the signal mask, a system call, and a sort makes some twenty comparisons a line.
  // A fault leaves the sort half done, but the run ends there anyway.
  fw::CollationProtocol *R = C.Record;
  char16_t *Units = L.Units.data();
  CallImage(C.Firmware, "StriColl", [&] {
    std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
      return R->StriColl(R, Units + L.Text[A], Units + L.Text[B]) < 0;
    });
  });
  for (size_t I : Order) {
    PrintLine(L, I, C.O.Null ? '\0' : '\n');
  }
  return ExitTrue;
}

// SPDX-License-Identifier: BSD-2-Clause
// Every search of MetaiMatch (MatchDifferential.h) against the others and against the
// recursive reference search, on strings and patterns that end right before a guard page.
// Bytes map to code units so that short inputs reach every construct: 0x01..0xEF stand for
// themselves and 0xF0..0xFF for units above 0xFF. The first zero byte separates the string
// from the pattern.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Collation.h"
#include "FuzzInput.h"
#include "HostTables.h"
#include "MatchDifferential.h"
#include "ReferenceMatch.h"

namespace {

const CHAR16 HighUnits[16] = {0x100, 0x178,  0x391,  0x3B1,  0x3C9,  0x393,  0x3B3,  0x130,
                              0x131, 0x2A00, 0x5D00, 0xD800, 0xDFFF, 0xFEFF, 0xFFFE, 0xFFFF};

std::vector<CHAR16> Units(const std::vector<uint8_t> &Bytes) {
  std::vector<CHAR16> U;
  for (uint8_t B : Bytes) {
    U.push_back(B >= 0xF0 ? HighUnits[B - 0xF0] : B);
  }
  return U;
}

// An upper bound on the calls the reference makes: it tries every way to split the string
// among the stars, so about (n + k choose k) for n units and k stars.
double ReferenceCost(size_t N, size_t Stars) {
  return std::exp(std::lgamma(N + Stars + 1.0) - std::lgamma(N + 1.0) - std::lgamma(Stars + 1.0));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  UseHostCollationTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> A, B;
  SplitAtZero(Data, Size, A, B);
  std::vector<CHAR16> S = Units(A), P = Units(B);
  std::unique_ptr<GuardedBuffer<CHAR16>> GS(NewGuardedString(S)), GP(NewGuardedString(P));
  BOOLEAN Got = MetaiMatch(nullptr, GS->data(), GP->data());
  if (Got > 1) {
    std::fprintf(stderr, "MetaiMatch returned %d, not a BOOLEAN\n", Got);
    std::abort();
  }
  // Short inputs rarely spend the quick search's budget, so each search also runs alone: all
  // must agree with each other, and with the reference where it is quick enough to ask.
  std::string Why = MatchDisagreement(GS->data(), GP->data(), Got);
  if (!Why.empty()) {
    std::fprintf(stderr, "the searches disagree: MetaiMatch says %d, %s\n", Got, Why.c_str());
    std::abort();
  }
  size_t Stars = 0;
  for (CHAR16 C : P) {
    Stars += C == '*';
  }
  if (ReferenceCost(S.size(), Stars) <= 2e4) {
    std::vector<CHAR16> S0(S), P0(P);
    S0.push_back(0);
    P0.push_back(0);
    if (Got != ReferenceMetaiMatch(S0.data(), P0.data())) {
      std::fprintf(stderr, "MetaiMatch says %d, the reference search says otherwise\n", Got);
      std::abort();
    }
  }
  return 0;
}

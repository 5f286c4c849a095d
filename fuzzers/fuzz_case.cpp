// SPDX-License-Identifier: BSD-2-Clause
// StriColl, StrUpr and StrLwr against a plain model of Latin-1 case, written apart from the
// driver's tables. Input bytes are read two at a time as little-endian code units; the
// first zero unit separates the two strings. Both end right before a guard page.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Collation.h"
#include "FuzzInput.h"
#include "HostTables.h"

namespace {

bool IsLower(CHAR16 C) {
  return (C >= 'a' && C <= 'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7);
}
bool IsUpper(CHAR16 C) {
  return (C >= 'A' && C <= 'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7);
}
CHAR16 ModelUpper(CHAR16 C) {
  return IsLower(C) ? C - 0x20 : C;
}
CHAR16 ModelLower(CHAR16 C) {
  return IsUpper(C) ? C + 0x20 : C;
}

INTN ModelStriColl(const std::vector<CHAR16> &A, const std::vector<CHAR16> &B) {
  for (size_t I = 0;; I++) {
    INTN X = I < A.size() ? ModelUpper(A[I]) : 0;
    INTN Y = I < B.size() ? ModelUpper(B[I]) : 0;
    if (X != Y || X == 0) {
      return X - Y;
    }
  }
}

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "%s disagrees with the model\n", What);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  UseHostCollationTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<CHAR16> S[2];
  int Which = 0;
  for (size_t I = 0; I + 1 < Size; I += 2) {
    CHAR16 C = static_cast<CHAR16>(Data[I] | Data[I + 1] << 8);
    if (C == 0 && Which == 0) {
      Which = 1;
    } else if (C != 0) {
      S[Which].push_back(C);
    }
  }
  std::unique_ptr<GuardedBuffer<CHAR16>> A(NewGuardedString(S[0])), B(NewGuardedString(S[1]));
  if (StriColl(nullptr, A->data(), B->data()) != ModelStriColl(S[0], S[1])) {
    Fail("StriColl");
  }
  StrUpr(nullptr, A->data());
  StrLwr(nullptr, B->data());
  for (size_t I = 0; I <= S[0].size(); I++) {
    if (A->data()[I] != (I < S[0].size() ? ModelUpper(S[0][I]) : 0)) {
      Fail("StrUpr");
    }
  }
  for (size_t I = 0; I <= S[1].size(); I++) {
    if (B->data()[I] != (I < S[1].size() ? ModelLower(S[1][I]) : 0)) {
      Fail("StrLwr");
    }
  }
  return 0;
}

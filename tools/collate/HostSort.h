// SPDX-License-Identifier: BSD-2-Clause
// Sorting that host code shares among threads, as sort(1) does with its --parallel: nothing
// here calls into the image.
#ifndef COLLATE_HOST_SORT_H
#define COLLATE_HOST_SORT_H

#include <algorithm>
#include <cstddef>

#include "HostThreads.h"

// Where the first K items of the merge of sorted A[0, NA) and B[0, NB) end in A: that
// many come from A, K minus that from B. The merge takes A's item on a tie, as std::merge.
template <typename It, typename Less>
size_t MergeSplit(It A, size_t NA, It B, size_t NB, size_t K, Less &IsLess) {
  size_t Lo = K > NB ? K - NB : 0, Hi = std::min(K, NA);
  // The first place where B's item before the split goes before A's item at it.
  while (Lo < Hi) {
    const size_t I = Lo + (Hi - Lo) / 2;
    if (IsLess(B[K - I - 1], A[I])) {
      Hi = I;
    } else {
      Lo = I + 1;
    }
  }
  return Lo;
}

// Sorts V by Less, a total order, in host code only: in Parts parts on threads of their own,
// then merged pairwise, each merge split among threads of its own by where its output
// divides. Scratch, of V's size, is room for the merges, made beforehand; it ends up holding
// what V held.
template <typename Vector, typename Less>
void HostSort(Vector &V, Less IsLess, unsigned Parts = HostThreads(), Vector *Scratch = nullptr) {
  const size_t N = V.size();
  if (Parts < 2 || N < 65536) {
    std::sort(V.begin(), V.end(), IsLess);
    return;
  }
  auto At = [](Vector &W, size_t I) { return W.begin() + static_cast<std::ptrdiff_t>(I); };
  OnThreads(Parts, [&](unsigned I) {
    std::sort(At(V, PartStart(N, Parts, I)), At(V, PartStart(N, Parts, I + 1)), IsLess);
  });
  Vector Own;
  if (Scratch == nullptr || Scratch->size() != N) {
    Own.resize(N);
    Scratch = &Own;
  }
  Vector &Other = *Scratch;
  for (unsigned Width = 1; Width < Parts; Width *= 2) {
    const unsigned Pairs = (Parts + 2 * Width - 1) / (2 * Width);
    const unsigned Each = std::max(1u, Parts / Pairs);
    OnThreads(Pairs * Each, [&](unsigned T) {
      const unsigned P = T / Each, Share = T % Each;
      const size_t Lo = PartStart(N, Parts, std::min(Parts, 2 * Width * P));
      const size_t Mid = PartStart(N, Parts, std::min(Parts, 2 * Width * P + Width));
      const size_t Hi = PartStart(N, Parts, std::min(Parts, 2 * Width * (P + 1)));
      const auto A = At(V, Lo), B = At(V, Mid);
      const size_t NA = Mid - Lo, NB = Hi - Mid;
      const size_t From = PartStart(NA + NB, Each, Share), To = PartStart(NA + NB, Each, Share + 1);
      const size_t AFrom = MergeSplit(A, NA, B, NB, From, IsLess);
      const size_t ATo = MergeSplit(A, NA, B, NB, To, IsLess);
      std::merge(A + AFrom, A + ATo, B + (From - AFrom), B + (To - ATo), At(Other, Lo + From),
                 IsLess);
    });
    V.swap(Other);
  }
}

#endif

// SPDX-License-Identifier: BSD-2-Clause
// A stable merge sort that stays within its arrays whatever its comparison answers: every
// index it reads or writes is checked against the bounds of the run it works on, never
// inferred from an earlier answer, so a comparison that contradicts itself (an image whose
// StriColl changes its mind) yields some permutation of the input, never a read or write
// outside it. Comparisons are what cost (each is a call into the image), so short runs are
// sorted by binary insertion and a merge whose halves are already in order costs one.
#ifndef COLLATE_MERGE_SORT_H
#define COLLATE_MERGE_SORT_H

#include <algorithm>
#include <cstddef>

// Sorts Items[0, N) by IsLess, with Scratch[0, N) as room for the merges; allocates nothing.
template <typename T, typename Less>
void MergeSort(T *Items, T *Scratch, size_t N, Less &&IsLess) {
  const size_t Run = 32;
  // Binary insertion: the place of Items[I] among the sorted Items[Lo, I) is searched
  // within [Lo, I), so it lies in bounds whatever the answers.
  for (size_t Lo = 0; Lo < N; Lo += Run) {
    const size_t Hi = std::min(N, Lo + Run);
    for (size_t I = Lo + 1; I < Hi; I++) {
      size_t Left = Lo, Right = I;
      while (Left < Right) {
        const size_t Mid = Left + (Right - Left) / 2;
        if (IsLess(Items[I], Items[Mid])) {
          Right = Mid;
        } else {
          Left = Mid + 1;
        }
      }
      std::rotate(Items + Left, Items + I, Items + I + 1);
    }
  }
  if (N <= Run) {
    return;
  }
  T *From = Items, *To = Scratch;
  for (size_t Width = Run; Width < N; Width *= 2) {
    for (size_t Lo = 0; Lo < N; Lo += 2 * Width) {
      const size_t Mid = std::min(N, Lo + Width), Hi = std::min(N, Lo + 2 * Width);
      const T *A = From;
      T *Out = To;
      size_t L = Lo, R = Mid, K = Lo;
      if (Mid < Hi && !IsLess(A[Mid], A[Mid - 1])) {
        // Already in order: the halves follow one another.
        std::copy(A + Lo, A + Hi, Out + Lo);
        continue;
      }
      // Taking from the right only when it is less keeps equal items in their order.
      while (L < Mid && R < Hi) {
        Out[K++] = IsLess(A[R], A[L]) ? A[R++] : A[L++];
      }
      std::copy(A + L, A + Mid, Out + K);
      std::copy(A + R, A + Hi, Out + K + (Mid - L));
    }
    std::swap(From, To);
  }
  if (From != Items) {
    std::copy(From, From + N, Items);
  }
}

#endif

// SPDX-License-Identifier: BSD-2-Clause
// collate sort's merge sort: stable and in order under a sound comparison, and within its
// arrays under any comparison at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "MergeSort.h"

namespace {

struct Item {
  int Key;
  int Position;
};

// The sizes around the insertion runs and the merge widths.
const size_t Sizes[] = {0, 1, 2, 3, 31, 32, 33, 63, 64, 65, 100, 1000, 4097};

TEST(MergeSortTest, AgreesWithStableSortOnTies) {
  std::mt19937 Random(7);
  for (size_t N : Sizes) {
    for (int Keys : {1, 3, 1000}) {
      std::vector<Item> Items(N), Scratch(N);
      for (size_t I = 0; I < N; I++) {
        Items[I] = {static_cast<int>(Random() % static_cast<unsigned>(Keys)), static_cast<int>(I)};
      }
      std::vector<Item> Want = Items;
      auto Less = [](const Item &A, const Item &B) { return A.Key < B.Key; };
      std::stable_sort(Want.begin(), Want.end(), Less);
      MergeSort(Items.data(), Scratch.data(), N, Less);
      for (size_t I = 0; I < N; I++) {
        ASSERT_EQ(Items[I].Position, Want[I].Position) << "size " << N << ", keys " << Keys;
      }
    }
  }
}

TEST(MergeSortTest, OrderedAndReversedInput) {
  for (size_t N : Sizes) {
    std::vector<int> Up(N), Down(N), Scratch(N);
    for (size_t I = 0; I < N; I++) {
      Up[I] = static_cast<int>(I);
      Down[I] = static_cast<int>(N - I);
    }
    auto Less = [](int A, int B) { return A < B; };
    MergeSort(Up.data(), Scratch.data(), N, Less);
    MergeSort(Down.data(), Scratch.data(), N, Less);
    EXPECT_TRUE(std::is_sorted(Up.begin(), Up.end())) << N;
    EXPECT_TRUE(std::is_sorted(Down.begin(), Down.end())) << N;
  }
}

// A comparison that answers at random, always yes, or always no: the sort reads and writes
// only its own arrays, which lie between fences no comparison may see and no write may
// change, and ends with a permutation of what it was given.
TEST(MergeSortTest, StaysInBoundsWhateverTheComparisonSays) {
  const int Fence = -1;
  const size_t Margin = 64;
  std::mt19937 Random(11);
  enum { Coin, Yes, No };
  for (int Kind : {Coin, Yes, No}) {
    for (size_t N : Sizes) {
      std::vector<int> Items(N + 2 * Margin, Fence), Scratch(N + 2 * Margin, Fence);
      for (size_t I = 0; I < N; I++) {
        Items[Margin + I] = static_cast<int>(I);
      }
      bool SawFence = false;
      MergeSort(Items.data() + Margin, Scratch.data() + Margin, N, [&](int A, int B) {
        SawFence = SawFence || A == Fence || B == Fence;
        return Kind == Coin ? (Random() & 1) != 0 : Kind == Yes;
      });
      EXPECT_FALSE(SawFence) << "size " << N << ", comparison " << Kind;
      for (size_t I = 0; I < Margin; I++) {
        ASSERT_EQ(Items[I], Fence);
        ASSERT_EQ(Items[Margin + N + I], Fence);
        ASSERT_EQ(Scratch[I], Fence);
        ASSERT_EQ(Scratch[Margin + N + I], Fence);
      }
      std::vector<int> Got(Items.begin() + Margin, Items.begin() + static_cast<long>(Margin + N));
      std::sort(Got.begin(), Got.end());
      for (size_t I = 0; I < N; I++) {
        ASSERT_EQ(Got[I], static_cast<int>(I)) << "size " << N << ", comparison " << Kind;
      }
    }
  }
}

}  // namespace

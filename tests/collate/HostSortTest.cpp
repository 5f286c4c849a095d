// SPDX-License-Identifier: BSD-2-Clause
// The host's parallel sort against std::stable_sort: sorted in parts, merged pairwise with
// each merge split among threads at places found by binary search, where an off-by-one loses,
// doubles or misplaces items at a split. Part counts that are not powers of two leave a part
// without a partner in some rounds; few distinct keys make long runs of equal keys that
// cross the splits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "HostSort.h"

namespace {

struct Item {
  uint32_t Key;
  uint32_t Place;  // the input order, which breaks ties: the order is total, as sort's is
};

bool Before(const Item &A, const Item &B) {
  return A.Key != B.Key ? A.Key < B.Key : A.Place < B.Place;
}

TEST(HostSort, AgreesWithStableSortForEveryPartCount) {
  std::mt19937 Random(3);
  for (size_t N : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{100003}}) {
    for (uint32_t Keys : {2u, 1000u, 1u << 30}) {
      std::vector<Item> V(N);
      for (size_t I = 0; I < N; I++) {
        V[I] = {static_cast<uint32_t>(Random() % Keys), static_cast<uint32_t>(I)};
      }
      std::vector<Item> Want = V;
      std::stable_sort(Want.begin(), Want.end(),
                       [](const Item &A, const Item &B) { return A.Key < B.Key; });
      for (unsigned Parts : {1u, 2u, 3u, 5u, 8u}) {
        std::vector<Item> Got = V;
        HostSort(Got, Before, Parts);
        ASSERT_TRUE(std::equal(
            Got.begin(), Got.end(), Want.begin(), Want.end(),
            [](const Item &A, const Item &B) { return A.Key == B.Key && A.Place == B.Place; }))
            << N << " items, " << Keys << " keys, " << Parts << " parts";
      }
    }
  }
}

// Already sorted and reversed input: every split of a merge falls at an end of one side.
TEST(HostSort, OrderedAndReversedInput) {
  for (bool Reversed : {false, true}) {
    std::vector<Item> V(200000);
    for (size_t I = 0; I < V.size(); I++) {
      V[I] = {static_cast<uint32_t>(Reversed ? V.size() - I : I), static_cast<uint32_t>(I)};
    }
    HostSort(V, Before, 8);
    EXPECT_TRUE(std::is_sorted(V.begin(), V.end(), Before)) << "reversed " << Reversed;
  }
}

}  // namespace

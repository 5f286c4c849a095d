// SPDX-License-Identifier: BSD-2-Clause
// Work that host code shares among threads of its own: sorting, copying, first touching
// large memory. Nothing here calls into the image.
#ifndef COLLATE_HOST_THREADS_H
#define COLLATE_HOST_THREADS_H

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// How many threads host code may share work among.
inline unsigned HostThreads() {
  return std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
}

// Runs Work(0) ... Work(Count - 1), each on a thread of its own where one can be had.
template <typename W>
void OnThreads(unsigned Count, W &&Work) {
  std::vector<std::thread> Threads;
  try {
    for (unsigned I = 1; I < Count; I++) {
      Threads.emplace_back(Work, I);
    }
  } catch (const std::system_error &) {
    // No more threads: this one does the rest.
    for (unsigned I = static_cast<unsigned>(Threads.size()) + 1; I < Count; I++) {
      Work(I);
    }
  }
  Work(0);
  for (std::thread &T : Threads) {
    T.join();
  }
}

// Where part I of Parts begins, of N items split as evenly as they go.
inline size_t PartStart(size_t N, unsigned Parts, unsigned I) {
  return N / Parts * I + std::min<size_t>(I, N % Parts);
}

#endif

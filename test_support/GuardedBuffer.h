// SPDX-License-Identifier: BSD-2-Clause
// A copy of a buffer next to a PROT_NONE page: after its last element, so any read or write
// one past the end faults at once instead of passing unseen, or before its first, so any
// access before the start does.
#ifndef GUARDED_BUFFER_H
#define GUARDED_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

enum class Guard { After, Before };

template <typename T>
class GuardedBuffer {
 public:
  GuardedBuffer(const T *Data, size_t Count, Guard Where = Guard::After) : Count_(Count) {
    size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t Bytes = Count * sizeof(T);
    MapSize_ = (Bytes + Page - 1) / Page * Page + Page;
    void *Map = mmap(nullptr, MapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Map == MAP_FAILED) {
      std::abort();
    }
    Map_ = static_cast<unsigned char *>(Map);
    unsigned char *GuardPage = Where == Guard::After ? Map_ + MapSize_ - Page : Map_;
    if (mprotect(GuardPage, Page, PROT_NONE) != 0) {
      std::abort();
    }
    Data_ = reinterpret_cast<T *>(Where == Guard::After ? GuardPage - Bytes : Map_ + Page);
    if (Bytes != 0) {
      std::memcpy(Data_, Data, Bytes);
    }
  }
  ~GuardedBuffer() { munmap(Map_, MapSize_); }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  T *data() { return Data_; }
  size_t size() const { return Count_; }

 private:
  size_t Count_;
  size_t MapSize_;
  unsigned char *Map_;
  T *Data_;
};

#endif

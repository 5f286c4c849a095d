// SPDX-License-Identifier: BSD-2-Clause
// Lines in and out for filter and sort: input read in large blocks and split in place, output
// gathered in a buffer, so that neither side makes a system call per line.
#ifndef COLLATE_LINE_IO_H
#define COLLATE_LINE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "LargeMemory.h"
#include "Options.h"

// The name of an input as messages show it.
std::string InputName(const char *Name);

// One input, read block by block. Its buffer holds the lines not yet taken and grows only to
// hold the longest line, so memory stays bounded by that whatever the input's length.
class LineReader {
 public:
  LineReader(const char *Name, char Separator);
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // Whether the input could be opened (if not, having said why).
  bool Opened() const { return Fd_ >= 0; }
  // Reads what the input has ready (blocking until something is), making room first by
  // dropping the lines taken. False at the end of the input or on a read error (said, and
  // then Failed()). Lines from Next stay valid until the next Fill.
  bool Fill();
  // The next whole line in the buffer, without its separator; at the end of the input the
  // last line may lack one. False when the buffer holds no whole line.
  bool Next(std::string_view &Line);
  // The number of the line Next gave last, counting from 1.
  size_t Number() const { return Number_; }
  const char *Name() const { return Name_; }
  // The bytes taken as lines so far.
  size_t Taken() const { return Taken_; }
  bool Failed() const { return Failed_; }
  // The longest line the buffer holds as it is: no line Next gives before the next Fill is
  // longer.
  size_t Capacity() const { return Buf_.size(); }
  // The size of a regular file, or 0, for a reader that can use it to reserve room.
  size_t SizeHint() const { return SizeHint_; }

 private:
  const char *Name_;
  char Separator_;
  int Fd_ = -1;
  bool Stdin_ = false, Ended_ = false, Failed_ = false;
  std::vector<char> Buf_;
  size_t Begin_ = 0, End_ = 0;  // the bytes not yet taken
  size_t Number_ = 0;
  size_t Taken_ = 0;
  size_t SizeHint_ = 0;
};

// Standard output through a buffer written when full, by Flush, and after each line when
// line-buffered. A write error ends the run (exit 2).
class LineWriter {
 public:
  LineWriter(char Separator, bool LineBuffered);
  ~LineWriter();
  LineWriter(const LineWriter &) = delete;
  LineWriter &operator=(const LineWriter &) = delete;

  // Bytes as they are, then the separator.
  void Line(std::string_view Bytes);
  // The same into the buffer only, without a system call (for code that may make none):
  // false, having written nothing, when the line does not fit or lines are written one by one.
  bool Append(std::string_view Bytes);
  // Length code units taken from strict UTF-8, as those bytes again, then the separator.
  void Line(const char16_t *Units, size_t Length);
  void Flush();

 private:
  void Room(size_t Size);
  void EndLine();
  char Separator_;
  bool LineBuffered_;
  std::unique_ptr<char[]> Buf_;
  size_t Used_ = 0;
};

// Items in one block that grows by doubling, without a vector's zero-filling of the room it
// adds, in large memory once large. Growing past what the host can hold throws
// std::bad_alloc.
template <typename T>
class Arena {
 public:
  T *Data() const { return Data_.get(); }
  size_t Size() const { return Size_; }
  // Room for Count more items at Data() + Size(); Commit then takes those written.
  T *Room(size_t Count) { return Capacity_ - Size_ >= Count ? Data_.get() + Size_ : Grow(Count); }
  void Commit(size_t Count) { Size_ += Count; }
  void Clear() { Size_ = 0; }

 private:
  T *Grow(size_t Count) {
    size_t Capacity = Capacity_ == 0 ? size_t{1} << 16 : Capacity_;
    while (Capacity - Size_ < Count) {
      if (Capacity > SIZE_MAX / 2 / sizeof(T)) {
        throw std::bad_alloc();
      }
      Capacity *= 2;
    }
    std::unique_ptr<T, LargeDeleter> Bigger(static_cast<T *>(AllocateLarge(Capacity * sizeof(T))));
    if (Size_ > 0) {
      std::memcpy(Bigger.get(), Data_.get(), Size_ * sizeof(T));
    }
    Data_ = std::move(Bigger);
    Capacity_ = Capacity;
    return Data_.get() + Size_;
  }

  std::unique_ptr<T, LargeDeleter> Data_;
  size_t Size_ = 0, Capacity_ = 0;
};
using UnitArena = Arena<char16_t>;
using ByteArena = Arena<char>;

// How many of the bytes are plain, from the first on: ASCII other than NUL. Each is written
// to Out as a code unit as it is passed, in chunks, so Out may receive more than that many
// units, but never more than Bytes.size().
size_t WidenPlain(std::string_view Bytes, char16_t *Out);
// The same count, writing nothing.
size_t PlainLength(std::string_view Bytes);

// Decodes one line of input, appending its code units and a terminating NUL to Units; Length
// is the number of units before the NUL. A line that is not strict UTF-8, holds a code point
// above U+FFFF or a NUL is refused with the reason, Units left as it was.
bool DecodeLine(std::string_view Line, UnitArena &Units, size_t &Length, std::string &Why);

// A line DecodeLine refused: said, with the input and line number, and skipped; under
// --strict it ends the run (exit 2) once Out is flushed.
void BadLine(const Options &O, const LineReader &In, const std::string &Why, LineWriter &Out);

// Ends the run (exit 2) naming what could not be held: What grew past Size bytes.
[[noreturn]] void TooLarge(const char *What, size_t Size);

#endif

// SPDX-License-Identifier: BSD-2-Clause
#include "LineIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "Report.h"
#include "TextCodec.h"

namespace {

// Large enough that reading and writing cost little per line, small enough to stay in cache.
const size_t BlockSize = 1 << 17;

// Eight units below 0x80 at S as their eight bytes at Out, in one vector operation where the
// target has one; false, writing nothing, when any unit is not.
bool NarrowPlain(const char16_t *S, char *Out) {
  typedef char16_t Units __attribute__((vector_size(16)));
  typedef char Bytes __attribute__((vector_size(8)));
  Units In;
  std::memcpy(&In, S, sizeof In);
  uint64_t Lanes[2];
  std::memcpy(Lanes, &In, sizeof Lanes);
  if (((Lanes[0] | Lanes[1]) & 0xFF80FF80FF80FF80u) != 0) {
    return false;
  }
  const Bytes Narrow = __builtin_convertvector(In, Bytes);
  std::memcpy(Out, &Narrow, sizeof Narrow);
  return true;
}

}  // namespace

std::string InputName(const char *Name) {
  return std::strcmp(Name, "-") == 0 ? "(standard input)" : Shown(Name);
}

void TooLarge(const char *What, size_t Size) {
  Die(ExitUsage, std::string(What) + " reached " + std::to_string(Size) +
                     " bytes, more than this host can hold");
}

LineReader::LineReader(const char *Name, char Separator) : Name_(Name), Separator_(Separator) {
  Stdin_ = std::strcmp(Name, "-") == 0;
  Fd_ = Stdin_ ? 0 : open(Name, O_RDONLY | O_CLOEXEC);
  if (Fd_ < 0) {
    Warn(InputName(Name) + ": " + std::strerror(errno));
    return;
  }
  struct stat S {};
  if (fstat(Fd_, &S) == 0 && S_ISREG(S.st_mode) && S.st_size > 0) {
    SizeHint_ = static_cast<size_t>(S.st_size);
  }
  Buf_.resize(BlockSize);
}

LineReader::~LineReader() {
  if (Fd_ > 0 && !Stdin_) {
    close(Fd_);
  }
}

bool LineReader::Fill() {
  if (Ended_ || Fd_ < 0) {
    return false;
  }
  // Keep only the bytes not yet taken, at the front; a line longer than the buffer doubles it.
  if (Begin_ > 0) {
    std::memmove(Buf_.data(), Buf_.data() + Begin_, End_ - Begin_);
    End_ -= Begin_;
    Begin_ = 0;
  }
  if (Buf_.size() - End_ < BlockSize / 2) {
    const size_t Size = Buf_.size();
    try {
      Buf_.resize(Size * 2);
    } catch (const std::bad_alloc &) {
      TooLarge(("a line of " + InputName(Name_)).c_str(), Size);
    } catch (const std::length_error &) {
      TooLarge(("a line of " + InputName(Name_)).c_str(), Size);
    }
  }
  for (;;) {
    ssize_t N = read(Fd_, Buf_.data() + End_, Buf_.size() - End_);
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N < 0) {
      Warn(InputName(Name_) + ": " + std::strerror(errno));
      Failed_ = true;
      Ended_ = true;
      return false;
    }
    if (N == 0) {
      Ended_ = true;
      // The last line, without a separator, is still to be taken.
      return Begin_ < End_;
    }
    End_ += static_cast<size_t>(N);
    return true;
  }
}

bool LineReader::Next(std::string_view &Line) {
  if (Begin_ == End_) {
    return false;
  }
  const char *Start = Buf_.data() + Begin_;
  const auto *Stop = static_cast<const char *>(std::memchr(Start, Separator_, End_ - Begin_));
  if (Stop == nullptr) {
    if (!Ended_) {
      return false;
    }
    Line = std::string_view(Start, End_ - Begin_);
    Begin_ = End_;
  } else {
    Line = std::string_view(Start, static_cast<size_t>(Stop - Start));
    Begin_ += Line.size() + 1;
  }
  Number_++;
  Taken_ += Line.size() + 1;
  return true;
}

LineWriter::LineWriter(char Separator, bool LineBuffered)
    : Separator_(Separator),
      LineBuffered_(LineBuffered || isatty(1) == 1),
      Buf_(new char[BlockSize]) {}

LineWriter::~LineWriter() {
  Flush();
}

void LineWriter::Flush() {
  // Whatever stdio holds goes first, so that output keeps its order.
  std::fflush(stdout);
  for (size_t Done = 0; Done < Used_;) {
    ssize_t N = write(1, Buf_.get() + Done, Used_ - Done);
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N <= 0) {
      Used_ = 0;
      Die(ExitUsage, std::string("standard output: ") + std::strerror(N < 0 ? errno : EIO));
    }
    Done += static_cast<size_t>(N);
  }
  Used_ = 0;
}

void LineWriter::Room(size_t Size) {
  if (BlockSize - Used_ < Size) {
    Flush();
  }
}

void LineWriter::EndLine() {
  Room(1);
  Buf_[Used_++] = Separator_;
  if (LineBuffered_) {
    Flush();
  }
}

void LineWriter::Line(std::string_view Bytes) {
  while (BlockSize - Used_ < Bytes.size()) {
    const size_t Part = BlockSize - Used_;
    std::memcpy(Buf_.get() + Used_, Bytes.data(), Part);
    Used_ += Part;
    Bytes.remove_prefix(Part);
    Flush();
  }
  std::memcpy(Buf_.get() + Used_, Bytes.data(), Bytes.size());
  Used_ += Bytes.size();
  EndLine();
}

void LineWriter::Line(const char16_t *Units, size_t Length) {
  const char16_t *S = Units, *End = Units + Length;
  while (S < End) {
    // As many units as surely fit, at three bytes each at most.
    Room(std::min<size_t>(3 * static_cast<size_t>(End - S), BlockSize / 2));
    const char16_t *Stop =
        S + std::min<size_t>(static_cast<size_t>(End - S), (BlockSize - Used_) / 3);
    char *Out = Buf_.get() + Used_;
    for (; S < Stop; S++) {
      if (Stop - S >= 8 && NarrowPlain(S, Out)) {
        S += 7;
        Out += 8;
        continue;
      }
      const unsigned C = *S;
      if (C < 0x80) {
        *Out++ = static_cast<char>(C);
      } else if (C < 0x800) {
        *Out++ = static_cast<char>(0xC0 | C >> 6);
        *Out++ = static_cast<char>(0x80 | (C & 0x3F));
      } else {
        *Out++ = static_cast<char>(0xE0 | C >> 12);
        *Out++ = static_cast<char>(0x80 | (C >> 6 & 0x3F));
        *Out++ = static_cast<char>(0x80 | (C & 0x3F));
      }
    }
    Used_ = static_cast<size_t>(Out - Buf_.get());
  }
  EndLine();
}

char16_t *UnitArena::Room(size_t Count) {
  if (Capacity_ - Size_ < Count) {
    size_t Capacity = Capacity_ == 0 ? BlockSize : Capacity_;
    while (Capacity - Size_ < Count) {
      if (Capacity > SIZE_MAX / 2 / sizeof(char16_t)) {
        throw std::bad_alloc();
      }
      Capacity *= 2;
    }
    std::unique_ptr<char16_t[]> Bigger(new char16_t[Capacity]);
    if (Size_ > 0) {
      std::memcpy(Bigger.get(), Data_.get(), Size_ * sizeof(char16_t));
    }
    Data_ = std::move(Bigger);
    Capacity_ = Capacity;
  }
  return Data_.get() + Size_;
}

bool DecodeLine(std::string_view Line, UnitArena &Units, size_t &Length, std::string &Why) {
  char16_t *Room = Units.Room(Line.size() + 1);
  if (!DecodeText(Line, false, Room, Length, Why)) {
    if (Why.rfind("U+0000", 0) == 0) {
      Why = "a NUL byte (use -z for NUL-separated input)";
    }
    return false;
  }
  Room[Length] = 0;
  Units.Commit(Length + 1);
  return true;
}

void BadLine(const Options &O, const LineReader &In, const std::string &Why, LineWriter &Out) {
  const std::string Where = InputName(In.Name()) + ":" + std::to_string(In.Number()) + ": " + Why;
  if (O.Strict) {
    Out.Flush();
    Die(ExitUsage, Where);
  }
  Warn(Where + "; line skipped");
}

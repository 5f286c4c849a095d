// SPDX-License-Identifier: BSD-2-Clause
#include "LineIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Report.h"
#include "TextCodec.h"

namespace {

// Large enough that reading and writing cost little per line, small enough to stay in cache.
const size_t BlockSize = 1 << 19;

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

// The first byte C from P on, before End, or nullptr. Lines are short, and a call of memchr
// costs more than finding a separator in the first chunk or two.
const char *Find(const char *P, const char *End, char C) {
#if defined(__SSE2__)
  const __m128i Wanted = _mm_set1_epi8(C);
  for (; End - P >= 16; P += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(P));
    if (const unsigned Hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(V, Wanted)));
        Hits != 0) {
      return P + __builtin_ctz(Hits);
    }
  }
#endif
  return static_cast<const char *>(std::memchr(P, C, static_cast<size_t>(End - P)));
}

// WidenPlain, or with Widen false only its count, writing nothing.
template <bool Widen>
size_t Plain(std::string_view Bytes, char16_t *Out) {
  const auto *Start = reinterpret_cast<const unsigned char *>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = 0;
  // Whole chunks, then one more that ends where the bytes do, overlapping the one before:
  // nothing is read or written past the end, and no byte is taken one at a time.
#if defined(__SSE2__)
  if (N >= 16) {
    const __m128i Zero = _mm_setzero_si128();
    for (;; I = std::min(I + 16, N - 16)) {
      const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Start + I));
      if constexpr (Widen) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + I), _mm_unpacklo_epi8(V, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + I + 8), _mm_unpackhi_epi8(V, Zero));
      }
      const __m128i Marks = _mm_or_si128(V, _mm_cmpeq_epi8(V, Zero));
      if (const unsigned Stops = static_cast<unsigned>(_mm_movemask_epi8(Marks)); Stops != 0) {
        return I + static_cast<size_t>(__builtin_ctz(Stops));
      }
      if (I == N - 16) {
        return N;
      }
    }
  }
#endif
  if (N >= 8) {
    const uint64_t Low = 0x0101010101010101u, High = 0x8080808080808080u;
    for (;; I = std::min(I + 8, N - 8)) {
      uint64_t V;
      std::memcpy(&V, Start + I, sizeof V);
      uint64_t Stops = (V | ((V - Low) & ~V)) & High;
      if constexpr (std::endian::native == std::endian::big) {
        Stops = __builtin_bswap64(Stops);
      }
      if constexpr (Widen) {
        WidenChunk(Start + I, Out + I);
      }
      if (Stops != 0) {
        return I + static_cast<size_t>(__builtin_ctzll(Stops)) / 8;
      }
      if (I == N - 8) {
        return N;
      }
    }
  }
  for (; I < N && Start[I] < 0x80 && Start[I] != 0; I++) {
    if constexpr (Widen) {
      Out[I] = Start[I];
    }
  }
  return I;
}

}  // namespace

size_t WidenPlain(std::string_view Bytes, char16_t *Out) {
  return Plain<true>(Bytes, Out);
}

size_t PlainLength(std::string_view Bytes) {
  return Plain<false>(Bytes, nullptr);
}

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
  const char *Stop = Find(Start, Buf_.data() + End_, Separator_);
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

bool LineWriter::Append(std::string_view Bytes) {
  if (LineBuffered_ || BlockSize - Used_ <= Bytes.size()) {
    return false;
  }
  std::memcpy(Buf_.get() + Used_, Bytes.data(), Bytes.size());
  Used_ += Bytes.size();
  Buf_[Used_++] = Separator_;
  return true;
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

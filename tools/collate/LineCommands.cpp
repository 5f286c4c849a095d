// SPDX-License-Identifier: BSD-2-Clause
// The commands that read lines: filter, which streams, and sort, which holds its lines'
// bytes, their keys and an index of both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "Commands.h"
#include "HostSort.h"
#include "ImageCall.h"
#include "LargeMemory.h"
#include "LineIo.h"
#include "MergeSort.h"
#include "Report.h"
#include "TextCodec.h"

namespace {

// Makes Line's units in the guarded buffer the next call hands over as its first string (or
// its second), straight from the bytes while they are plain ASCII, through Scratch (room
// for Line's units) otherwise. False for a line that is not strict UTF-8 or holds a NUL.
bool PlaceLine(fw::BatchCalls &M, bool Second, std::string_view Line, UnitArena &Scratch) {
  auto Room = [&](size_t Units) { return Second ? M.SecondRoom(Units) : M.StringRoom(Units); };
  if (WidenPlain(Line, Room(Line.size())) == Line.size()) {
    return true;
  }
  size_t Units;
  if (!DecodeStrict(Line, Scratch.Data(), Units)) {
    return false;
  }
  std::copy_n(Scratch.Data(), Units, Room(Units));
  return true;
}

struct FilterRun {
  FilterRun(Context &Run, Prepared &Args, char Separator)
      : C(Run), P(Args), Out(Separator, Run.O.LineBuffered), Members(Run.Firmware, Run.Record) {}

  Context &C;
  Prepared &P;
  LineWriter Out;
  size_t Count = 0;
  fw::GuardedCollation Members;
  UnitArena Scratch;  // a line that is not plain ASCII, decoded before it is placed
  std::string Why;

  // Why a run of Match stopped.
  enum Stop {
    NeedInput,  // no whole line left in the reader
    Pending,    // a selected line, in Line, is still to be written
    Answered,   // -q has its answer
    Refused,    // the line in Line cannot be decoded
  };

  // Matches the whole lines In holds, in one guarded run of calls on the image's thread,
  // each line made in the guarded buffer straight from its bytes. That thread may make no
  // system call and allocate nothing, so a selected line goes into Out's buffer only while
  // it fits, and a line to report stops the run.
  Stop Match(LineReader &In, std::string_view &Line) {
    const char16_t *Pattern = P.A.data();
    const size_t PatternUnits = std::char_traits<char16_t>::length(Pattern);
    const size_t Longest = std::max(PatternUnits, In.Capacity());
    Scratch.Room(Longest);
    Stop Stopped = NeedInput;
    fw::GuardedCollation &G = Members;
    CallImage(G, [&] {
      return G.Batch("MetaiMatch", Longest, [&](fw::BatchCalls &M) {
        Stopped = MatchEach(M, In, Pattern, PatternUnits, Line);
      });
    });
    return Stopped;
  }

  Stop MatchEach(fw::BatchCalls &M, LineReader &In, const char16_t *Pattern, size_t PatternUnits,
                 std::string_view &Line) {
    while (In.Next(Line)) {
      if (!PlaceLine(M, false, Line, Scratch)) {
        return Refused;
      }
      if (M.PlacedMetaiMatch(Pattern, PatternUnits) == C.O.Invert) {
        continue;
      }
      Count++;
      if (C.O.Quiet) {
        return Answered;
      }
      if (!C.O.Count && !Out.Append(Line)) {
        return Pending;
      }
    }
    return NeedInput;
  }
};

// Reads every input through F; true when -q has its answer.
bool FilterAll(FilterRun &F, const std::vector<const char *> &Files, char Separator, bool &Failed) {
  for (const char *Name : Files) {
    LineReader In(Name, Separator);
    if (!In.Opened()) {
      Failed = true;
      continue;
    }
    while (In.Fill()) {
      std::string_view Line;
      for (FilterRun::Stop S; (S = F.Match(In, Line)) != FilterRun::NeedInput;) {
        if (S == FilterRun::Answered) {
          return true;
        }
        if (S == FilterRun::Pending) {
          F.Out.Line(Line);
          continue;
        }
        // Decoded again here, where the reason may be put into words.
        size_t Length;
        if (!DecodeLine(Line, F.Scratch, Length, F.Why)) {
          BadLine(F.C.O, In, F.Why, F.Out);
        }
        F.Scratch.Clear();
      }
    }
    Failed = Failed || In.Failed();
  }
  return false;
}

}  // namespace

int RunFilter(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  const char Separator = C.O.Null ? '\0' : '\n';
  FilterRun F(C, P, Separator);
  bool Failed = false;
  try {
    if (FilterAll(F, P.Files, Separator, Failed)) {
      return ExitTrue;
    }
  } catch (const std::bad_alloc &) {
    TooLarge("a line", F.Scratch.Size() * sizeof(char16_t));
  }
  F.Out.Flush();
  if (C.O.Count) {
    std::printf("%zu\n", F.Count);
  }
  return Failed ? ExitUsage : F.Count > 0 ? ExitTrue : ExitFalse;
}

namespace {

// A line held for sorting: its bytes and the separator after them at Text in the held
// bytes, Length of them before it; its key, the line's units as the image's StrUpr makes
// them, at Key in the held keys, Units of them and a line feed. Prefix holds the key's first
// eight units after those every key shares, for quick comparisons.
struct Entry {
  uint64_t Prefix[2];
  size_t Key;
  size_t Text;
  uint32_t Units;
  uint32_t Length;
};
using Entries = std::vector<Entry, LargeAllocator<Entry>>;

struct Held {
  ByteArena Bytes;
  UnitArena Keys;
  Entries Lines;
  size_t Taken = 0;  // the input taken so far, and the file being read
};

// Reads every input into H, each line checked as the image will be handed it; false when
// one could not be read.
bool ReadAll(Context &C, const std::vector<const char *> &Files, Held &H, LineWriter &Out) {
  const char Separator = C.O.Null ? '\0' : '\n';
  bool Failed = false;
  std::string Why;
  UnitArena Units;
  for (const char *Name : Files) {
    LineReader In(Name, Separator);
    if (!In.Opened()) {
      Failed = true;
      continue;
    }
    const size_t Before = H.Taken;
    H.Taken += In.SizeHint();
    // Room for a file's bytes at once; names are rarely shorter than 32 bytes.
    H.Bytes.Room(In.SizeHint() + 1);
    H.Lines.reserve(H.Lines.size() + In.SizeHint() / 32);
    while (In.Fill()) {
      std::string_view Line;
      while (In.Next(Line)) {
        H.Taken = std::max(H.Taken, Before + In.Taken());
        size_t Length = Line.size();
        if (PlainLength(Line) != Line.size()) {
          if (!DecodeLine(Line, Units, Length, Why)) {
            BadLine(C.O, In, Why, Out);
            continue;
          }
          Units.Clear();
        }
        if (Line.size() > UINT32_MAX) {
          throw std::bad_alloc();
        }
        const size_t Text = H.Bytes.Size();
        char *Bytes = H.Bytes.Room(Line.size() + 1);
        std::memcpy(Bytes, Line.data(), Line.size());
        Bytes[Line.size()] = Separator;
        H.Bytes.Commit(Line.size() + 1);
        H.Lines.push_back(
            {{0, 0}, 0, Text, static_cast<uint32_t>(Length), static_cast<uint32_t>(Line.size())});
      }
    }
    Failed = Failed || In.Failed();
  }
  return !Failed;
}

// The most units the keys take in one call of StrUpr, a longer line alone excepted.
constexpr size_t KeyChunk = size_t{1} << 15;

// How many bytes every line begins with alike, ASCII only: names in one folder share the
// folder. Keys leave them out, and cost less to make, hold and compare.
size_t SharedStart(const char *Bytes, const Entries &L) {
  if (L.empty()) {
    return 0;
  }
  const char *First = Bytes + L[0].Text;
  size_t Shared = 0;
  while (Shared < L[0].Length && static_cast<unsigned char>(First[Shared]) < 0x80) {
    Shared++;
  }
  for (const Entry &E : L) {
    const char *Line = Bytes + E.Text;
    const size_t N = std::min<size_t>(Shared, E.Length);
    if (N == Shared && std::memcmp(Line, First, N) == 0) {
      continue;
    }
    size_t I = 0;
    while (I < N && Line[I] == First[I]) {
      I++;
    }
    Shared = I;
  }
  return Shared;
}

// Each line's key, its units after the Shared bytes every line starts with, made by calls of
// StrUpr on runs of lines joined by line feeds: StrUpr changes each unit on its own, so each
// line's part of the answer is its StrUpr, made with one call for many lines. A StrUpr that
// works otherwise gives keys in some other order, which the check of the order with StriColl
// finds. Every line was decoded when read, and only a line of plain ASCII has as many units
// as bytes.
void MakeKeys(fw::BatchCalls &M, const char *Bytes, size_t Shared, const Entries &L,
              char16_t *Keys) {
  for (size_t First = 0, Last; First < L.size(); First = Last + 1) {
    size_t Units = L[First].Units;
    for (Last = First; Last + 1 < L.size() && Units + 1 + L[Last + 1].Units <= KeyChunk; Last++) {
      Units += 1 + L[Last + 1].Units;
    }
    char16_t *Out = M.StringRoom(Units);
    for (size_t I = First; I <= Last; I++) {
      const std::string_view Line(Bytes + L[I].Text + Shared, L[I].Length - Shared);
      size_t Made = L[I].Units;
      if (Made == Line.size()) {
        WidenPlain(Line, Out);
      } else {
        DecodeStrict(Line, Out, Made);
      }
      Out += Made;
      if (I < Last) {
        *Out++ = u'\n';
      }
    }
    std::memcpy(Keys + L[First].Key, M.PlacedStrUpr(), Units * sizeof(char16_t));
  }
}

// The eight units of the key from Skip on, a unit past its end as 0.
void SetPrefix(Entry &E, const char16_t *Key, size_t Skip) {
  for (size_t Half = 0; Half < 2; Half++) {
    uint64_t Prefix = 0;
    for (size_t I = Skip + 4 * Half; I < Skip + 4 * Half + 4; I++) {
      Prefix = Prefix << 16 | (I < E.Units ? Key[I] : 0);
    }
    E.Prefix[Half] = Prefix;
  }
}

// How many units every key begins with alike: names in one folder share it, and comparing it
// again and again is what would cost most.
size_t CommonStart(const char16_t *Keys, const Entries &L) {
  if (L.empty()) {
    return 0;
  }
  size_t Common = L[0].Units;
  const char16_t *First = Keys + L[0].Key;
  for (const Entry &E : L) {
    const char16_t *K = Keys + E.Key;
    size_t I = 0;
    while (I < Common && I < E.Units && K[I] == First[I]) {
      I++;
    }
    Common = I;
  }
  return Common;
}

// The keys' order, units compared as numbers, a proper prefix first; every key begins with
// the same Skip units.
int KeyOrder(const char16_t *Keys, size_t Skip, const Entry &A, const Entry &B) {
  for (size_t Half = 0; Half < 2; Half++) {
    if (A.Prefix[Half] != B.Prefix[Half]) {
      return A.Prefix[Half] < B.Prefix[Half] ? -1 : 1;
    }
  }
  const char16_t *KA = Keys + A.Key, *KB = Keys + B.Key;
  const size_t N = std::min(A.Units, B.Units);
  for (size_t I = Skip + 8; I < N; I++) {
    if (KA[I] != KB[I]) {
      return KA[I] < KB[I] ? -1 : 1;
    }
  }
  return A.Units < B.Units ? -1 : A.Units > B.Units ? 1 : 0;
}

// The lines' bytes with their separators in the order of L, gathered into Out on threads of
// their own: the reads are scattered, and a pass in order over the result is quick.
void Gather(const char *Bytes, const Entries &L, char *Out) {
  const size_t N = L.size();
  const unsigned Parts = N < 65536 ? 1 : HostThreads();
  std::vector<size_t> Start(Parts + 1, 0);
  OnThreads(Parts, [&](unsigned I) {
    for (size_t J = PartStart(N, Parts, I); J < PartStart(N, Parts, I + 1); J++) {
      Start[I + 1] += L[J].Length + 1;
    }
  });
  for (unsigned I = 0; I < Parts; I++) {
    Start[I + 1] += Start[I];
  }
  OnThreads(Parts, [&](unsigned I) {
    char *To = Out + Start[I];
    for (size_t J = PartStart(N, Parts, I); J < PartStart(N, Parts, I + 1); J++) {
      std::memcpy(To, Bytes + L[J].Text, L[J].Length + 1);
      To += L[J].Length + 1;
    }
  });
}

}  // namespace

// The order is StriColl's, found in two ways. First the lines are put in the order of their
// keys, the image's StrUpr of each, by host code alone; then StriColl checks every adjacent
// pair. A StriColl that agrees everywhere (as one that folds as StrUpr does) confirms the
// order is its own, stable, in one call a line. Otherwise the lines are sorted again by
// StriColl alone, with the merge sort.
int RunSort(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  LineWriter Out(C.O.Null ? '\0' : '\n', false);
  Held H;
  std::vector<size_t> Order, Scratch;
  std::vector<signed char> Same;
  UnitArena Decoded;  // a line that is not plain ASCII, decoded before it is placed
  std::unique_ptr<char, LargeDeleter> Sorted;
  size_t Longest = 0;
  auto Hold = [&](auto &&Step) {
    try {
      Step();
    } catch (const std::bad_alloc &) {
      TooLarge("the input to sort", H.Taken);
    } catch (const std::length_error &) {
      TooLarge("the input to sort", H.Taken);
    }
  };
  bool Read = true;
  Hold([&] {
    Read = ReadAll(C, P.Files, H, Out);
    Same.resize(H.Lines.size());
    for (const Entry &E : H.Lines) {
      Longest = std::max<size_t>(Longest, E.Length);
    }
    Decoded.Room(Longest);
  });
  if (!Read) {
    return ExitUsage;
  }
  const size_t N = H.Lines.size();
  const char *Bytes = H.Bytes.Data();
  Entries &L = H.Lines;
  const size_t Shared = SharedStart(Bytes, L);
  size_t KeyUnits = 0;
  for (Entry &E : L) {
    E.Units -= static_cast<uint32_t>(Shared);
    E.Key = KeyUnits;
    KeyUnits += E.Units + 1;
  }
  Hold([&] {
    H.Keys.Room(KeyUnits);
    H.Keys.Commit(KeyUnits);
  });
  char16_t *Keys = H.Keys.Data();
  // The room the sort's merges and the gathered lines take, had and first touched on a thread
  // of its own while the image makes the keys.
  Entries Merges;
  bool HaveRoom = true;
  auto Prepare = [&] {
    try {
      Merges.resize(N);
      Sorted.reset(static_cast<char *>(AllocateLarge(H.Bytes.Size())));
    } catch (const std::bad_alloc &) {
      HaveRoom = false;
    } catch (const std::length_error &) {
      HaveRoom = false;
    }
  };
  std::thread Preparing;
  try {
    Preparing = std::thread(Prepare);
  } catch (const std::system_error &) {
    Prepare();
  }
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] {
    return G.Batch("StrUpr", std::max(KeyChunk, Longest),
                   [&](fw::BatchCalls &M) { MakeKeys(M, Bytes, Shared, L, Keys); });
  });
  if (Preparing.joinable()) {
    Preparing.join();
  }
  if (!HaveRoom) {
    TooLarge("the input to sort", H.Taken);
  }
  const size_t Skip = CommonStart(Keys, L);
  for (Entry &E : L) {
    SetPrefix(E, Keys + E.Key, Skip);
  }
  const bool Reverse = C.O.Reverse;
  Hold([&] {
    HostSort(
        L,
        [&](const Entry &A, const Entry &B) {
          const int K = KeyOrder(Keys, Skip, A, B);
          return K != 0 ? (Reverse ? K > 0 : K < 0) : A.Text < B.Text;
        },
        HostThreads(), &Merges);
  });
  Gather(Bytes, L, Sorted.get());
  // Every line was decoded once when read, so each can be placed again.
  auto Line = [](const char *At, const Entry &E) { return std::string_view(At, E.Length); };
  bool Agrees = true;
  CallImage(G, [&] {
    return G.Batch("StriColl", Longest, [&](fw::BatchCalls &M) {
      const char *Previous = Sorted.get();
      for (size_t I = 1; I < N && Agrees; I++) {
        const char *Next = Previous + L[I - 1].Length + 1;
        PlaceLine(M, false, Line(Previous, L[I - 1]), Decoded);
        PlaceLine(M, true, Line(Next, L[I]), Decoded);
        const fw::Intn D = M.PlacedStriColl();
        Agrees = (Reverse ? D >= 0 : D <= 0) && (D != 0 || L[I - 1].Text < L[I].Text);
        Same[I] = D == 0;
        Previous = Next;
      }
    });
  });
  if (Agrees) {
    // Equal lines lie together in their input order: -u keeps the first of each group.
    const char *At = Sorted.get();
    for (size_t I = 0; I < N; At += L[I].Length + 1, I++) {
      if (!C.O.Unique || I == 0 || Same[I] == 0) {
        Out.Line(Line(At, L[I]));
      }
    }
    Out.Flush();
    return ExitTrue;
  }
  Hold([&] {
    Order.resize(N);
    Scratch.resize(N);
  });
  for (size_t I = 0; I < N; I++) {
    Order[I] = I;
  }
  // Back to the input order, in which the held bytes lie.
  std::sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return L[A].Text < L[B].Text; });
  CallImage(G, [&] {
    return G.Batch("StriColl", Longest, [&](fw::BatchCalls &M) {
      auto Compare = [&](size_t A, size_t B) {
        PlaceLine(M, false, Line(Bytes + L[A].Text, L[A]), Decoded);
        PlaceLine(M, true, Line(Bytes + L[B].Text, L[B]), Decoded);
        return M.PlacedStriColl();
      };
      MergeSort(Order.data(), Scratch.data(), N, [&](size_t A, size_t B) {
        return Reverse ? Compare(A, B) > 0 : Compare(A, B) < 0;
      });
      if (C.O.Unique) {
        for (size_t I = 1; I < N; I++) {
          Same[I] = Compare(Order[I - 1], Order[I]) == 0;
        }
      }
    });
  });
  for (size_t I = 0; I < N; I++) {
    if (!C.O.Unique || I == 0 || Same[I] == 0) {
      Out.Line(Line(Bytes + L[Order[I]].Text, L[Order[I]]));
    }
  }
  Out.Flush();
  return ExitTrue;
}

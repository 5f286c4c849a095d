// SPDX-License-Identifier: BSD-2-Clause
// The commands that read lines: filter, which streams, and sort, which holds its input as
// one buffer of code units and an index into it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "Commands.h"
#include "ImageCall.h"
#include "LineIo.h"
#include "MergeSort.h"
#include "Report.h"
#include "TextCodec.h"

namespace {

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
      char16_t *String = M.StringRoom(Line.size());
      if (WidenPlain(Line, String) != Line.size()) {
        size_t Units;
        if (!DecodeStrict(Line, Scratch.Data(), Units)) {
          return Refused;
        }
        String = M.StringRoom(Units);
        std::copy_n(Scratch.Data(), Units, String);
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

// A line held for sorting: its units at Line in the buffer, Length of them and a NUL, then
// the same again as the image's StrUpr makes them, the key; Prefix holds the key's first
// eight units, for quick comparisons.
struct Entry {
  uint64_t Prefix[2];
  size_t Line;
  size_t Length;
};

struct Held {
  UnitArena Units;
  std::vector<Entry> Lines;
  size_t Bytes = 0;  // the input taken so far, and the file being read
};

// Reads every input into H; false when one could not be read.
bool ReadAll(Context &C, const std::vector<const char *> &Files, Held &H, LineWriter &Out) {
  const char Separator = C.O.Null ? '\0' : '\n';
  bool Failed = false;
  std::string Why;
  for (const char *Name : Files) {
    LineReader In(Name, Separator);
    if (!In.Opened()) {
      Failed = true;
      continue;
    }
    const size_t Before = H.Bytes;
    H.Bytes += In.SizeHint();
    // Room for a file's lines and keys at once: no unit takes less than a byte, and each
    // NUL takes the place of a separator.
    H.Units.Room(2 * (In.SizeHint() + 1));
    while (In.Fill()) {
      std::string_view Line;
      size_t Length;
      for (LineReader::Found Got;
           (Got = In.Next(Line, H.Units, Length, Why)) != LineReader::NoLine;) {
        H.Bytes = std::max(H.Bytes, Before + In.Taken());
        if (Got == LineReader::Refused) {
          BadLine(C.O, In, Why, Out);
          continue;
        }
        const size_t First = H.Units.Size() - Length - 1;
        char16_t *Key = H.Units.Room(Length + 1);
        std::copy(H.Units.Data() + First, H.Units.Data() + First + Length + 1, Key);
        H.Units.Commit(Length + 1);
        H.Lines.push_back({{0, 0}, First, Length});
      }
    }
    Failed = Failed || In.Failed();
  }
  return !Failed;
}

// The eight units of the key from Skip on, a unit past its end as 0.
void SetPrefix(Entry &E, const char16_t *Key, size_t Skip) {
  for (size_t Half = 0; Half < 2; Half++) {
    uint64_t Prefix = 0;
    for (size_t I = Skip + 4 * Half; I < Skip + 4 * Half + 4; I++) {
      Prefix = Prefix << 16 | (I < E.Length ? Key[I] : 0);
    }
    E.Prefix[Half] = Prefix;
  }
}

const char16_t *KeyOf(const char16_t *Units, const Entry &E) {
  return Units + E.Line + E.Length + 1;
}

// How many units every key begins with alike: names in one folder share it, and comparing it
// again and again is what would cost most.
size_t CommonStart(const char16_t *Units, const std::vector<Entry> &L) {
  if (L.empty()) {
    return 0;
  }
  size_t Common = L[0].Length;
  const char16_t *First = KeyOf(Units, L[0]);
  for (const Entry &E : L) {
    const char16_t *K = KeyOf(Units, E);
    size_t I = 0;
    while (I < Common && I < E.Length && K[I] == First[I]) {
      I++;
    }
    Common = I;
  }
  return Common;
}

// The keys' order, units compared as numbers, a proper prefix first; every key begins with
// the same Skip units.
int KeyOrder(const char16_t *Units, size_t Skip, const Entry &A, const Entry &B) {
  for (size_t Half = 0; Half < 2; Half++) {
    if (A.Prefix[Half] != B.Prefix[Half]) {
      return A.Prefix[Half] < B.Prefix[Half] ? -1 : 1;
    }
  }
  const char16_t *KA = KeyOf(Units, A), *KB = KeyOf(Units, B);
  const size_t N = std::min(A.Length, B.Length);
  for (size_t I = Skip + 8; I < N; I++) {
    if (KA[I] != KB[I]) {
      return KA[I] < KB[I] ? -1 : 1;
    }
  }
  return A.Length < B.Length ? -1 : A.Length > B.Length ? 1 : 0;
}

// Sorts V by Less, a total order, in host code only: in parts on threads of their own, then
// merged pairwise, as sort(1) does with its --parallel.
template <typename T, typename Less>
void HostSort(std::vector<T> &V, Less IsLess) {
  const size_t N = V.size();
  const unsigned Parts = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  if (Parts < 2 || N < 65536) {
    std::sort(V.begin(), V.end(), IsLess);
    return;
  }
  std::vector<size_t> Bounds(Parts + 1);
  for (unsigned I = 0; I <= Parts; I++) {
    Bounds[I] = N / Parts * I + std::min<size_t>(I, N % Parts);
  }
  auto At = [](std::vector<T> &W, size_t I) { return W.begin() + static_cast<std::ptrdiff_t>(I); };
  auto OnThreads = [&](unsigned Count, auto &&Work) {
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
    for (std::thread &W : Threads) {
      W.join();
    }
  };
  OnThreads(Parts, [&](unsigned I) { std::sort(At(V, Bounds[I]), At(V, Bounds[I + 1]), IsLess); });
  std::vector<T> Other(N);
  for (unsigned Width = 1; Width < Parts; Width *= 2) {
    const unsigned Pairs = (Parts + 2 * Width - 1) / (2 * Width);
    OnThreads(Pairs, [&](unsigned P) {
      const size_t Lo = Bounds[std::min(Parts, 2 * Width * P)];
      const size_t Mid = Bounds[std::min(Parts, 2 * Width * P + Width)];
      const size_t Hi = Bounds[std::min(Parts, 2 * Width * (P + 1))];
      std::merge(At(V, Lo), At(V, Mid), At(V, Mid), At(V, Hi), At(Other, Lo), IsLess);
    });
    V.swap(Other);
  }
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
  const size_t N = [&] {
    try {
      if (!ReadAll(C, P.Files, H, Out)) {
        return SIZE_MAX;
      }
      Same.resize(H.Lines.size());
    } catch (const std::bad_alloc &) {
      TooLarge("the input to sort", H.Bytes);
    } catch (const std::length_error &) {
      TooLarge("the input to sort", H.Bytes);
    }
    return H.Lines.size();
  }();
  if (N == SIZE_MAX) {
    return ExitUsage;
  }
  char16_t *Units = H.Units.Data();
  std::vector<Entry> &L = H.Lines;
  size_t Longest = 0;
  for (const Entry &E : L) {
    Longest = std::max<size_t>(Longest, E.Length);
  }
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] {
    return G.Batch("StrUpr", Longest, [&](fw::BatchCalls &M) {
      for (Entry &E : L) {
        M.StrUpr(const_cast<char16_t *>(KeyOf(Units, E)), E.Length);
      }
    });
  });
  const size_t Skip = CommonStart(Units, L);
  for (Entry &E : L) {
    SetPrefix(E, KeyOf(Units, E), Skip);
  }
  const bool Reverse = C.O.Reverse;
  try {
    HostSort(L, [&](const Entry &A, const Entry &B) {
      const int K = KeyOrder(Units, Skip, A, B);
      return K != 0 ? (Reverse ? K > 0 : K < 0) : A.Line < B.Line;
    });
  } catch (const std::bad_alloc &) {
    TooLarge("the input to sort", H.Bytes);
  }
  bool Agrees = true;
  CallImage(G, [&] {
    return G.Batch("StriColl", Longest, [&](fw::BatchCalls &M) {
      for (size_t I = 1; I < N && Agrees; I++) {
        const fw::Intn D =
            M.StriColl(Units + L[I - 1].Line, L[I - 1].Length, Units + L[I].Line, L[I].Length);
        Agrees = (Reverse ? D >= 0 : D <= 0) && (D != 0 || L[I - 1].Line < L[I].Line);
        Same[I] = D == 0;
      }
    });
  });
  if (!Agrees) {
    try {
      Order.resize(N);
      Scratch.resize(N);
    } catch (const std::bad_alloc &) {
      TooLarge("the input to sort", H.Bytes);
    }
    for (size_t I = 0; I < N; I++) {
      Order[I] = L[I].Line;
    }
    std::sort(Order.begin(), Order.end());  // back to the input order
    CallImage(G, [&] {
      return G.Batch("StriColl", Longest, [&](fw::BatchCalls &M) {
        auto Compare = [&](size_t A, size_t B) { return M.StriColl(Units + A, Units + B); };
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
  }
  // Equal lines lie together in their input order: -u keeps the first of each group.
  for (size_t I = 0; I < N; I++) {
    if (!C.O.Unique || I == 0 || Same[I] == 0) {
      if (Agrees) {
        Out.Line(Units + L[I].Line, L[I].Length);
      } else {
        const char16_t *Line = Units + Order[I];
        Out.Line(Line, std::char_traits<char16_t>::length(Line));
      }
    }
  }
  Out.Flush();
  return ExitTrue;
}

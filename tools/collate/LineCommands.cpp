// SPDX-License-Identifier: BSD-2-Clause
// The commands that read lines: filter, which streams, and sort, which holds its input as
// one buffer of code units and an index into it.
#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "Commands.h"
#include "ImageCall.h"
#include "LineIo.h"
#include "MergeSort.h"
#include "Report.h"

namespace {

// The lines of one block of input, decoded for the image: each starts at Text[I] in Units.
struct Block {
  std::vector<char16_t> Units;
  std::vector<std::string_view> Bytes;
  std::vector<size_t> Text;
  std::vector<unsigned char> Selected;

  void Clear() {
    Units.clear();
    Bytes.clear();
    Text.clear();
  }
};

// The longest of the NUL-terminated strings Units holds, in units.
size_t Longest(const std::vector<char16_t> &Units) {
  size_t Most = 0, Run = 0;
  for (char16_t U : Units) {
    Run = U == 0 ? 0 : Run + 1;
    Most = std::max(Most, Run);
  }
  return Most;
}

struct FilterRun {
  Context &C;
  Prepared &P;
  LineWriter Out;
  Block B;
  size_t Count = 0;
  fw::GuardedCollation Members{C.Firmware, C.Record};

  // Matches the lines gathered, with one guarded call into the image for all of them, and
  // prints or counts those selected. True when -q has its answer.
  bool Finish() {
    const char16_t *Pattern = P.A.data();
    const bool Invert = C.O.Invert;
    B.Selected.resize(B.Text.size());
    fw::GuardedCollation &G = Members;
    CallImage(G, [&] {
      return G.Batch("MetaiMatch", std::max(Longest(B.Units), P.A.size()), [&](fw::BatchCalls &M) {
        const char16_t *Units = B.Units.data();
        for (size_t I = 0; I < B.Text.size(); I++) {
          B.Selected[I] = M.MetaiMatch(Units + B.Text[I], Pattern) != Invert;
        }
      });
    });
    for (size_t I = 0; I < B.Text.size(); I++) {
      if (B.Selected[I] == 0) {
        continue;
      }
      Count++;
      if (C.O.Quiet) {
        return true;
      }
      if (!C.O.Count) {
        Out.Line(B.Bytes[I]);
      }
    }
    B.Clear();
    return false;
  }
};

}  // namespace

int RunFilter(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  const char Separator = C.O.Null ? '\0' : '\n';
  FilterRun F{C, P, LineWriter(Separator, C.O.LineBuffered), {}, 0};
  bool Failed = false;
  std::string Why;
  for (const char *Name : P.Files) {
    LineReader In(Name, Separator);
    if (!In.Opened()) {
      Failed = true;
      continue;
    }
    while (In.Fill()) {
      std::string_view Line;
      while (In.Next(Line)) {
        const size_t First = F.B.Units.size();
        if (DecodeLine(Line, F.B.Units, Why)) {
          F.B.Bytes.push_back(Line);
          F.B.Text.push_back(First);
          continue;
        }
        // The lines before it are answered first, so that output keeps the input's order.
        if (F.Finish()) {
          return ExitTrue;
        }
        BadLine(C.O, In, Why, F.Out);
      }
      if (F.Finish()) {
        return ExitTrue;
      }
    }
    Failed = Failed || In.Failed();
  }
  F.Out.Flush();
  if (C.O.Count) {
    std::printf("%zu\n", F.Count);
  }
  return Failed ? ExitUsage : F.Count > 0 ? ExitTrue : ExitFalse;
}

namespace {

// Every line of every input, decoded into one buffer; Lines[I] is where line I starts.
struct Held {
  std::vector<char16_t> Units;
  std::vector<size_t> Lines;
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
    // A file's size is room enough for its code units and terminators: no unit takes less
    // than a byte, and each terminator takes the place of a separator.
    const size_t Before = H.Bytes;
    H.Bytes += In.SizeHint();
    H.Units.reserve(H.Units.size() + In.SizeHint() + 1);
    while (In.Fill()) {
      std::string_view Line;
      while (In.Next(Line)) {
        const size_t First = H.Units.size();
        H.Bytes = std::max(H.Bytes, Before + In.Taken());
        if (DecodeLine(Line, H.Units, Why)) {
          H.Lines.push_back(First);
        } else {
          BadLine(C.O, In, Why, Out);
        }
      }
    }
    Failed = Failed || In.Failed();
  }
  return !Failed;
}

}  // namespace

int RunSort(Context &C, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  LineWriter Out(C.O.Null ? '\0' : '\n', false);
  Held H;
  std::vector<size_t> Scratch;
  try {
    if (!ReadAll(C, P.Files, H, Out)) {
      return ExitUsage;
    }
    Scratch.resize(H.Lines.size());
  } catch (const std::bad_alloc &) {
    TooLarge("the input to sort", H.Bytes);
  } catch (const std::length_error &) {
    TooLarge("the input to sort", H.Bytes);
  }
  char16_t *Units = H.Units.data();
  const bool Reverse = C.O.Reverse;
  size_t Kept = H.Lines.size();
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] {
    return G.Batch("StriColl", Longest(H.Units), [&](fw::BatchCalls &M) {
      auto Compare = [&](size_t A, size_t B) { return M.StriColl(Units + A, Units + B); };
      MergeSort(H.Lines.data(), Scratch.data(), H.Lines.size(), [&](size_t A, size_t B) {
        return Reverse ? Compare(A, B) > 0 : Compare(A, B) < 0;
      });
      if (C.O.Unique && Kept > 0) {
        // Equal lines lie together in their input order: the first of each group stays.
        size_t To = 1;
        for (size_t I = 1; I < H.Lines.size(); I++) {
          if (Compare(H.Lines[To - 1], H.Lines[I]) != 0) {
            H.Lines[To++] = H.Lines[I];
          }
        }
        Kept = To;
      }
    });
  });
  for (size_t I = 0; I < Kept; I++) {
    Out.Line(Units + H.Lines[I]);
  }
  Out.Flush();
  return ExitTrue;
}

// SPDX-License-Identifier: BSD-2-Clause
// One repetition of the matcher against its peers: our MetaiMatch, the matcher before the
// bit-parallel search (MetaiMatchPrevious.cpp), an older one (MetaiMatchBefore.cpp), glibc's
// fnmatch in the C locale (the like-for-like peer: bytes, ASCII folding) and glibc's fnmatch in
// C.UTF-8 (which decodes to wchar_t and folds all of Unicode on every call), and, with --musl,
// musl's fnmatch: benchmarks/musl_fnmatch.c, a child process that times each case when asked, right
// beside ours and on the same CPU. benchmarks/run.sh runs one repetition per invocation.
//
//   bench_peers --write-workload FILE                       writes the patterns and shapes
//   bench_peers CORPUS WORKLOAD [--musl PROGRAM] [--reverse] times them, one line each (below)
//
// Each case runs ours, before, previous, glibc C, glibc C.UTF-8, musl in that order, or the reverse
// with
// --reverse, so that alternating repetitions cancel any drift within a case.
//
// A result line, tab-separated: impl kind id n m ns_per_call calls matches ascii_matches.
// For kind "corpus" a call is one pass over every name of the corpus and n is the number of
// names; for "shape" a call is one match of 'a' x n against the shape's pattern, m its length;
// for "strupr" a call is one StrUpr pass over 'a' x n. "over" in ns_per_call marks a cell a peer
// skipped because a smaller n of the same shape already took longer than the per-call budget.
#include <fnmatch.h>
#include <locale.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Collation.h"
#include "Corpus.h"
#include "HostTables.h"
#include "MetaiMatchBefore.h"
#include "MetaiMatchPrevious.h"

namespace {

// Run a call until this much thread CPU time has passed, so that one reading of the clock
// covers many short calls.
constexpr uint64_t CorpusMinNs = 50'000'000;
constexpr uint64_t ShapeMinNs = 5'000'000;
// A peer whose single call takes longer than this skips the larger n of that shape and m.
constexpr uint64_t PeerBudgetNs = 500'000'000;

volatile uint64_t Sink;

uint64_t ThreadNs() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(T.tv_nsec);
}

struct Timing {
  double NsPerCall;
  uint64_t Calls;
  uint64_t Result;  // what the last call returned
};

// Doubles the batch (or more, towards the target) until one batch lasts MinNs.
template <typename Call>
Timing Time(uint64_t MinNs, Call C) {
  uint64_t Batch = 1;
  for (;;) {
    uint64_t Result = 0;
    uint64_t Start = ThreadNs();
    for (uint64_t I = 0; I < Batch; I++) {
      Result = C();
    }
    uint64_t Elapsed = ThreadNs() - Start;
    Sink = Sink + Result;
    if (Elapsed >= MinNs) {
      return {static_cast<double>(Elapsed) / static_cast<double>(Batch), Batch, Result};
    }
    uint64_t Grow = Elapsed == 0 ? 16 : (MinNs * 6 / 5) / Elapsed + 1;
    Batch *= std::clamp<uint64_t>(Grow, 2, 16);
  }
}

void Print(const char *Impl, const char *Kind, const std::string &Id, size_t N, size_t M,
           const Timing &T, uint64_t AsciiMatches) {
  std::printf("%s\t%s\t%s\t%zu\t%zu\t%.1f\t%llu\t%llu\t%llu\n", Impl, Kind, Id.c_str(), N, M,
              T.NsPerCall, static_cast<unsigned long long>(T.Calls),
              static_cast<unsigned long long>(T.Result),
              static_cast<unsigned long long>(AsciiMatches));
}

void PrintOver(const char *Impl, const std::string &Id, size_t N, size_t M) {
  std::printf("%s\tshape\t%s\t%zu\t%zu\tover\t0\t0\t0\n", Impl, Id.c_str(), N, M);
}

// The musl child: asked for one case by its line number, it answers with its result line.
struct Musl {
  pid_t Pid = -1;
  std::FILE *Ask = nullptr, *Answer = nullptr;

  bool Start(const char *Program, const char *Corpus, const char *Workload) {
    int ToChild[2], FromChild[2];
    if (pipe(ToChild) != 0 || pipe(FromChild) != 0) {
      std::perror("bench_peers: pipe");
      return false;
    }
    Pid = fork();
    if (Pid < 0) {
      std::perror("bench_peers: fork");
      return false;
    }
    if (Pid == 0) {
      dup2(ToChild[0], 0);
      dup2(FromChild[1], 1);
      close(ToChild[0]);
      close(ToChild[1]);
      close(FromChild[0]);
      close(FromChild[1]);
      execl(Program, Program, Corpus, Workload, "--serve", static_cast<char *>(nullptr));
      std::fprintf(stderr, "bench_peers: cannot run %s\n", Program);
      _exit(127);
    }
    close(ToChild[0]);
    close(FromChild[1]);
    Ask = fdopen(ToChild[1], "w");
    Answer = fdopen(FromChild[0], "r");
    return Ask != nullptr && Answer != nullptr;
  }

  bool Run(size_t Line) {
    std::fprintf(Ask, "%zu\n", Line);
    std::fflush(Ask);
    char Buffer[4096];
    if (std::fgets(Buffer, sizeof Buffer, Answer) == nullptr) {
      std::fprintf(stderr, "bench_peers: the musl program gave no answer for line %zu\n", Line + 1);
      return false;
    }
    std::fputs(Buffer, stdout);
    return true;
  }

  bool Stop() {
    std::fclose(Ask);
    std::fclose(Answer);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  }
};

// --- The workload ---------------------------------------------------------------------------

const char *const CorpusPatterns[] = {"*.txt",    "*.EFI", "*.h",      "README*",
                                      "lib*.so*", "?*.?*", "[a-c]*.c", "*test*",
                                      "*.tar.gz", "*",     "x*y*z",    "*[0-9]*"};

std::string Repeat(const std::string &S, size_t Times) {
  std::string R;
  for (size_t I = 0; I < Times; I++) {
    R += S;
  }
  return R;
}

// The shapes that make a star search slow on a string of n 'a': every start position looks
// promising, and the pattern after the star fails only at its last unit. Each takes the
// pattern length it aims at, and names the string it runs on: "a" for 'a' x n, "alpha" for
// U+03B1 x n (two bytes each in UTF-8 for the peers), "handover" for 'a' x 200 + 'b' + 'c' up
// to n, where a match ends after 201 units and the rest is never needed.
struct Shape {
  const char *Id;
  std::string (*Make)(size_t M);
  const char *String = "a";
  bool Once = false;  // one pattern, at the first length only, at every n up to 10^6
};

const std::string Alpha = "\u03B1", Beta = "\u03B2", Omega = "\u03C9";

const Shape Shapes[] = {
    {"tail-literal", [](size_t M) { return "*" + std::string(M - 2, 'a') + "b"; }},
    {"tail-any", [](size_t M) { return "*" + std::string(M - 2, '?') + "b"; }},
    {"tail-ranges", [](size_t M) { return "*" + Repeat("[a-z]", (M - 2) / 5) + "b"; }},
    {"tail-set", [](size_t M) { return "*[" + std::string(M - 5, 'c') + "a]b"; }},
    {"middle-literal", [](size_t M) { return "*" + std::string(M - 3, 'a') + "b*"; }},
    {"middle-any", [](size_t M) { return "*" + std::string(M - 3, '?') + "b*"; }},
    {"middle-ranges", [](size_t M) { return "*" + Repeat("[a-z]", (M - 3) / 5) + "b*"; }},
    {"many-middles", [](size_t M) { return "*" + Repeat("aaaaaaab*", (M - 1) / 9); }},
    // Worst for a search by literal: the segment's literal occurs everywhere, or it has none.
    {"middle-a?", [](size_t M) { return "*" + Repeat("a?", (M - 3) / 2) + "b*"; }},
    {"middle-[a]", [](size_t M) { return "*" + Repeat("[a]", (M - 5) / 3) + "[b]*"; }},
    {"middle-a?[a-c]", [](size_t M) { return "*" + Repeat("a?[a-c]", (M - 3) / 7) + "b*"; }},
    {"middle-?[b]", [](size_t M) { return "*" + std::string(M - 5, '?') + "[b]*"; }},
    {"middle-two-sets",
     [](size_t M) {
       std::string Set = "[" + std::string(M >= 16 ? (M - 11) / 2 : 2, 'c') + "a]";
       return "*" + Set + Set + "[b]*";
     }},
    {"alpha-a?", [](size_t M) { return "*" + Repeat(Alpha + "?", (M - 3) / 2) + Beta + "*"; },
     "alpha"},
    {"alpha-ranges",
     [](size_t M) { return "*" + Repeat("[" + Alpha + "-" + Omega + "]", (M - 5) / 5) + "[b]*"; },
     "alpha"},
    {"alpha-long-set", [](size_t M) { return "*[a" + std::string(M - 5, '-') + "b]*"; }, "alpha"},
    {"handover", [](size_t) { return std::string("*aaaab*"); }, "handover", true},
};

const size_t ShapeLengths[] = {10, 66, 100, 1000};
const size_t StringLengths[] = {1000, 10000, 100000};
const size_t HandOverLengths[] = {1000, 10000, 100000, 1000000};

int WriteWorkload(const char *Path) {
  std::FILE *F = std::fopen(Path, "w");
  if (F == nullptr) {
    std::perror(Path);
    return 1;
  }
  for (const char *P : CorpusPatterns) {
    std::fprintf(F, "corpus\t%s\n", P);
  }
  for (const Shape &S : Shapes) {
    if (S.Once) {
      for (size_t N : HandOverLengths) {
        std::fprintf(F, "shape\t%s\t%zu\t%s\t%s\n", S.Id, N, S.Make(0).c_str(), S.String);
      }
      continue;
    }
    for (size_t M : ShapeLengths) {
      for (size_t N : StringLengths) {
        std::fprintf(F, "shape\t%s\t%zu\t%s\t%s\n", S.Id, N, S.Make(M).c_str(), S.String);
      }
    }
  }
  for (size_t N : StringLengths) {
    std::fprintf(F, "strupr\tstrupr\t%zu\t\n", N);
  }
  return std::fclose(F) == 0 ? 0 : 1;
}

struct Item {
  std::string Kind, Id, Pattern, String = "a";
  size_t N = 0;
};

bool ReadWorkload(const char *Path, std::vector<Item> &Items) {
  std::ifstream In(Path);
  if (!In) {
    std::fprintf(stderr, "bench_peers: cannot read the workload %s\n", Path);
    return false;
  }
  for (std::string Line; std::getline(In, Line);) {
    std::vector<std::string> Fields;
    size_t Start = 0;
    for (size_t Tab; (Tab = Line.find('\t', Start)) != std::string::npos; Start = Tab + 1) {
      Fields.push_back(Line.substr(Start, Tab - Start));
    }
    Fields.push_back(Line.substr(Start));
    Item I;
    I.Kind = Fields[0];
    if (I.Kind == "corpus" && Fields.size() == 2) {
      I.Id = I.Pattern = Fields[1];
    } else if ((I.Kind == "shape" || I.Kind == "strupr") &&
               (Fields.size() == 4 || Fields.size() == 5)) {
      I.Id = Fields[1];
      I.N = std::stoul(Fields[2]);
      I.Pattern = Fields[3];
      if (Fields.size() == 5) {
        I.String = Fields[4];
      }
    } else {
      std::fprintf(stderr, "bench_peers: %s: malformed line: %s\n", Path, Line.c_str());
      return false;
    }
    Items.push_back(I);
  }
  return true;
}

// --- Timing ---------------------------------------------------------------------------------

bool IsAscii(const std::string &S) {
  return std::all_of(S.begin(), S.end(),
                     [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// One case: each step times one implementation and prints its line; false if one failed.
using Step = std::function<bool()>;

bool RunSteps(std::vector<Step> Steps, bool Reverse) {
  if (Reverse) {
    std::reverse(Steps.begin(), Steps.end());
  }
  for (const Step &S : Steps) {
    if (!S()) {
      return false;
    }
  }
  return true;
}

template <typename Match>
Timing TimeCorpus(size_t Count, Match M) {
  return Time(CorpusMinNs, [&] {
    uint64_t Matches = 0;
    for (size_t K = 0; K < Count; K++) {
      Matches += M(K);
    }
    return Matches;
  });
}

struct Names {
  std::vector<CHAR16 *> Ucs2;
  std::vector<const char *> Utf8;
  std::vector<bool> Ascii;
};

std::vector<Step> CorpusSteps(const Item &I, const Names &N, locale_t Utf8) {
  auto P16 = std::make_shared<std::vector<CHAR16>>(ToUcs2(I.Pattern));
  const char *P8 = I.Pattern.c_str();
  const size_t Count = N.Utf8.size(), M = I.Pattern.size();
  auto Ours = [&N, P16, P = P16->data()](size_t K) {
    return MetaiMatch(nullptr, N.Ucs2[K], P) == TRUE;
  };
  auto Before = [&N, P16, P = P16->data()](size_t K) {
    return MetaiMatchBefore(nullptr, N.Ucs2[K], P) == TRUE;
  };
  auto Previous = [&N, P16, P = P16->data()](size_t K) {
    return MetaiMatchPrevious(nullptr, N.Ucs2[K], P) == TRUE;
  };
  auto Glibc = [&N, P8](size_t K) { return fnmatch(P8, N.Utf8[K], FNM_CASEFOLD) == 0; };
  // Matches among the ASCII names, counted outside the timed loops.
  auto Ascii = [&N, Count](auto Match) {
    uint64_t A = 0;
    for (size_t K = 0; K < Count; K++) {
      A += N.Ascii[K] && Match(K);
    }
    return A;
  };
  return {
      [=, &I] {
        Print("ours", "corpus", I.Id, Count, M, TimeCorpus(Count, Ours), Ascii(Ours));
        return true;
      },
      [=, &I] {
        Print("before", "corpus", I.Id, Count, M, TimeCorpus(Count, Before), Ascii(Before));
        return true;
      },
      [=, &I] {
        Print("previous", "corpus", I.Id, Count, M, TimeCorpus(Count, Previous), Ascii(Previous));
        return true;
      },
      [=, &I] {
        Print("glibc-c", "corpus", I.Id, Count, M, TimeCorpus(Count, Glibc), Ascii(Glibc));
        return true;
      },
      [=, &I] {
        locale_t Previous = uselocale(Utf8);
        Timing T = TimeCorpus(Count, Glibc);
        uint64_t A = Ascii(Glibc);
        uselocale(Previous);
        Print("glibc-utf8", "corpus", I.Id, Count, M, T, A);
        return true;
      },
  };
}

// The string a shape runs on, in UTF-8 (see Shape).
std::string ShapeString(const std::string &Kind, size_t N) {
  if (Kind == "alpha") {
    return Repeat(Alpha, N);
  }
  if (Kind == "handover") {
    return std::string(200, 'a') + "b" + std::string(N - 201, 'c');
  }
  return std::string(N, 'a');
}

std::vector<Step> ShapeSteps(const Item &I, std::map<std::string, uint64_t> &GlibcOverAt) {
  auto S8 = std::make_shared<std::string>(ShapeString(I.String, I.N));
  auto S16 = std::make_shared<std::vector<CHAR16>>(ToUcs2(*S8));
  auto P16 = std::make_shared<std::vector<CHAR16>>(ToUcs2(I.Pattern));
  const char *P8 = I.Pattern.c_str();
  const size_t M = I.Pattern.size();
  return {
      [=, &I] {
        Timing T =
            Time(ShapeMinNs, [&] { return MetaiMatch(nullptr, S16->data(), P16->data()) == TRUE; });
        Print("ours", "shape", I.Id, I.N, M, T, T.Result);
        return true;
      },
      [=, &I] {
        Timing T = Time(ShapeMinNs, [&] {
          return MetaiMatchBefore(nullptr, S16->data(), P16->data()) == TRUE;
        });
        Print("before", "shape", I.Id, I.N, M, T, T.Result);
        return true;
      },
      [=, &I] {
        Timing T = Time(ShapeMinNs, [&] {
          return MetaiMatchPrevious(nullptr, S16->data(), P16->data()) == TRUE;
        });
        Print("previous", "shape", I.Id, I.N, M, T, T.Result);
        return true;
      },
      [=, &I, &GlibcOverAt] {
        std::string Key = I.Id + "/" + std::to_string(M);
        auto Over = GlibcOverAt.find(Key);
        if (Over != GlibcOverAt.end() && Over->second < I.N) {
          PrintOver("glibc-c", I.Id, I.N, M);
          return true;
        }
        const char *String = S8->c_str();
        Timing T = Time(ShapeMinNs, [&] { return fnmatch(P8, String, FNM_CASEFOLD) == 0; });
        Print("glibc-c", "shape", I.Id, I.N, M, T, T.Result);
        if (T.NsPerCall > PeerBudgetNs && Over == GlibcOverAt.end()) {
          GlibcOverAt[Key] = I.N;
        }
        return true;
      },
  };
}

void RunStrUpr(const Item &I) {
  // StrUpr stores every unit whether or not it changes it, so repeated passes over the same
  // buffer do the same work as the first.
  std::vector<CHAR16> S16 = ToUcs2(std::string(I.N, 'a'));
  Timing T = Time(ShapeMinNs, [&] {
    StrUpr(nullptr, S16.data());
    return static_cast<uint64_t>(S16[0]);
  });
  Print("ours", "strupr", I.Id, I.N, 0, T, 0);
}

// Keeps this process, and the musl child it starts, on the CPU it runs on now, so that the
// implementations of a case meet the same core, caches and clock.
void StayOnThisCpu() {
  int Cpu = sched_getcpu();
  if (Cpu < 0) {
    return;
  }
  cpu_set_t Set;
  CPU_ZERO(&Set);
  CPU_SET(Cpu, &Set);
  sched_setaffinity(0, sizeof Set, &Set);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-workload") == 0) {
    return WriteWorkload(argv[2]);
  }
  const char *MuslProgram = nullptr;
  bool Reverse = false;
  bool Usage = argc < 3;
  for (int A = 3; A < argc && !Usage; A++) {
    if (std::strcmp(argv[A], "--musl") == 0 && A + 1 < argc) {
      MuslProgram = argv[++A];
    } else if (std::strcmp(argv[A], "--reverse") == 0) {
      Reverse = true;
    } else {
      Usage = true;
    }
  }
  if (Usage) {
    std::fprintf(stderr,
                 "usage: bench_peers --write-workload FILE\n"
                 "       bench_peers CORPUS WORKLOAD [--musl PROGRAM] [--reverse]\n");
    return 2;
  }
  std::vector<Item> Items;
  if (!ReadWorkload(argv[2], Items)) {
    return 2;
  }
  if (setlocale(LC_ALL, "C") == nullptr) {
    std::fprintf(stderr, "bench_peers: cannot select the C locale\n");
    return 2;
  }
  locale_t Utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  if (Utf8 == nullptr) {
    std::fprintf(stderr, "bench_peers: the C.UTF-8 locale is missing\n");
    return 2;
  }
  UseHostCollationTables();

  Corpus C;
  if (!ReadCorpus(argv[1], C)) {
    return 2;
  }
  // The names sit end to end in one block per encoding, as musl_fnmatch keeps them, so that
  // no side's memory layout favours it.
  std::vector<char> Block8;
  std::vector<CHAR16> Block16;
  std::vector<size_t> At8, At16;
  Names N;
  size_t NonAscii = 0;
  for (size_t K = 0; K < C.Utf8.size(); K++) {
    At8.push_back(Block8.size());
    Block8.insert(Block8.end(), C.Utf8[K].c_str(), C.Utf8[K].c_str() + C.Utf8[K].size() + 1);
    At16.push_back(Block16.size());
    Block16.insert(Block16.end(), C.Ucs2[K].begin(), C.Ucs2[K].end());
    N.Ascii.push_back(IsAscii(C.Utf8[K]));
    NonAscii += !N.Ascii.back();
  }
  for (size_t K = 0; K < C.Utf8.size(); K++) {
    N.Utf8.push_back(Block8.data() + At8[K]);
    N.Ucs2.push_back(Block16.data() + At16[K]);
  }
  std::printf("ours\tinfo\tnames\t%zu\t0\t0\t0\t%zu\t%zu\n", C.Utf8.size(), NonAscii,
              C.Utf8.size() - NonAscii);

  StayOnThisCpu();
  Musl Child;
  if (MuslProgram != nullptr && !Child.Start(MuslProgram, argv[1], argv[2])) {
    return 2;
  }
  std::map<std::string, uint64_t> GlibcOverAt;
  for (size_t Line = 0; Line < Items.size(); Line++) {
    const Item &I = Items[Line];
    if (I.Kind == "strupr") {
      RunStrUpr(I);
      continue;
    }
    std::vector<Step> Steps =
        I.Kind == "corpus" ? CorpusSteps(I, N, Utf8) : ShapeSteps(I, GlibcOverAt);
    if (MuslProgram != nullptr) {
      Steps.push_back([&Child, Line] { return Child.Run(Line); });
    }
    if (!RunSteps(Steps, Reverse)) {
      return 2;
    }
    std::fflush(stdout);
  }
  freelocale(Utf8);
  if (MuslProgram != nullptr && !Child.Stop()) {
    std::fprintf(stderr, "bench_peers: the musl program failed\n");
    return 2;
  }
  return 0;
}

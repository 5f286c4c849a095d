// SPDX-License-Identifier: BSD-2-Clause
// Each collation operation on its own, for profiling one change at a time: matching the standard
// corpus of real file names and two of the worst-case shapes, sorting, case conversion and FAT
// names. The glibc rows run in the C locale, on the same names as bytes. The comparison with
// the peers that the goals rest on is bench_peers (benchmarks/run.sh).
#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "Collation.h"
#include "Corpus.h"

namespace {

// Benchmarks take an index into this array as their argument, and the registrations at the end
// derive their range from its size, so a new pattern is picked up by both corpus rows.
const char *const Patterns[] = {"*.txt",    "*.EFI",  "*.h",      "README*", "lib*.so*", "?*.?*",
                                "[a-c]*.c", "*test*", "*.tar.gz", "*",       "x*y*z",    "*[0-9]*"};

// The table block is static because the collation functions go on reading it after Setup returns.
// The C locale makes fnmatch and strcasecmp work on single bytes and fold ASCII letters only.
void Setup() {
  alignas(COLLATION_TABLES_ALIGNMENT) static UINT8 Tables[COLLATION_TABLES_SIZE];
  BuildCollationTables(Tables);
  std::setlocale(LC_ALL, "C");
}

// --- Matching the corpus against everyday patterns -----------------------------------------

template <typename Match>
void MatchCorpus(benchmark::State &State, Match M) {
  // Fetched before the timed loop, so that reading the file is never part of a measurement.
  const Corpus &C = LoadCorpus();
  size_t Matches = 0;
  for (auto _ : State) {
    // Starts again on each pass, so the counter reports the matches of one pass however many
    // iterations the library chooses.
    Matches = 0;
    for (size_t I = 0; I < C.Utf8.size(); I++) {
      Matches += M(I);
    }
    benchmark::DoNotOptimize(Matches);
  }
  State.counters["matches"] = static_cast<double>(Matches);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * C.Utf8.size()));
}

void BM_CorpusMatch_Ours(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  std::vector<CHAR16> P = ToUcs2(Patterns[State.range(0)]);
  State.SetLabel(Patterns[State.range(0)]);
  MatchCorpus(State, [&](size_t I) {
    return MetaiMatch(nullptr, const_cast<CHAR16 *>(C.Ucs2[I].data()), P.data()) == TRUE;
  });
}

// In the C locale a "?" or a set takes one byte, while MetaiMatch takes one UCS-2 unit, so the two
// rows may count different matches on names outside ASCII.
void BM_CorpusMatch_Fnmatch(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  const char *P = Patterns[State.range(0)];
  State.SetLabel(P);
  MatchCorpus(State, [&](size_t I) { return fnmatch(P, C.Utf8[I].c_str(), FNM_CASEFOLD) == 0; });
}

// --- Two worst-case shapes: 'a' x n against "*a...ab" (a tail) and "*a...ab*" (a middle) -------

struct Shape {
  std::vector<CHAR16> String, Pattern;
  // M is the length of the whole pattern, stars and "b" included: M = 10 gives eight 'a' for the
  // tail and seven for the middle. M must be at least 2, or 3 with Middle, or the count goes below
  // zero. The string holds no 'b', so neither shape can match.
  Shape(int64_t N, int64_t M, bool Middle) {
    String = ToUcs2(std::string(static_cast<size_t>(N), 'a'));
    Pattern = ToUcs2("*" + std::string(static_cast<size_t>(M - 2 - Middle), 'a') + "b" +
                     (Middle ? "*" : ""));
  }
};

void BM_Shape_Tail(benchmark::State &State) {
  Shape S(State.range(0), State.range(1), false);
  for (auto _ : State) {
    benchmark::DoNotOptimize(MetaiMatch(nullptr, S.String.data(), S.Pattern.data()));
  }
}

// The closing star frees the segment from the string's end, so it has to be searched for, whereas
// the tail shape can only sit at the end.
void BM_Shape_Middle(benchmark::State &State) {
  Shape S(State.range(0), State.range(1), true);
  for (auto _ : State) {
    benchmark::DoNotOptimize(MetaiMatch(nullptr, S.String.data(), S.Pattern.data()));
  }
}

// --- Sorting the corpus without regard to case ---------------------------------------------

void BM_Sort_StriColl(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  std::vector<CHAR16 *> Names;
  for (const auto &N : C.Ucs2) {
    Names.push_back(const_cast<CHAR16 *>(N.data()));
  }
  for (auto _ : State) {
    // Sorting works in place, so each iteration needs a fresh copy in corpus order; otherwise all
    // but the first would sort sorted input. The copy is made off the clock.
    State.PauseTiming();
    std::vector<CHAR16 *> V = Names;
    State.ResumeTiming();
    // Only pointers are moved, here and in the strcasecmp row, so the difference between the rows
    // lies in the comparisons.
    std::sort(V.begin(), V.end(), [](CHAR16 *A, CHAR16 *B) { return StriColl(nullptr, A, B) < 0; });
    benchmark::DoNotOptimize(V.data());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Names.size()));
}

void BM_Sort_Strcasecmp(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  std::vector<const char *> Names;
  for (const auto &N : C.Utf8) {
    Names.push_back(N.c_str());
  }
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<const char *> V = Names;
    State.ResumeTiming();
    std::sort(V.begin(), V.end(),
              [](const char *A, const char *B) { return strcasecmp(A, B) < 0; });
    benchmark::DoNotOptimize(V.data());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Names.size()));
}

// --- Case conversion and FAT names over the corpus -----------------------------------------

template <typename Op>
void OverCorpus(benchmark::State &State, Op O) {
  const Corpus &C = LoadCorpus();
  // The operations may write to the names, and the loaded corpus is shared by all benchmarks, so
  // they work on a deep copy. It is not renewed between passes: from the second on, StrUpr and
  // StrLwr meet text they have already converted.
  std::vector<std::vector<CHAR16>> Copy = C.Ucs2;
  for (auto _ : State) {
    for (auto &N : Copy) {
      O(N.data());
    }
    // Makes the compiler treat the converted names as read, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * C.Units * sizeof(CHAR16)));
}

void BM_StrUpr(benchmark::State &State) {
  OverCorpus(State, [](CHAR16 *S) { StrUpr(nullptr, S); });
}
void BM_StrLwr(benchmark::State &State) {
  OverCorpus(State, [](CHAR16 *S) { StrLwr(nullptr, S); });
}

void BM_StrToFat(benchmark::State &State) {
  // Eleven bytes hold a FAT short name, eight for the base and three for the extension, without
  // the dot.
  CHAR8 Fat[11];
  OverCorpus(State,
             [&](CHAR16 *S) { benchmark::DoNotOptimize(StrToFat(nullptr, S, sizeof Fat, Fat)); });
}

void BM_FatToStr(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  // Room for 127 characters and the terminator. Longer names are cut to 127 bytes, both in the
  // calls and in the byte total, so a name of 200 bytes counts as 127.
  CHAR16 Out[128];
  size_t Bytes = 0;
  for (const auto &N : C.Utf8) {
    Bytes += std::min<size_t>(N.size(), 127);
  }
  for (auto _ : State) {
    for (const auto &N : C.Utf8) {
      FatToStr(nullptr, std::min<size_t>(N.size(), 127), const_cast<CHAR8 *>(N.data()), Out);
      benchmark::DoNotOptimize(Out[0]);
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes));
}

}  // namespace

// DenseRange includes its upper bound, hence the minus one: twelve patterns give the indices 0 to
// 11.
BENCHMARK(BM_CorpusMatch_Ours)
    ->DenseRange(0, std::size(Patterns) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusMatch_Fnmatch)
    ->DenseRange(0, std::size(Patterns) - 1)
    ->Unit(benchmark::kMillisecond);
// The first list is the string length N, the second the pattern length M, giving nine runs, one
// for each pair.
BENCHMARK(BM_Shape_Tail)
    ->ArgsProduct({{1000, 10000, 100000}, {10, 100, 1000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shape_Middle)
    ->ArgsProduct({{1000, 10000, 100000}, {10, 100, 1000}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Sort_StriColl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Strcasecmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrUpr);
BENCHMARK(BM_StrLwr);
BENCHMARK(BM_StrToFat);
BENCHMARK(BM_FatToStr);

int main(int argc, char **argv) {
  // The tables must be built before any benchmark runs, since the collation functions depend on
  // them.
  Setup();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv, so whatever is left is a mistake and ends the
  // program before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: BSD-2-Clause
// The collation operations against the defining recursive search and against glibc, on the
// standard corpus of real file names and on an adversarial pattern shape.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <string>

#include "Collation.h"
#include "Corpus.h"
#include "ReferenceMatch.h"

namespace {

const char *const Patterns[] = {"*.txt",  "*.h",     "lib*.so*", "*[0-9]*",
                                "*test*", "README*", "?*.?*"};

void Setup() {
  static UINT8 Tables[COLLATION_TABLES_SIZE];
  BuildCollationTables(Tables);
  std::setlocale(LC_ALL, "C.UTF-8");
}

// --- Matching the corpus against everyday patterns -----------------------------------------

template <typename Match>
void MatchCorpus(benchmark::State &State, Match M) {
  const Corpus &C = LoadCorpus();
  size_t Matches = 0;
  for (auto _ : State) {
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

void BM_CorpusMatch_Reference(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  std::vector<CHAR16> P = ToUcs2(Patterns[State.range(0)]);
  State.SetLabel(Patterns[State.range(0)]);
  MatchCorpus(State,
              [&](size_t I) { return ReferenceMetaiMatch(C.Ucs2[I].data(), P.data()) == TRUE; });
}

void BM_CorpusMatch_Fnmatch(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  const char *P = Patterns[State.range(0)];
  State.SetLabel(P);
  MatchCorpus(State, [&](size_t I) { return fnmatch(P, C.Utf8[I].c_str(), FNM_CASEFOLD) == 0; });
}

// --- The adversarial shape: n 'a' against k repetitions of "*a" and a final 'b' -------------

struct Adversary {
  std::string Utf8String, Utf8Pattern;
  std::vector<CHAR16> String, Pattern;
  Adversary(int64_t N, int64_t K) {
    Utf8String.assign(static_cast<size_t>(N), 'a');
    for (int64_t I = 0; I < K; I++) {
      Utf8Pattern += "*a";
    }
    Utf8Pattern += "b";
    String = ToUcs2(Utf8String);
    Pattern = ToUcs2(Utf8Pattern);
  }
};

void BM_Adversarial_Ours(benchmark::State &State) {
  Adversary A(State.range(0), State.range(1));
  for (auto _ : State) {
    benchmark::DoNotOptimize(MetaiMatch(nullptr, A.String.data(), A.Pattern.data()));
  }
}

void BM_Adversarial_Reference(benchmark::State &State) {
  Adversary A(State.range(0), State.range(1));
  for (auto _ : State) {
    benchmark::DoNotOptimize(ReferenceMetaiMatch(A.String.data(), A.Pattern.data()));
  }
}

void BM_Adversarial_Fnmatch(benchmark::State &State) {
  Adversary A(State.range(0), State.range(1));
  for (auto _ : State) {
    benchmark::DoNotOptimize(fnmatch(A.Utf8Pattern.c_str(), A.Utf8String.c_str(), FNM_CASEFOLD));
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
    State.PauseTiming();
    std::vector<CHAR16 *> V = Names;
    State.ResumeTiming();
    std::sort(V.begin(), V.end(), [](CHAR16 *A, CHAR16 *B) { return StriColl(nullptr, A, B) < 0; });
    benchmark::DoNotOptimize(V.data());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Names.size()));
}

void BM_Sort_Wcscasecmp(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
  std::vector<const wchar_t *> Names;
  for (const auto &N : C.Wide) {
    Names.push_back(N.c_str());
  }
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<const wchar_t *> V = Names;
    State.ResumeTiming();
    std::sort(V.begin(), V.end(),
              [](const wchar_t *A, const wchar_t *B) { return wcscasecmp(A, B) < 0; });
    benchmark::DoNotOptimize(V.data());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Names.size()));
}

// --- Case conversion and FAT names over the corpus -----------------------------------------

template <typename Op>
void OverCorpus(benchmark::State &State, Op O) {
  const Corpus &C = LoadCorpus();
  std::vector<std::vector<CHAR16>> Copy = C.Ucs2;
  for (auto _ : State) {
    for (auto &N : Copy) {
      O(N.data());
    }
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
  CHAR8 Fat[11];
  OverCorpus(State,
             [&](CHAR16 *S) { benchmark::DoNotOptimize(StrToFat(nullptr, S, sizeof Fat, Fat)); });
}

void BM_FatToStr(benchmark::State &State) {
  const Corpus &C = LoadCorpus();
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

BENCHMARK(BM_CorpusMatch_Ours)
    ->DenseRange(0, std::size(Patterns) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusMatch_Reference)
    ->DenseRange(0, std::size(Patterns) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusMatch_Fnmatch)
    ->DenseRange(0, std::size(Patterns) - 1)
    ->Unit(benchmark::kMillisecond);

// Ours and fnmatch over the whole grid; the reference only where it finishes in reasonable time.
BENCHMARK(BM_Adversarial_Ours)
    ->ArgsProduct({{10, 15, 20, 25, 30, 100, 300, 1000, 3000, 10000}, {8, 100, 1000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Adversarial_Fnmatch)
    ->ArgsProduct({{10, 15, 20, 25, 30, 100, 300, 1000, 3000, 10000}, {8, 100, 1000}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Adversarial_Reference)
    ->ArgsProduct({{10, 15, 20, 25, 30}, {8}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Sort_StriColl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Wcscasecmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrUpr);
BENCHMARK(BM_StrLwr);
BENCHMARK(BM_StrToFat);
BENCHMARK(BM_FatToStr);

int main(int argc, char **argv) {
  Setup();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

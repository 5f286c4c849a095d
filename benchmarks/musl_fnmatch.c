// SPDX-License-Identifier: BSD-2-Clause
// musl's fnmatch(pattern, name, FNM_CASEFOLD) in the C locale over the workload file
// bench_peers writes: built with musl-gcc and statically linked to musl, so the fnmatch measured
// is musl's own. It times the same calls bench_peers times for our matcher, the same way
// (batches of calls under CLOCK_THREAD_CPUTIME_ID, strings prepared beforehand), and prints
// result lines in the same format, with "musl" as the implementation.
//
//   musl_fnmatch CORPUS WORKLOAD            every line of the workload, in order
//   musl_fnmatch CORPUS WORKLOAD --serve    the lines whose numbers arrive on standard input:
//                                           bench_peers runs it so, case by case beside ours
#define _GNU_SOURCE
#include <fnmatch.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define CORPUS_MIN_NS 50000000ull
#define SHAPE_MIN_NS 5000000ull
#define PEER_BUDGET_NS 500000000ull

static volatile uint64_t Sink;

static uint64_t ThreadNs(void) {
  struct timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return (uint64_t)T.tv_sec * 1000000000ull + (uint64_t)T.tv_nsec;
}

struct Names {
  char **Name;
  unsigned char *Ascii;
  size_t Count;
};

typedef uint64_t (*Call)(const void *Context);

struct Timing {
  double NsPerCall;
  uint64_t Calls, Result;
};

// Doubles the batch (or more, towards the target) until one batch lasts MinNs.
static struct Timing Time(uint64_t MinNs, Call C, const void *Context) {
  uint64_t Batch = 1;
  for (;;) {
    uint64_t Result = 0;
    uint64_t Start = ThreadNs();
    for (uint64_t I = 0; I < Batch; I++) {
      Result = C(Context);
    }
    uint64_t Elapsed = ThreadNs() - Start;
    Sink = Sink + Result;
    if (Elapsed >= MinNs) {
      struct Timing T = {(double)Elapsed / (double)Batch, Batch, Result};
      return T;
    }
    uint64_t Grow = Elapsed == 0 ? 16 : (MinNs * 6 / 5) / Elapsed + 1;
    Batch *= Grow < 2 ? 2 : Grow > 16 ? 16 : Grow;
  }
}

struct CorpusCall {
  const struct Names *Names;
  const char *Pattern;
};

static uint64_t MatchCorpus(const void *Context) {
  const struct CorpusCall *C = Context;
  uint64_t Matches = 0;
  for (size_t K = 0; K < C->Names->Count; K++) {
    Matches += fnmatch(C->Pattern, C->Names->Name[K], FNM_CASEFOLD) == 0;
  }
  return Matches;
}

struct ShapeCall {
  const char *String, *Pattern;
};

static uint64_t MatchShape(const void *Context) {
  const struct ShapeCall *C = Context;
  return fnmatch(C->Pattern, C->String, FNM_CASEFOLD) == 0;
}

static void Print(const char *Kind, const char *Id, size_t N, size_t M, struct Timing T,
                  uint64_t AsciiMatches) {
  printf("musl\t%s\t%s\t%zu\t%zu\t%.1f\t%llu\t%llu\t%llu\n", Kind, Id, N, M, T.NsPerCall,
         (unsigned long long)T.Calls, (unsigned long long)T.Result,
         (unsigned long long)AsciiMatches);
}

// Reads the names into one block, end to end, as bench_peers keeps its own.
static int ReadCorpus(const char *Path, struct Names *Out) {
  FILE *F = fopen(Path, "r");
  if (F == NULL) {
    fprintf(stderr, "musl_fnmatch: cannot read the corpus %s\n", Path);
    return 0;
  }
  char *Block = NULL;
  size_t Size = 0, Capacity = 0, Count = 0;
  for (int C; (C = getc(F)) != EOF;) {
    if (Size + 2 > Capacity) {
      Capacity = Capacity ? 2 * Capacity : 1 << 20;
      Block = realloc(Block, Capacity);
      if (Block == NULL) {
        fprintf(stderr, "musl_fnmatch: out of memory\n");
        return 0;
      }
    }
    if (C != '\n') {
      Block[Size++] = (char)C;
    } else if (Size > 0 && Block[Size - 1] != 0) {
      Block[Size++] = 0;  // an empty line ends no name
      Count++;
    }
  }
  fclose(F);
  if (Size > 0 && Block[Size - 1] != 0) {
    Block[Size++] = 0;
    Count++;
  }
  if (Count == 0) {
    fprintf(stderr, "musl_fnmatch: the corpus %s holds no names\n", Path);
    return 0;
  }
  Out->Count = Count;
  Out->Name = malloc(Count * sizeof *Out->Name);
  Out->Ascii = malloc(Count);
  if (Out->Name == NULL || Out->Ascii == NULL) {
    fprintf(stderr, "musl_fnmatch: out of memory\n");
    return 0;
  }
  char *P = Block;
  for (size_t K = 0; K < Count; K++) {
    Out->Name[K] = P;
    unsigned char Ascii = 1;
    for (; *P != 0; P++) {
      Ascii &= (unsigned char)*P < 0x80;
    }
    Out->Ascii[K] = Ascii;
    P++;
  }
  return 1;
}

// The fields of a workload line, split in place at its tabs.
static size_t Split(char *Line, char **Field, size_t Max) {
  size_t N = 0;
  Field[N++] = Line;
  for (char *P = Line; *P != 0 && N < Max; P++) {
    if (*P == '\t') {
      *P = 0;
      Field[N++] = P + 1;
    }
  }
  return N;
}

struct Workload {
  char *Field[4096][5];
  size_t Fields[4096];
  size_t Count;
};

// The largest n a shape and pattern length got to before a call took longer than the budget.
static char OverKey[64][128];
static size_t OverN[64], Overs;

// The string a shape runs on, as bench_peers builds it: 'a' x n, U+03B1 x n in UTF-8, or
// 'a' x 200 + 'b' + 'c' up to n.
static char *ShapeString(const char *Kind, size_t N) {
  int Alpha = strcmp(Kind, "alpha") == 0;
  char *String = malloc(Alpha ? 2 * N + 1 : N + 1);
  if (String == NULL) {
    fprintf(stderr, "musl_fnmatch: out of memory\n");
    exit(2);
  }
  for (size_t I = 0; I < N; I++) {
    if (Alpha) {
      String[2 * I] = (char)0xCE;
      String[2 * I + 1] = (char)0xB1;
    } else if (strcmp(Kind, "handover") == 0) {
      String[I] = I < 200 ? 'a' : I == 200 ? 'b' : 'c';
    } else {
      String[I] = 'a';
    }
  }
  String[Alpha ? 2 * N : N] = 0;
  return String;
}

// Times one line of the workload and prints its result line; 0 when the line is malformed.
static int Run(const struct Names *Names, char **Field, size_t Fields) {
  if (Fields == 2 && strcmp(Field[0], "corpus") == 0) {
    struct CorpusCall C = {Names, Field[1]};
    uint64_t Ascii = 0;
    for (size_t K = 0; K < Names->Count; K++) {
      Ascii += Names->Ascii[K] && fnmatch(C.Pattern, Names->Name[K], FNM_CASEFOLD) == 0;
    }
    struct Timing T = Time(CORPUS_MIN_NS, MatchCorpus, &C);
    Print("corpus", Field[1], Names->Count, strlen(Field[1]), T, Ascii);
  } else if ((Fields == 4 || Fields == 5) && strcmp(Field[0], "shape") == 0) {
    size_t N = strtoul(Field[2], NULL, 10), M = strlen(Field[3]);
    char Key[128];
    snprintf(Key, sizeof Key, "%s/%zu", Field[1], M);
    size_t Over = 0;
    while (Over < Overs && strcmp(OverKey[Over], Key) != 0) {
      Over++;
    }
    if (Over < Overs && OverN[Over] < N) {
      printf("musl\tshape\t%s\t%zu\t%zu\tover\t0\t0\t0\n", Field[1], N, M);
      return 1;
    }
    char *String = ShapeString(Fields == 5 ? Field[4] : "a", N);
    struct ShapeCall C = {String, Field[3]};
    struct Timing T = Time(SHAPE_MIN_NS, MatchShape, &C);
    Print("shape", Field[1], N, M, T, T.Result);
    if (T.NsPerCall > PEER_BUDGET_NS && Over == Overs && Overs < 64) {
      snprintf(OverKey[Overs], sizeof OverKey[Overs], "%s", Key);
      OverN[Overs++] = N;
    }
    free(String);
  } else if (Fields == 4 && strcmp(Field[0], "strupr") == 0) {
    // nothing of musl's to time here, and bench_peers never asks for it
  } else {
    return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  int Serve = argc == 4 && strcmp(argv[3], "--serve") == 0;
  if (argc != 3 && !Serve) {
    fprintf(stderr, "usage: musl_fnmatch CORPUS WORKLOAD [--serve]\n");
    return 2;
  }
  if (setlocale(LC_ALL, "C") == NULL) {
    fprintf(stderr, "musl_fnmatch: cannot select the C locale\n");
    return 2;
  }
  struct Names Names;
  if (!ReadCorpus(argv[1], &Names)) {
    return 2;
  }
  FILE *W = fopen(argv[2], "r");
  if (W == NULL) {
    fprintf(stderr, "musl_fnmatch: cannot read the workload %s\n", argv[2]);
    return 2;
  }
  static struct Workload Work;
  char *Line = NULL;
  size_t LineSize = 0;
  ssize_t Length;
  while ((Length = getline(&Line, &LineSize, W)) >= 0) {
    if (Length > 0 && Line[Length - 1] == '\n') {
      Line[--Length] = 0;
    }
    if (Work.Count == sizeof Work.Fields / sizeof Work.Fields[0]) {
      fprintf(stderr, "musl_fnmatch: %s: too many lines\n", argv[2]);
      return 2;
    }
    char *Copy = strdup(Line);
    Work.Fields[Work.Count] = Split(Copy, Work.Field[Work.Count], 5);
    Work.Count++;
  }
  free(Line);
  fclose(W);

  if (!Serve) {
    for (size_t I = 0; I < Work.Count; I++) {
      if (!Run(&Names, Work.Field[I], Work.Fields[I])) {
        fprintf(stderr, "musl_fnmatch: %s: malformed line %zu\n", argv[2], I + 1);
        return 2;
      }
      fflush(stdout);
    }
    return 0;
  }
  // Serving: bench_peers writes the number of each line it wants timed, from 0, and reads
  // back one result line.
  unsigned long I;
  while (scanf("%lu", &I) == 1) {
    if (I >= Work.Count || !Run(&Names, Work.Field[I], Work.Fields[I])) {
      fprintf(stderr, "musl_fnmatch: %s: no line %lu or a malformed one\n", argv[2], I + 1);
      return 2;
    }
    fflush(stdout);
  }
  return 0;
}
